import { VhsPlayer, reportVhsSource, unseenVhsSource, watchVhsFailures } from './vhs-failures';

/** Something that takes listeners and fires them by name. */
class Emitter {
  private readonly listeners = new Map<string, (() => void)[]>();
  on = (event: string, listener: () => void) => void this.listeners.set(event, [...(this.listeners.get(event) ?? []), listener]);
  fire(event: string) {
    for (const listener of this.listeners.get(event) ?? []) listener();
  }
}

/**
 * A player as the engine builds it: the first source's VHS handler is announced before the
 * player hands out its tech; a later source gets a new handler on the same tech.
 */
function fakePlayer() {
  const events = new Emitter();
  const tech = Object.assign(new Emitter(), { vhs: undefined as { playlists: Emitter & { error?: object } } | undefined });
  let techReady = false;
  const player: VhsPlayer = { on: events.on, tech: () => (techReady ? tech : undefined) };
  const newSource = () => {
    tech.vhs = { playlists: new Emitter() };
    events.fire('xhr-hooks-ready');
    techReady = true;
  };
  return { player, tech, newSource, fire: (event: string) => events.fire(event) };
}

/** A report that only takes failures. */
const failures = (fatal: (reason: string) => void) => ({ fatal, stopped: () => undefined });

describe('watchVhsFailures', () => {
  it('hears a failed playlist of the first source, announced before the tech was handed out', async () => {
    const fake = fakePlayer();
    const reasons: string[] = [];
    watchVhsFailures(fake.player, failures((reason) => reasons.push(reason)));
    fake.newSource();
    await Promise.resolve();
    fake.tech.vhs!.playlists.error = { status: 404, message: 'HLS playlist request error at URL: http://tv.test/live/1.m3u8.' };
    fake.tech.vhs!.playlists.fire('error');
    expect(reasons).toEqual(['VHS: HLS playlist request error at URL: http://tv.test/live/1.m3u8. (status 404)']);
  });

  it('hears a handler the engine made before the watch began, once', async () => {
    const fake = fakePlayer();
    fake.newSource();
    const onFailure = vi.fn();
    watchVhsFailures(fake.player, failures(onFailure));
    await Promise.resolve();
    fake.tech.vhs!.playlists.fire('error');
    expect(onFailure).toHaveBeenCalledTimes(1);
  });

  it.each<[string, object, boolean]>([
    ["the source's own playlist (no rendition named)", { status: 404, message: 'HLS playlist request error at URL: http://tv.test/1.m3u8.' }, true],
    ['one rendition of a master, which VHS leaves for another', { status: 404, message: 'HLS playlist request error at URL: http://tv.test/hd.m3u8.', playlist: {} }, false],
  ])('a failed playlist request of %s: a failure or not', async (_case, error, failed) => {
    const fake = fakePlayer();
    const onFailure = vi.fn();
    watchVhsFailures(fake.player, failures(onFailure));
    fake.newSource();
    await Promise.resolve();
    fake.tech.vhs!.playlists.error = error;
    fake.tech.vhs!.playlists.fire('error');
    expect(onFailure).toHaveBeenCalledTimes(failed ? 1 : 0);
  });

  it('hears each later source once, and the retries of a last rendition on the tech once', async () => {
    const fake = fakePlayer();
    const onFailure = vi.fn();
    watchVhsFailures(fake.player, failures(onFailure));
    fake.newSource();
    await Promise.resolve();
    fake.newSource();
    await Promise.resolve();
    fake.tech.vhs!.playlists.fire('error');
    expect(onFailure).toHaveBeenCalledTimes(1);
    fake.tech.fire('retryplaylist');
    expect(onFailure).toHaveBeenLastCalledWith('VHS: the last rendition failed and is asked for again');
    expect(onFailure).toHaveBeenCalledTimes(2);
  });

  it('a retry of the last rendition once the source played is a stop, not a failure: VHS goes on by itself', async () => {
    const fake = fakePlayer();
    const report = { fatal: vi.fn(), stopped: vi.fn() };
    watchVhsFailures(fake.player, report);
    fake.newSource();
    await Promise.resolve();
    fake.fire('playing');
    fake.tech.fire('retryplaylist');
    expect(report.fatal).not.toHaveBeenCalled();
    expect(report.stopped).toHaveBeenCalledWith('VHS: the last rendition failed and is asked for again');
  });
});

type RequestHook = (options: { requestType?: string; uri?: string; beforeSend?: (request: XMLHttpRequest) => void }) => typeof options;

