import { TestBed } from '@angular/core/testing';

import { provideTestTranslations } from '../services/testing/translations';
import { PlaybackFailedComponent, PlaybackWatch, reportsWhile } from './playback-watch';

describe('PlaybackWatch', () => {
  let errors: unknown[][];

  beforeEach(() => {
    errors = [];
    vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => void errors.push(args));
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  function element() {
    const video = document.createElement('video');
    const source = document.createElement('source');
    video.appendChild(source);
    return { video, source };
  }

  it.each<[string, (m: { video: HTMLVideoElement; source: HTMLSourceElement }) => void, boolean, string | null]>([
    ['an error of a <source> child', ({ source }) => source.dispatchEvent(new Event('error')), true, 'the source could not be loaded'],
    ['an error of the element', ({ video }) => video.dispatchEvent(new Event('error')), true, 'the source could not be loaded'],
    ['nothing for the whole time-out', () => vi.advanceTimersByTime(1000), true, 'nothing played within 1 s'],
    ['a first frame, then the time-out passing', ({ video }) => (video.dispatchEvent(new Event('playing')), vi.advanceTimersByTime(5000)), false, null],
    ['a first picture loaded but held paused', ({ video }) => (video.dispatchEvent(new Event('loadeddata')), vi.advanceTimersByTime(5000)), false, null],
    ['a pause before anything played', ({ video }) => (video.dispatchEvent(new Event('pause')), vi.advanceTimersByTime(5000)), false, null],
    ['an error of a <track> child', ({ video }) => (video.appendChild(document.createElement('track')).dispatchEvent(new Event('error')), vi.advanceTimersByTime(999)), false, null],
  ])('after %s: failed or not, and the reason in the console', (_case, act, failed, reason) => {
    const watch = new PlaybackWatch('Test player', 1000);
    const media = element();
    watch.watch(media.video);
    act(media);
    expect(watch.failed()).toBe(failed);
    expect(errors).toEqual(reason ? [['Test player: playback failed:', reason]] : []);
  });

  it.each<[string, (watch: PlaybackWatch) => void, boolean]>([
    ['while waited for', () => undefined, true],
    ['after the first frame', (watch) => watch.played(), false],
    ['after the first frame of the channel before, on a new channel', (watch) => (watch.played(), watch.start()), true],
    ['after the watch ended', (watch) => watch.stop(), false],
  ])('an engine failure it may recover from fails the source only %s', (_case, before, failed) => {
    const watch = new PlaybackWatch('Test player', 1000);
    watch.start();
    before(watch);
    watch.failWhileWaiting('segment 404');
    expect(watch.failed()).toBe(failed);
    expect(errors).toEqual(failed ? [['Test player: playback failed:', 'segment 404']] : []);
  });

  it("drops what the engine of a channel reports once the player has moved to another", () => {
    const watch = new PlaybackWatch('Test player', 1000);
    let channel = 1;
    const firstEngine = reportsWhile(watch, () => channel === 1);
    channel = 2;
    watch.start();
    firstEngine.fail('fatal error of the channel before');
    firstEngine.failWhileWaiting('segments of the channel before');
    expect(watch.failed()).toBe(false);
    reportsWhile(watch, () => channel === 2).failWhileWaiting('segment 404');
    expect(watch.failed()).toBe(true);
    watch.stop();
  });

  it('starts afresh with each source and forgets the one before', () => {
    const watch = new PlaybackWatch('Test player', 1000);
    const first = element();
    watch.watch(first.video);
    first.video.dispatchEvent(new Event('error'));
    expect(watch.failed()).toBe(true);
    const second = element();
    watch.watch(second.video);
    expect(watch.failed()).toBe(false);
    first.video.dispatchEvent(new Event('error'));
    vi.advanceTimersByTime(999);
    expect(watch.failed()).toBe(false);
    watch.stop();
    vi.advanceTimersByTime(5000);
    expect(watch.failed()).toBe(false);
    expect(errors).toHaveLength(1);
  });
});

describe('PlaybackFailedComponent', () => {
  it('shows the short text only while failed, in the interface language', async () => {
    TestBed.configureTestingModule({ providers: [provideTestTranslations('pt')] });
    const fixture = TestBed.createComponent(PlaybackFailedComponent);
    await fixture.whenStable();
    const el: HTMLElement = fixture.nativeElement;
    expect(el.querySelector('[role="alert"]')).toBeNull();
    fixture.componentRef.setInput('shown', true);
    await fixture.whenStable();
    expect(el.querySelector('[role="alert"]')?.textContent?.trim()).toBe('Não foi possível reproduzir este conteúdo.');
  });
});
