import { EngineLoader, START_HOLD_MS, STALL_CHECK_MS, loadHls, nudgeStalledPlayback, reportHlsFailures, startSafeConfig, watchedHls } from './media-element';
import { PlaybackWatch } from './playback-watch';

/** An engine import that finishes when the test says so. */
function pendingImport(name: string) {
  let finish!: () => void;
  const done = new Promise<{ name: string }>((resolve) => (finish = () => resolve({ name })));
  return { load: () => done, finish: () => finish() };
}

describe('EngineLoader', () => {
  it('hands out only the newest start, whatever order the imports finish in', async () => {
    const loader = new EngineLoader();
    const first = pendingImport('first');
    const second = pendingImport('second');
    const older = loader.load(first.load, false);
    const newer = loader.load(second.load, false);
    second.finish();
    first.finish();
    expect(await newer).toEqual({ engine: { name: 'second' }, hls: null });
    expect(await older).toBeNull();
  });

  it('hands out nothing once cancelled, and starts afresh after', async () => {
    const loader = new EngineLoader();
    const late = pendingImport('late');
    const pending = loader.load(late.load, false);
    loader.cancel();
    late.finish();
    expect(await pending).toBeNull();
    expect(await loader.load(async () => 'next', false)).toEqual({ engine: 'next', hls: null });
  });

  it('loads the HLS engine beside the engine when asked', async () => {
    const loaded = await new EngineLoader().load(async () => 'engine', true);
    expect(typeof loaded?.hls?.isSupported).toBe('function');
  });
});

describe('nudgeStalledPlayback', () => {
  type State = { currentTime: number; paused?: boolean; ended?: boolean; readyState?: number; ranges?: [number, number][]; fresh?: boolean };
  const element = (state: State) => {
    const ranges = state.ranges ?? [[0, 30]];
    return {
      paused: false,
      ended: false,
      readyState: 1,
      ...state,
      played: { length: state.fresh ? 0 : 1 },
      buffered: { length: ranges.length, start: (i: number) => ranges[i][0], end: (i: number) => ranges[i][1] },
    } as unknown as HTMLMediaElement;
  };

  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each<[string, State, number]>([
    ['a playing position frozen over buffered data moves on', { currentTime: 0.123 }, 0.223],
    ['a frozen position before the buffered range moves into it', { currentTime: 0.05, ranges: [[0.123, 30]] }, 0.223],
    ['a paused element stays', { currentTime: 0.123, paused: true }, 0.123],
    ['an ended element stays', { currentTime: 30, ended: true }, 30],
    ['an element that can play on stays', { currentTime: 5, readyState: 4 }, 5],
    ['a position at the end of what is buffered waits for data', { currentTime: 10, ranges: [[0, 10.2]] }, 10],
  ])('%s', (_what, state, expected) => {
    const media = element(state);
    const release = nudgeStalledPlayback(media);
    vi.advanceTimersByTime(STALL_CHECK_MS * 3);
    release();
    expect(media.currentTime).toBeCloseTo(expected, 5);
  });

  it('leaves an element that has shown no frame yet to its preroll for the hold, then moves it', () => {
    const media = element({ currentTime: 0, ranges: [[0.023, 5.04]], fresh: true });
    const release = nudgeStalledPlayback(media);
    vi.advanceTimersByTime(START_HOLD_MS);
    expect(media.currentTime).toBe(0);
    vi.advanceTimersByTime(STALL_CHECK_MS * 2);
    release();
    expect(media.currentTime).toBeCloseTo(0.123, 5);
  });

  it('leaves a position that moves, and stops looking once released', () => {
    const media = element({ currentTime: 1 });
    const release = nudgeStalledPlayback(media);
    for (let i = 0; i < 5; i++) {
      media.currentTime += 1;
      vi.advanceTimersByTime(STALL_CHECK_MS);
    }
    expect(media.currentTime).toBe(6);
    release();
    vi.advanceTimersByTime(STALL_CHECK_MS * 5);
    expect(media.currentTime).toBe(6);
  });
});

describe('startSafeConfig', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("holds hls.js's gap watch off an element that prerolls, until it has data or the hold runs out", async () => {
    const Engine = await loadHls();
    const polled = vi.spyOn(Engine.DefaultConfig.gapController!.prototype, 'poll').mockImplementation(() => undefined);
    const media = { readyState: 1, played: { length: 0 } };
    const hls = new Engine();
    Object.defineProperty(hls, 'media', { get: () => media });
    const { gapController: Gap } = startSafeConfig(Engine);
    const gap = new Gap(hls, {} as never);
    gap.poll(0, 0);
    vi.advanceTimersByTime(START_HOLD_MS - 100);
    gap.poll(0, 0);
    expect(polled).not.toHaveBeenCalled();
    media.readyState = 2;
    gap.poll(0, 0);
    expect(polled).toHaveBeenCalledTimes(1);
    media.readyState = 1;
    gap.poll(0, 0);
    expect(polled).toHaveBeenCalledTimes(2);

    const late = new Gap(hls, {} as never);
    late.poll(0, 0);
    vi.advanceTimersByTime(START_HOLD_MS);
    late.poll(0, 0);
    expect(polled).toHaveBeenCalledTimes(3);
    polled.mockRestore();
    hls.destroy();
  });
});