/** A player whose sources each get a VHS handler with request hooks and a live playlist loader. */
function vhsPlayer() {
  const events = new Emitter();
  let vhs: { xhr: { onRequest(hook: RequestHook): void }; playlists: Emitter & { media(): object | undefined } } | undefined;
  let hooks: RequestHook[] = [];
  let playlist: object | undefined;
  const tech = { on: () => undefined, get vhs() { return vhs; } };
  const player = { on: events.on, tech: () => tech, bufferedEnd: () => 42 };
  return {
    player,
    fire: (event: string) => events.fire(event),
    /** A new handler, as a reload's new engine makes (the seen playlist stays the caller's). */
    newHandler: async () => {
      hooks = [];
      vhs = { xhr: { onRequest: (hook) => void hooks.push(hook) }, playlists: Object.assign(new Emitter(), { media: () => playlist }) };
      events.fire('xhr-hooks-ready');
      await Promise.resolve();
    },
    /** The playlist loader loaded the playing rendition's playlist. */
    playlist: (mediaSequence: number, endList = false) => {
      playlist = { mediaSequence, endList, segments: new Array(5).fill({}) };
      vhs!.playlists.fire('loadedplaylist');
    },
    /** VHS sends a request of `requestType`; its answer's bytes arrive with `status`. */
    request: (requestType: string, status: number, aborted = false) => {
      const options = hooks.reduce((o, hook) => hook(o), { requestType, uri: 'http://tv.test/1.ts' } as Parameters<RequestHook>[0]);
      const xhr = Object.assign(new EventTarget(), { status, aborted }) as unknown as XMLHttpRequest;
      options.beforeSend?.(xhr);
      xhr.dispatchEvent(new Event('progress'));
    },
  };
}

function sourceReport() {
  const told: string[] = [];
  const report = {
    data: () => told.push('data'),
    appended: (end: number) => told.push(`appended ${end}`),
    live: (live: boolean) => told.push(live ? 'live' : 'film'),
    moved: () => told.push('moved'),
    stopped: () => told.push('stopped'),
    ended: () => told.push('ended'),
  };
  return { told, report };
}

describe('reportVhsSource', () => {
  it.each<[string, string, number, boolean, string[]]>([
    ["a segment's 2xx answer arriving", 'segment', 200, false, ['data']],
    ["a segment's partial answer", 'segment', 206, false, ['data']],
    ["a segment's 404 answer with a body, as a CDN's", 'segment', 404, false, []],
    ['a segment request VHS aborted', 'segment', 200, true, []],
    ["a playlist's answer", 'hls-playlist', 200, false, []],
  ])('bytes of %s: data or not', async (_case, type, status, aborted, told) => {
    const fake = vhsPlayer();
    const { told: heard, report } = sourceReport();
    reportVhsSource(fake.player, report, unseenVhsSource());
    await fake.newHandler();
    fake.request(type, status, aborted);
    expect(heard).toEqual(told);
  });

  it("tells VHS's appends with the buffered end", () => {
    const fake = vhsPlayer();
    const { told, report } = sourceReport();
    reportVhsSource(fake.player, report, unseenVhsSource());
    fake.fire('appendsdone');
    expect(told).toEqual(['appended 42']);
  });

  it('a live playlist moves, stands over refreshes, is replayed frozen by a new handler and comes back in the next; then it ends', async () => {
    const fake = vhsPlayer();
    const { told, report } = sourceReport();
    const seen = unseenVhsSource();
    reportVhsSource(fake.player, report, seen);
    const step = (act: () => void) => {
      told.length = 0;
      act();
      return told.filter((word) => word !== 'live');
    };
    await fake.newHandler();
    expect(step(() => fake.playlist(10))).toEqual([]);
    expect(step(() => fake.playlist(11))).toEqual(['moved']);
    expect(step(() => (fake.playlist(11), fake.playlist(11)))).toEqual(['stopped']);
    // A reload's handler gets the frozen window again: no news, and it still stands.
    await fake.newHandler();
    expect(step(() => fake.playlist(11))).toEqual([]);
    expect(step(() => (fake.playlist(11), fake.playlist(11)))).toEqual(['stopped']);
    // The next one finds the channel back: moved at its first playlist.
    await fake.newHandler();
    expect(step(() => fake.playlist(20))).toEqual(['moved']);
    expect(step(() => fake.playlist(20, true))).toEqual(['ended']);
    expect(told).toEqual(['live', 'ended']);
  });

  it('a film: not live, never ended', async () => {
    const fake = vhsPlayer();
    const { told, report } = sourceReport();
    reportVhsSource(fake.player, report, unseenVhsSource());
    await fake.newHandler();
    fake.playlist(0, true);
    expect(told).toEqual(['film']);
  });
});
