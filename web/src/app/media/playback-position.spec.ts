import {
  ART_PLAYER_RULES,
  HTML5_RULES,
  PlaybackPositionSaver,
  PositionEngine,
  PositionRules,
  ProgressStore,
  SAVE_INTERVAL_MS,
  TitleIdentifiers,
  VIDEOJS_RULES,
  progressKey,
} from './playback-position';

/** An engine whose clock, state and events the test sets. */
class FakeEngine implements PositionEngine {
  time = 0;
  length = 30;
  isPaused = false;
  isEnded = false;
  seekable = true;
  seeks: number[] = [];
  private handlers = new Map<string, Set<() => void>>();

  currentTime = () => this.time;
  duration = () => this.length;
  paused = () => this.isPaused;
  ended = () => this.isEnded;
  seek = (seconds: number) => {
    this.seeks.push(seconds);
    this.time = seconds;
  };
  whenSeekable = (callback: () => void) => (this.seekable ? (callback(), () => undefined) : this.on('metadata', callback));
  onPause = (callback: () => void) => this.on('pause', callback);
  onEnded = (callback: () => void) => this.on('ended', callback);

  fire(name: 'metadata' | 'pause' | 'ended'): void {
    if (name === 'metadata') this.seekable = true;
    if (name === 'pause') this.isPaused = true;
    if (name === 'ended') this.isEnded = true;
    for (const handler of [...(this.handlers.get(name) ?? [])]) handler();
  }

  listeners(name: string): number {
    return this.handlers.get(name)?.size ?? 0;
  }

  private on(name: string, callback: () => void): () => void {
    if (!this.handlers.has(name)) this.handlers.set(name, new Set());
    this.handlers.get(name)!.add(callback);
    return () => this.handlers.get(name)!.delete(callback);
  }
}

/** Records every call in order; a stored row per key and failures on demand. */
function fakeStore(rows: Record<string, number> = {}) {
  const calls: string[] = [];
  const failing = new Set<string>();
  const call = (name: string, key: string, result?: unknown) => {
    calls.push(`${name} ${key}`);
    return failing.has(name) ? Promise.reject(`${name} failed`) : Promise.resolve(result);
  };
  const row = (key: string) => (key in rows ? { current_time: rows[key] } : null);
  const store = {
    getEpisodeProgress: (p: string, s: number, se: string, e: string) => call('getEpisode', `${p}/${s}/${se}/${e}`, row(`${p}/${s}/${se}/${e}`)),
    getMovieProgress: (p: string, m: number) => call('getMovie', `${p}/${m}`, row(`${p}/${m}`)),
    saveEpisodeProgress: (p: string, s: number, se: string, e: string, t: number, d: number) => call('saveEpisode', `${p}/${s}/${se}/${e} ${t}/${d}`),
    saveMovieProgress: (p: string, m: number, t: number, d: number) => call('saveMovie', `${p}/${m} ${t}/${d}`),
    deleteEpisodeProgress: (p: string, s: number, se: string, e: string) => call('deleteEpisode', `${p}/${s}/${se}/${e}`),
    deleteMovieProgress: (p: string, m: number) => call('deleteMovie', `${p}/${m}`),
    markEpisodeAsWatched: (p: string, s: number, se: string, e: string) => call('markWatched', `${p}/${s}/${se}/${e}`),
  } as unknown as ProgressStore;
  return { store, calls, failing };
}

const EPISODE: TitleIdentifiers = { playlistId: 'p', seriesId: 7, season: '0', episodeNum: '0' };
const FILM: TitleIdentifiers = { playlistId: 'p', movieId: 42 };

function setUp(rules: PositionRules, ids: TitleIdentifiers, rows: Record<string, number> = {}) {
  const { store, calls, failing } = fakeStore(rows);
  const engine = new FakeEngine();
  const state = { ids, ended: 0 };
  const saver = new PlaybackPositionSaver(store, rules, () => state.ids, () => state.ended++);
  return { saver, engine, calls, failing, state };
}

const settle = () => vi.advanceTimersByTimeAsync(0);
const tick = () => vi.advanceTimersByTimeAsync(SAVE_INTERVAL_MS);