describe('reportHlsFailures', () => {
  type Listener = (event: string, data: Record<string, unknown>) => void;
  let Hls: Awaited<ReturnType<typeof loadHls>>;
  beforeAll(async () => {
    Hls = await loadHls();
  });
  beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => undefined));
  afterEach(() => vi.restoreAllMocks());

  /** An hls.js instance as far as the report listens to it, with `levels` renditions. */
  function fakeHls(levels: number) {
    const listeners = new Map<string, Listener[]>();
    const hls = {
      levels: Array.from({ length: levels }, () => ({})),
      on: (event: string, listener: Listener) => void listeners.set(event, [...(listeners.get(event) ?? []), listener]),
    };
    const fire = (event: string, data: Record<string, unknown> = {}) => listeners.get(event)?.forEach((listener) => listener(event, data));
    return { hls: hls as unknown as InstanceType<typeof Hls>, fire };
  }

  const segmentFailed = (errorAction: object) => ({ details: Hls.ErrorDetails.FRAG_LOAD_ERROR, type: 'networkError', fatal: false, frag: { type: 'main' }, errorAction });
  // hls.js's answers: a gap or a retry with nothing else to turn to, a retry that may later switch, a switch.
  const noAlternate = { action: 2, flags: 1 };
  const retry = { action: 5, flags: 0 };
  const toLevel = { action: 2, flags: 0, nextAutoLevel: 0 };

  it.each<[string, number, (fire: (event: string, data?: Record<string, unknown>) => void) => void, boolean]>([
    ['three segments of the only rendition fail', 1, (fire) => [1, 2, 3].forEach(() => fire(Hls.Events.ERROR, segmentFailed(noAlternate))), true],
    ['three are asked again on the only rendition', 1, (fire) => [1, 2, 3].forEach(() => fire(Hls.Events.ERROR, segmentFailed(retry))), true],
    ['two fail', 1, (fire) => [1, 2].forEach(() => fire(Hls.Events.ERROR, segmentFailed(noAlternate))), false],
    ['two fail, one loads, two fail', 1, (fire) => {
      [1, 2].forEach(() => fire(Hls.Events.ERROR, segmentFailed(noAlternate)));
      fire(Hls.Events.FRAG_LOADED);
      [1, 2].forEach(() => fire(Hls.Events.ERROR, segmentFailed(noAlternate)));
    }, false],
    ['three fail while another rendition takes over', 2, (fire) => [1, 2, 3].forEach(() => fire(Hls.Events.ERROR, segmentFailed(toLevel))), false],
    ['three are asked again while another rendition is left', 2, (fire) => [1, 2, 3].forEach(() => fire(Hls.Events.ERROR, segmentFailed(retry))), false],
    ['three fail once no other rendition is left', 2, (fire) => [1, 2, 3].forEach(() => fire(Hls.Events.ERROR, segmentFailed(noAlternate))), true],
    ['an error the engine gives up on', 2, (fire) => fire(Hls.Events.ERROR, { details: 'manifestLoadError', type: 'networkError', fatal: true }), true],
    ['three subtitle segments fail', 1, (fire) => [1, 2, 3].forEach(() => fire(Hls.Events.ERROR, { ...segmentFailed(noAlternate), frag: { type: 'subtitle' } })), false],
  ])('%s (%i renditions): the source fails or not', (_case, levels, act, failed) => {
    const { hls, fire } = fakeHls(levels);
    const watch = new PlaybackWatch('Test player');
    watch.start();
    reportHlsFailures(Hls, hls, watch);
    act(fire);
    expect(watch.failed()).toBe(failed);
    watch.stop();
  });

  it('leaves failed segments of a source that has played to the engine, which steps over them', () => {
    const { hls, fire } = fakeHls(1);
    const watch = new PlaybackWatch('Test player');
    watch.start();
    reportHlsFailures(Hls, hls, watch);
    watch.played();
    [1, 2, 3].forEach(() => fire(Hls.Events.ERROR, segmentFailed(noAlternate)));
    expect(watch.failed()).toBe(false);
    watch.stop();
  });
});

describe('watchedHls', () => {
  let Hls: Awaited<ReturnType<typeof loadHls>>;
  beforeAll(async () => {
    Hls = await loadHls();
  });

  // What hls.js's loader and its error handling ask before they ask again for a failed segment.
  const asksAgain = (hls: InstanceType<typeof Hls>, code: number, retry = true) =>
    hls.config.fragLoadPolicy.default.errorRetry!.shouldRetry!(null, 0, false, { url: 'http://tv/1.ts', data: undefined, code }, retry);
  // An audio init segment: what the engine's own listeners of the event pass over.
  const segmentLoaded = (hls: InstanceType<typeof Hls>) =>
    hls.trigger(Hls.Events.FRAG_LOADED, { frag: { type: 'audio', sn: 'initSegment', stats: {} }, part: null, payload: new ArrayBuffer(0) } as never);

  it.each<[string, number, boolean, boolean]>([
    ['a refused segment of a film is not asked again', 0, false, false],
    ['a server error on a film is asked again', 503, false, true],
    ['a refused segment of a live channel is not asked again', 0, true, false],
    ['a server error on a live channel is not asked again', 503, true, false],
  ])('%s until a segment has loaded', (_case, code, live, again) => {
    const hls = watchedHls(Hls, { fail: () => undefined, failWhileWaiting: () => undefined });
    vi.spyOn(hls, 'latestLevelDetails', 'get').mockReturnValue({ live } as never);
    expect(asksAgain(hls, code)).toBe(again);
    segmentLoaded(hls);
    // Then hls.js's own rules hold, for a stream that plays and loses its network for a while.
    expect(asksAgain(hls, code)).toBe(true);
    expect(asksAgain(hls, code, false)).toBe(false);
    hls.destroy();
  });
});
