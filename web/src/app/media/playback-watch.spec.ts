import { TestBed } from '@angular/core/testing';

import { provideTestTranslations } from '../services/testing/translations';
import { PROGRESS_CHECK_MS, PlaybackFailedComponent, PlaybackWatch, reloadSourceWith, reportsWhile } from './playback-watch';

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

describe('PlaybackWatch following the position', () => {
  beforeEach(() => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  interface State {
    currentTime: number;
    paused: boolean;
    ended: boolean;
    readyState: number;
    duration: number;
    buffered: [number, number][];
    currentSrc: string;
  }

  /** A video element whose playback state is `state`; seeks and loads are recorded. */
  function fakeMedia(init: Partial<State> = {}) {
    const video = document.createElement('video');
    const state: State = { currentTime: 0, paused: false, ended: false, readyState: 4, duration: 60, buffered: [[0, 60]], currentSrc: 'http://127.0.0.1/a.mp4', ...init };
    const seeks: number[] = [];
    const ranges = () => ({ length: state.buffered.length, start: (i: number) => state.buffered[i][0], end: (i: number) => state.buffered[i][1] });
    for (const key of Object.keys(state) as (keyof State)[]) {
      Object.defineProperty(video, key, {
        configurable: true,
        get: () => (key === 'buffered' ? ranges() : state[key]),
        set: (value: number) => {
          if (key !== 'currentTime') return;
          seeks.push(value);
          state.currentTime = value;
          video.dispatchEvent(new Event('seeking'));
        },
      });
    }
    const load = vi.fn();
    video.load = load;
    video.play = vi.fn(() => Promise.resolve());
    return { video, state, seeks, load };
  }

  type Step = (state: State, second: number) => void;
  const playing: Step = (state) => {
    state.currentTime += 1;
    state.buffered = [[0, state.currentTime + 5]];
  };
  /** A live window that stops at `at`: the position plays out the 5 s buffered ahead, then stands at their end. */
  const frozenAt =
    (at: number): Step =>
    (state, second) => {
      const end = Math.min(second, at) + 5;
      state.currentTime = Math.min(second, end);
      state.buffered = [[0, end]];
      state.readyState = state.currentTime < end ? 4 : 2;
    };

  /**
   * Plays `steps` one second at a time for `seconds` after the first frame; answers the second at
   * which the message came (null for none), with the seeks and reloads the watch made.
   */
  function run(init: Partial<State>, step: Step, seconds: number) {
    const watch = new PlaybackWatch('Test player', 20_000);
    const media = fakeMedia(init);
    watch.watch(media.video, { live: () => media.state.duration === Infinity });
    media.video.dispatchEvent(new Event('playing'));
    let failedAt: number | null = null;
    for (let second = 1; second <= seconds && failedAt === null; second++) {
      step(media.state, second);
      vi.advanceTimersByTime(PROGRESS_CHECK_MS);
      if (watch.failed()) failedAt = second;
    }
    watch.stop();
    return { failedAt, seeks: media.seeks, loads: media.load.mock.calls.length };
  }

  it.each<[string, Partial<State>, Step, number, [number, number] | null]>([
    ['a live window that stops moving (no data ahead, none arriving)', {}, frozenAt(10), 60, [22, 25]],
    ['a live source that the engine ended (VideoJs)', { duration: Infinity }, (s, n) => (n >= 10 ? ((s.ended = true), (s.paused = true)) : playing(s, n)), 60, [17, 20]],
    ['a stream that plays on', {}, playing, 60, null],
    ['a machine so busy the position creeps', {}, (s) => (s.currentTime += 0.2), 60, null],
    ['a user pause of a minute', {}, (s, n) => (n >= 5 ? (s.paused = true) : playing(s, n)), 65, null],
    ['the end of a film', { duration: 20 }, (s, n) => (n >= 20 ? ((s.ended = true), (s.paused = true)) : playing(s, n)), 60, null],
    ['a slow segment: nothing ahead for 8 s while data trickles in', {}, (s, n) => (n < 5 || n > 13 ? playing(s, n) : (s.buffered = [[0, s.currentTime + (n - 5) * 0.05]])), 30, null],
    ['a stand over data that nothing gets moving', { readyState: 2 }, () => undefined, 40, [20, 22]],
    ['a stand over media-source data, left to the engine', { readyState: 2, currentSrc: 'blob:http://127.0.0.1/1' }, () => undefined, 40, [20, 22]],
  ])('%s: the message (between the seconds given) or none', (_case, init, step, seconds, window) => {
    const { failedAt } = run(init, step, seconds);
    if (window === null) expect(failedAt).toBeNull();
    else expect(failedAt).toBeGreaterThanOrEqual(window[0]), expect(failedAt).toBeLessThanOrEqual(window[1]);
  });

  it('a source the engine saw stop delivering is reported within 4 s of the stand, and data arriving takes that back', () => {
    for (const [fedAgain, expected] of [
      [false, [16, 19]],
      [true, [22, 25]],
    ] as const) {
      const watch = new PlaybackWatch('Test player', 20_000);
      const media = fakeMedia();
      watch.watch(media.video);
      media.video.dispatchEvent(new Event('playing'));
      let failedAt = 0;
      for (let second = 1; second <= 40 && !failedAt; second++) {
        frozenAt(10)(media.state, second);
        if (second === 12) watch.starving('the live playlist did not move in 2 reloads');
        if (second === 13 && fedAgain) watch.fed();
        vi.advanceTimersByTime(PROGRESS_CHECK_MS);
        if (watch.failed()) failedAt = second;
      }
      expect(failedAt).toBeGreaterThanOrEqual(expected[0]);
      expect(failedAt).toBeLessThanOrEqual(expected[1]);
      watch.stop();
    }
  });

  it('before the message, moves the position a little, then loads the source again, once', () => {
    const { seeks, loads } = run({}, frozenAt(10), 60);
    // The position stands at 15: a seek to where it stands, then the element's own reload.
    expect(seeks).toEqual([15]);
    expect(loads).toBe(1);
  });

  it('a stand at the start over data is got moving by the small seek, and nothing is reported', () => {
    const watch = new PlaybackWatch('Test player', 20_000);
    const media = fakeMedia({ currentTime: 0.04, readyState: 2, buffered: [[0, 5]] });
    watch.watch(media.video);
    vi.advanceTimersByTime(PROGRESS_CHECK_MS * 3);
    // Stood over data for 3 s: a seek a little into it.
    expect(media.seeks).toEqual([0.14]);
    for (let i = 0; i < 30; i++) {
      media.state.currentTime += 1;
      vi.advanceTimersByTime(PROGRESS_CHECK_MS);
    }
    media.video.dispatchEvent(new Event('playing'));
    expect(watch.failed()).toBe(false);
    expect(media.load).not.toHaveBeenCalled();
    watch.stop();
  });

  it("the engine's reload replaces the element's, and segments failing after it end the wait", () => {
    const media = fakeMedia({ currentSrc: 'blob:http://127.0.0.1/1' });
    const watch = new PlaybackWatch('Test player', 20_000);
    const reload = vi.fn(() => watch.failWhileWaiting('segments failing'));
    const release = reloadSourceWith(media.video, reload);
    watch.watch(media.video);
    media.video.dispatchEvent(new Event('playing'));
    watch.failWhileWaiting('a segment failed while playing');
    expect(watch.failed()).toBe(false);
    for (let second = 1; second <= 20 && !watch.failed(); second++) {
      frozenAt(3)(media.state, second);
      vi.advanceTimersByTime(PROGRESS_CHECK_MS);
    }
    expect(reload).toHaveBeenCalledTimes(1);
    expect(media.load).not.toHaveBeenCalled();
    expect(watch.failed()).toBe(true);
    release();
    watch.stop();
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
