import { PlaybackSupervisor } from '../playback-supervisor';
import { useEngineTestBed } from '../testing/engine-test-bed';
import { unseenVhsSource } from './vhs-failures';
import { reportVhs, reportVjsUser } from './vjs-player.component';

describe('reportVhs: an error of the VideoJs player after the first frame', () => {
  useEngineTestBed();

  afterEach(() => vi.useRealTimers());

  it('pressed play after the user paused in a stall, the engine failing at the press ("No compatible source"): the supervisor loads a new engine', async () => {
    const { default: vjs } = await import('video.js');
    vi.useFakeTimers();
    const element = document.createElement('video');
    document.body.appendChild(element);
    const player = vjs(element, { controls: true, errorDisplay: false });
    const supervisor = new PlaybackSupervisor('VideoJs');
    const reload = vi.fn();
    supervisor.watch({ live: true, reload });
    const report = supervisor.engine(element);
    reportVhs(player, report, unseenVhsSource());
    reportVjsUser(player, report);
    element.dispatchEvent(new Event('playing'));
    expect(supervisor.state()).toBe('playing');
    // The stall: the position stands, then the user pauses.
    vi.advanceTimersByTime(1000);
    report.user('pause');
    vi.advanceTimersByTime(5000);
    expect(supervisor.state()).toBe('paused');
    player.el().querySelector<HTMLElement>('.vjs-play-control')!.click();
    // As the engine fails a source it finds nothing to play with.
    player.error({ code: 4, message: 'No compatible source was found for this media.' } as unknown as Parameters<typeof player.error>[0]);
    vi.advanceTimersByTime(2000);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(supervisor.state()).toBe('recovering');
    supervisor.stop();
    player.dispose();
  }, 60_000);
});
