import { EngineLoader, LIVE_BACK_BUFFER_S, START_HOLD_MS, SegmentBytes, attachHls, loadHls, reportHlsFailures, reportHlsSource, startSafeConfig, supervisedHls } from './media-element';
import { PlaybackReport, PlaybackSupervisor } from './playback-supervisor';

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
  ])('%s (%i renditions): the engine gives up or not', (_case, levels, act, failed) => {
    const { hls, fire } = fakeHls(levels);
    const fatal = vi.fn();
    reportHlsFailures(Hls, hls, { ...ignored(), fatal });
    act(fire);
    expect(fatal.mock.calls.length > 0).toBe(failed);
  });

  // A reload's new instance loads the frozen playlist of a stopped channel once: no sign that it moves.
  it.each<[string, boolean[], number]>([
    ['a new instance loads its first playlist', [true], 0],
    ['then a refresh brings nothing', [true, false], 0],
    ['then a refresh brings a segment', [true, false, true], 1],
  ])('the live playlist moved: %s', (_case, updates, moved) => {
    const { hls, fire } = fakeHls(1);
    const report = { ...ignored(), moved: vi.fn() };
    reportHlsSource(Hls, hls, report);
    for (const updated of updates) fire(Hls.Events.LEVEL_UPDATED, { details: { live: true, updated, endSN: 10 } });
    expect(report.moved).toHaveBeenCalledTimes(moved);
  });

  it.each<[string, number, number]>([
    ['lists the segments the one before saw last (a frozen playlist)', 40, 0],
    ['lists a later segment than the one before saw', 43, 1],
  ])("a reload's new instance whose first playlist %s: it moved or not", (_case, endSN, moved) => {
    const seen = { lastSegment: -Infinity };
    const before = fakeHls(1);
    reportHlsSource(Hls, before.hls, ignored(), seen);
    before.fire(Hls.Events.LEVEL_UPDATED, { details: { live: true, updated: true, endSN: 40 } });
    const after = fakeHls(1);
    const report = { ...ignored(), moved: vi.fn() };
    reportHlsSource(Hls, after.hls, report, seen);
    after.fire(Hls.Events.LEVEL_UPDATED, { details: { live: true, updated: true, endSN } });
    expect(report.moved).toHaveBeenCalledTimes(moved);
  });

  it('tells media appended to the element with the end of what it holds, of the main rendition only', () => {
    const { hls, fire } = fakeHls(1);
    Object.assign(hls, { media: { buffered: { length: 2, start: (i: number) => [0, 4][i], end: (i: number) => [2, 12][i] } } });
    const report = { ...ignored(), appended: vi.fn() };
    reportHlsSource(Hls, hls, report);
    fire(Hls.Events.FRAG_BUFFERED, { frag: { type: 'audio' } });
    expect(report.appended).not.toHaveBeenCalled();
    fire(Hls.Events.FRAG_BUFFERED, { frag: { type: 'main' } });
    expect(report.appended).toHaveBeenCalledWith(12);
  });
});

/** A report that takes everything and does nothing. */
function ignored(): PlaybackReport {
  return { live: () => undefined, data: () => undefined, appended: () => undefined, user: () => undefined, moved: () => undefined, stopped: () => undefined, ended: () => undefined, fatal: () => undefined };
}

describe('supervisedHls', () => {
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
    const supervisor = new PlaybackSupervisor('Test player');
    supervisor.watch({});
    const hls = supervisedHls(Hls, document.createElement('video'), supervisor);
    vi.spyOn(hls, 'latestLevelDetails', 'get').mockReturnValue({ live } as never);
    expect(asksAgain(hls, code)).toBe(again);
    segmentLoaded(hls);
    // Then hls.js's own rules hold, for a stream that plays and loses its network for a while.
    expect(asksAgain(hls, code)).toBe(true);
    expect(asksAgain(hls, code, false)).toBe(false);
    hls.destroy();
    supervisor.stop();
  });

  it('keeps a bounded back buffer of a live source, and asks no more for a failed playlist on a reload', () => {
    const supervisor = new PlaybackSupervisor('Test player');
    supervisor.watch({});
    const first = supervisedHls(Hls, document.createElement('video'), supervisor);
    const reloaded = supervisedHls(Hls, document.createElement('video'), supervisor, { reloaded: true });
    expect(first.config.liveBackBufferLength).toBe(LIVE_BACK_BUFFER_S);
    expect(first.config.manifestLoadPolicy.default.errorRetry).not.toBeNull();
    expect(reloaded.config.manifestLoadPolicy.default.errorRetry).toBeNull();
    first.destroy();
    reloaded.destroy();
    supervisor.stop();
  });

});