describe('playback position saving', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });
  afterEach(() => vi.useRealTimers());

  describe('progress key', () => {
    it.each<[string, TitleIdentifiers, PositionRules['keys'], string | null]>([
      ['season and episode "0" count as present', EPISODE, 'episode-or-movie', 'episode'],
      ['a film', FILM, 'episode-or-movie', 'movie'],
      ['a film where only episodes are kept', FILM, 'episode', null],
      ['a film without playlist', { movieId: 42 }, 'episode-or-movie', null],
      ['an empty playlist id', { ...FILM, playlistId: '' }, 'episode-or-movie', null],
      ['movie id 0', { playlistId: 'p', movieId: 0 }, 'episode-or-movie', null],
      ['an episode missing its season falls back to the film', { ...EPISODE, season: '', movieId: 42 }, 'episode-or-movie', 'movie'],
    ])('%s', (_name, ids, keys, kind) => {
      expect(progressKey(ids, keys)?.kind ?? null).toBe(kind);
    });
  });

  describe('resume', () => {
    it('waits for the metadata before seeking and saves nothing until it has', async () => {
      const { saver, engine, calls } = setUp(HTML5_RULES, FILM, { 'p/42': 12 });
      engine.seekable = false;
      saver.start(engine);
      await settle();
      engine.time = 3;
      await tick();
      engine.fire('pause');
      await settle();
      expect(engine.seeks).toEqual([]);
      expect(calls.filter((c) => c.startsWith('save'))).toEqual([]);
      engine.isPaused = false;
      engine.fire('metadata');
      expect(engine.seeks).toEqual([12]);
      engine.time = 17;
      await tick();
      expect(calls).toEqual(['getMovie p/42', 'saveMovie p/42 17/30']);
    });

    it.each([
      ['no row', {}],
      ['a stored 0', { 'p/7/0/0': 0 }],
    ])('with %s starts from the beginning and saves from the first tick', async (_name, rows) => {
      const { saver, engine, calls } = setUp(VIDEOJS_RULES, EPISODE, rows);
      saver.start(engine);
      engine.time = 2;
      await tick();
      expect(engine.seeks).toEqual([]);
      expect(calls).toEqual(['getEpisode p/7/0/0', 'saveEpisode p/7/0/0 2/30']);
    });

    it('drops a read that settles after the saver was released', async () => {
      const { saver, engine } = setUp(HTML5_RULES, FILM, { 'p/42': 12 });
      saver.start(engine);
      saver.release();
      await settle();
      expect(engine.seeks).toEqual([]);
    });
  });

  describe('periodic and pause saves', () => {
    it('saves a move of 1 s or more either way, never a smaller one, a paused or ended engine, or an endless length', async () => {
      const { saver, engine, calls } = setUp(HTML5_RULES, FILM);
      saver.start(engine);
      await settle();
      const saves = () => calls.filter((c) => c.startsWith('save'));
      for (const time of [10, 10.5, 5, 4.2]) {
        engine.time = time;
        await tick();
      }
      expect(saves()).toEqual(['saveMovie p/42 10/30', 'saveMovie p/42 5/30']);
      engine.time = 9;
      engine.isPaused = true;
      await tick();
      engine.isPaused = false;
      engine.length = Infinity;
      await tick();
      engine.length = NaN;
      await tick();
      expect(saves()).toHaveLength(2);
    });

    it('keeps the last saved position when a save fails, so the next tick tries again', async () => {
      const { saver, engine, calls, failing } = setUp(HTML5_RULES, EPISODE);
      saver.start(engine);
      await settle();
      failing.add('saveEpisode');
      engine.time = 8;
      await tick();
      expect(console.error).toHaveBeenCalledWith('Error saving episode progress:', 'saveEpisode failed');
      failing.clear();
      await tick();
      expect(calls.filter((c) => c.startsWith('save'))).toEqual(['saveEpisode p/7/0/0 8/30', 'saveEpisode p/7/0/0 8/30']);
    });

    it.each([
      ['HTML5', HTML5_RULES, 1],
      ['VideoJs', VIDEOJS_RULES, 1],
      ['ArtPlayer', ART_PLAYER_RULES, 0],
    ])('%s saves on pause: %i', async (_name, rules, expected) => {
      const { saver, engine, calls } = setUp(rules, EPISODE);
      saver.start(engine);
      await settle();
      engine.time = 0.3;
      engine.fire('pause');
      await settle();
      expect(calls.filter((c) => c.startsWith('save'))).toHaveLength(expected);
    });

    it('reads the identifiers at each tick and restarts from 0 for new ones', async () => {
      const { saver, engine, calls, state } = setUp(HTML5_RULES, EPISODE);
      saver.start(engine);
      await settle();
      engine.time = 10;
      await tick();
      state.ids = { ...EPISODE, episodeNum: '1' };
      saver.restart(engine);
      await settle();
      engine.time = 10.2;
      await tick();
      expect(calls.filter((c) => c.startsWith('save'))).toEqual(['saveEpisode p/7/0/0 10/30', 'saveEpisode p/7/0/1 10.2/30']);
      expect(engine.listeners('ended')).toBe(1);
    });
  });

  describe('end of a title', () => {
    it.each([
      ['an episode', EPISODE, ['deleteEpisode p/7/0/0', 'markWatched p/7/0/0']],
      ['a film', FILM, ['deleteMovie p/42']],
    ])('%s: deletes, marks an episode watched, then reports once', async (_name, ids, expected) => {
      for (const rules of [ART_PLAYER_RULES, HTML5_RULES]) {
        const { saver, engine, calls, state } = setUp(rules, ids);
        saver.start(engine);
        await settle();
        engine.fire('ended');
        await settle();
        expect(calls.slice(1)).toEqual(expected);
        expect(state.ended).toBe(1);
      }
    });

    it.each([
      ['deleteEpisode', 'Error clearing episode progress and marking episode as watched:', ['deleteEpisode p/7/0/0']],
      ['markWatched', 'Error clearing episode progress and marking episode as watched:', ['deleteEpisode p/7/0/0', 'markWatched p/7/0/0']],
    ])('reports nothing when %s fails', async (failingStep, text, expected) => {
      const { saver, engine, calls, failing, state } = setUp(HTML5_RULES, EPISODE);
      saver.start(engine);
      await settle();
      failing.add(failingStep);
      engine.fire('ended');
      await settle();
      expect(calls.slice(1)).toEqual(expected);
      expect(state.ended).toBe(0);
      expect(console.error).toHaveBeenCalledWith(text, `${failingStep} failed`);
    });

    it('stays silent about failures in ArtPlayer and uses the generic texts in VideoJs', async () => {
      for (const [rules, text] of [
        [ART_PLAYER_RULES, null],
        [VIDEOJS_RULES, 'Error clearing progress on end:'],
      ] as const) {
        vi.mocked(console.error).mockClear();
        const { saver, engine, failing } = setUp(rules, EPISODE);
        failing.add('getEpisode').add('deleteEpisode');
        saver.start(engine);
        await settle();
        engine.fire('ended');
        await settle();
        if (text) expect(console.error).toHaveBeenCalledWith(text, 'deleteEpisode failed');
        else expect(console.error).not.toHaveBeenCalled();
      }
    });
  });

  describe('arming', () => {
    it.each([
      ['VideoJs with a film', VIDEOJS_RULES, FILM, false],
      ['HTML5 without a playlist', HTML5_RULES, { movieId: 42 }, false],
      ['ArtPlayer with a playlist only', ART_PLAYER_RULES, { playlistId: 'p' }, true],
      ['HTML5 with an episode', HTML5_RULES, EPISODE, true],
    ])('%s arms: %s', async (_name, rules, ids, armed) => {
      const { saver, engine, calls } = setUp(rules, ids);
      saver.start(engine);
      engine.time = 5;
      await tick();
      expect(engine.listeners('ended')).toBe(armed ? 1 : 0);
      expect(vi.getTimerCount()).toBe(armed ? 1 : 0);
      if (!armed) expect(calls).toEqual([]);
    });

    it('holds one timer and one set of handlers however often it arms, and none once released', () => {
      const { saver, engine } = setUp(HTML5_RULES, EPISODE);
      saver.start(engine);
      saver.start(engine);
      saver.restart(engine);
      expect(vi.getTimerCount()).toBe(1);
      expect([engine.listeners('ended'), engine.listeners('pause')]).toEqual([1, 1]);
      saver.release();
      expect(vi.getTimerCount()).toBe(0);
      expect([engine.listeners('ended'), engine.listeners('pause')]).toEqual([0, 0]);
    });
  });
});
