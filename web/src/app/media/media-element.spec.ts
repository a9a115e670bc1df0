import { EngineLoader, STALL_CHECK_MS, nudgeStalledPlayback } from './media-element';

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
  type State = { currentTime: number; paused?: boolean; ended?: boolean; readyState?: number; ranges?: [number, number][] };
  const element = (state: State) => {
    const ranges = state.ranges ?? [[0, 30]];
    return {
      paused: false,
      ended: false,
      readyState: 1,
      ...state,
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
