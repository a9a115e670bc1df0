import type { PlaybackReport } from '../playback-supervisor';
import { useEngineTestBed } from '../testing/engine-test-bed';
import { reportVjsUser } from './vjs-player.component';

describe('reportVjsUser: the user’s play, pause and seek from the engine’s controls', () => {
  useEngineTestBed();

  it('tells the play toggle by where the player stood before the press, the seek bar as a seek, and no pause of the element', async () => {
    const { default: vjs } = await import('video.js');
    const element = document.createElement('video');
    document.body.appendChild(element);
    const player = vjs(element, { controls: true });
    const told: string[] = [];
    reportVjsUser(player, { user: (action: string) => told.push(action) } as unknown as PlaybackReport);
    const toggle = player.el().querySelector<HTMLElement>('.vjs-play-control')!;

    element.dispatchEvent(new Event('pause'));
    toggle.click();
    let paused = false;
    vi.spyOn(player, 'paused').mockImplementation(() => paused);
    toggle.click();
    paused = true;
    player.el().querySelector('.vjs-progress-holder')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(told).toEqual(['play', 'pause', 'seek']);
    player.dispose();
  }, 60_000);
});