describe('SegmentBytes', () => {
  let Hls: Awaited<ReturnType<typeof loadHls>>;
  beforeAll(async () => {
    Hls = await loadHls();
  });

  type Frag = { type: string; stats: { loaded: number; aborted?: boolean }; loader: object | null };
  /** A segment in flight, its answer's status as hls.js's XHR loader holds it. */
  const segment = (status: number): Frag => ({ type: 'main', stats: { loaded: 0 }, loader: { loader: { status } } });

  it.each<[string, (fire: (event: string, data: object) => void, frag: Frag) => void, number[]]>([
    [
      'a 2xx answer counts as its bytes arrive, and only once when it loaded',
      (fire, frag) => {
        frag.stats.loaded = 4000;
        look();
        frag.stats.loaded = 9000;
        look();
        frag.stats.loaded = 12_000;
        frag.loader = null;
        fire(Hls.Events.FRAG_LOADED, { frag });
        look();
        look();
      },
      [4000, 9000, 12_000, 12_000],
    ],
    [
      "a 404's readable body never counts",
      (fire, frag) => {
        frag.loader = { loader: { status: 404 } };
        frag.stats.loaded = 300;
        look();
        frag.loader = null;
        fire(Hls.Events.ERROR, { frag, details: 'fragLoadError', fatal: false });
        look();
      },
      [0, 0],
    ],
    [
      'a load the engine aborted counts no more, however its stats move on',
      (fire, frag) => {
        frag.stats.loaded = 1000;
        look();
        frag.stats.aborted = true;
        frag.stats.loaded = 5000;
        look();
        fire(Hls.Events.FRAG_LOAD_EMERGENCY_ABORTED, { frag });
        frag.stats.loaded = 8000;
        look();
      },
      [1000, 1000, 1000],
    ],
    [
      "a segment asked for again counts its new answer's bytes",
      (_fire, frag) => {
        frag.stats.loaded = 2000;
        look();
        frag.stats = { loaded: 500 };
        look();
      },
      [2000, 2500],
    ],
  ])('%s', (_case, act, totals) => {
    const listeners = new Map<string, ((event: string, data: object) => void)[]>();
    const hls = { on: (event: string, listener: (event: string, data: object) => void) => void listeners.set(event, [...(listeners.get(event) ?? []), listener]) };
    const fire = (event: string, data: object) => listeners.get(event)?.forEach((listener) => listener(event, data));
    const bytes = new SegmentBytes(Hls, hls as never);
    const seen: number[] = [];
    look = () => seen.push(bytes.total());
    const frag = segment(200);
    fire(Hls.Events.FRAG_LOADING, { frag });
    act(fire, frag);
    expect(seen).toEqual(totals);
  });
  let look = () => undefined as unknown;
});

describe('attachHls', () => {
  afterEach(() => vi.restoreAllMocks());

  it('loads the source afresh in a new hls.js instance at each reload, a film from where it stands, and lets the old one go', async () => {
    const Hls = await loadHls();
    vi.spyOn(Hls, 'isSupported').mockReturnValue(true);
    const loads: { instance: object; address: string; start: number }[] = [];
    vi.spyOn(Hls.prototype, 'loadSource').mockImplementation(function (this: InstanceType<typeof Hls>, address: string) {
      loads.push({ instance: this, address, start: this.config.startPosition });
    });
    vi.spyOn(Hls.prototype, 'attachMedia').mockImplementation(() => undefined);
    const destroyed = vi.spyOn(Hls.prototype, 'destroy');
    const supervisor = new PlaybackSupervisor('Test player');
    supervisor.watch({});
    const video = document.createElement('video');
    video.play = () => Promise.resolve();
    const playback = attachHls(Hls, video, 'http://tv/film.m3u8', supervisor);
    Object.defineProperty(video, 'currentTime', { configurable: true, value: 95 });
    playback.reload();
    // Reloaded again before the element got there: from there still, never from 0; or where the supervisor says.
    Object.defineProperty(video, 'currentTime', { configurable: true, value: 0 });
    playback.reload();
    playback.reload(40);
    expect(loads.map(({ address, start }) => [address, start])).toEqual([
      ['http://tv/film.m3u8', -1],
      ['http://tv/film.m3u8', 95],
      ['http://tv/film.m3u8', 95],
      ['http://tv/film.m3u8', 40],
    ]);
    expect(loads[1].instance).not.toBe(loads[0].instance);
    expect(destroyed).toHaveBeenCalledTimes(3);
    playback.release();
    expect(destroyed).toHaveBeenCalledTimes(4);
    supervisor.stop();
  });
});
