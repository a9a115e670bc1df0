import { VhsPlayer, watchVhsFailures } from './vhs-failures';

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
