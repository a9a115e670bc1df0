import { loadHls, startSafeConfig } from './media-element';

/** A media element standing at `position` over `ranges`, with the readyState of a starving one. */
function standingMedia(position: number, ranges: [number, number][], readyState = 1) {
  return {
    currentTime: position,
    seeking: false,
    readyState,
    buffered: { length: ranges.length, start: (i: number) => ranges[i][0], end: (i: number) => ranges[i][1] },
  };
}

type Inside = {
  synchronizeToLiveEdge(this: unknown, details: { fragmentStart: number }): void;
  isFragmentNearlyDownloaded(this: unknown, fragment: unknown): boolean;
};

describe('startSafeConfig: a live position behind the window on a slow link', () => {
  // The live window starts at 40 s; the position stands behind it.
  const details = { fragmentStart: 40 };

  async function controller() {
    const Engine = await loadHls();
    const Controller = startSafeConfig(Engine).streamController;
    const base = (Engine.DefaultConfig.streamController as unknown as { prototype: Inside }).prototype;
    const toEdge = vi.spyOn(base, 'synchronizeToLiveEdge').mockImplementation(() => undefined);
    const nearlyLoaded = vi.spyOn(base, 'isFragmentNearlyDownloaded').mockReturnValue(false);
    return { own: Controller.prototype as unknown as Inside, toEdge, nearlyLoaded };
  }

  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['plays the media buffered ahead first', 30, [[20, 30], [36, 38]], 'FRAG_LOADING', 36.05, false],
    ['waits for the segment still loading rather than seek to the edge over it', 30, [[20, 30]], 'FRAG_LOADING', 30, false],
    ['lets hls.js seek to the edge once nothing is loading', 30, [[20, 30]], 'IDLE', 30, true],
    // hls.js seeks a position too far behind to the edge whatever it holds: that cut the load off too.
    ['plays what it holds and leaves the segment loading, with enough buffered to play on', 30, [[20, 38]], 'FRAG_LOADING', 30, false, 4],
    ['waits for the segment loading inside the window too, however far from the edge', 44, [[40, 46]], 'FRAG_LOADING', 44, false, 4],
  ] as [string, number, [number, number][], string, number, boolean, number?][])('%s', async (_name, position, ranges, state, landsAt, edge, readyState) => {
    const { own, toEdge } = await controller();
    const media = standingMedia(position, ranges, readyState);
    own.synchronizeToLiveEdge.call({ media, state }, details);
    expect(media.currentTime).toBe(landsAt);
    expect(toEdge).toHaveBeenCalledTimes(edge ? 1 : 0);
  });

  it('keeps a segment loading over a seek back into buffered media, and only then', async () => {
    const { own } = await controller();
    expect(own.isFragmentNearlyDownloaded.call({ media: standingMedia(36.05, [[36, 38]]) }, {})).toBe(true);
    expect(own.isFragmentNearlyDownloaded.call({ media: standingMedia(30, [[36, 38]]) }, {})).toBe(false);
  });
});
