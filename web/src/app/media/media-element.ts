// Small pieces the players share around the page's media elements and engines.

import type { GapController } from 'hls.js';
import type { Channel } from '../../../shared/playlist.interface';
import { withCatchupQuery } from '../state/catchup-url';
import { type FailureWatch, reloadSourceWith } from './playback-watch';

/** The HLS engine's class, loaded on first use so that no page bundle carries it. */
export async function loadHls(): Promise<typeof import('hls.js').default> {
  return (await import('hls.js')).default;
}

type HlsClass = Awaited<ReturnType<typeof loadHls>>;

/**
 * Starts a player's engines one at a time: each start, and each cancel when the player goes
 * away, begins a new generation, and an engine whose import finishes after that is not handed
 * out, so a late import never creates a second engine or one in a destroyed player.
 */
export class EngineLoader {
  private generation = 0;

  /** Drops whatever import is still on its way. */
  cancel(): void {
    this.generation++;
  }

  /** The engine's module and, when `withHls`, the HLS engine; null when a newer start or a cancel came first. */
  async load<M>(engine: () => Promise<M>, withHls: boolean): Promise<{ engine: M; hls: HlsClass | null } | null> {
    const generation = ++this.generation;
    const [module, hls] = await Promise.all([engine(), withHls ? loadHls() : null]);
    return generation === this.generation ? { engine: module, hls } : null;
  }
}

/**
 * Plays an HLS address in an engine's video element: through hls.js on media-source buffers, or
 * natively where the element plays HLS itself. Answers the release of the hls.js instance.
 */
export function attachHls(Engine: HlsClass | null, video: HTMLVideoElement, address: string, watch?: FailureWatch): () => void {
  if (Engine?.isSupported()) {
    const hls = watch ? watchedHls(Engine, watch) : new Engine(startSafeConfig(Engine));
    if (watch) reportHlsStarving(Engine, hls, watch);
    hls.loadSource(address);
    hls.attachMedia(video);
    const releaseReload = reloadSourceWith(video, () => reloadHls(hls, video));
    return () => {
      releaseReload();
      hls.destroy();
    };
  }
  if (video.canPlayType('application/vnd.apple.mpegurl')) video.src = address;
  return () => undefined;
}

/** How long hls.js's gap watch is held off an element that has not shown its first frame yet. */
export const START_HOLD_MS = 5000;

/**
 * hls.js's settings for a start on WebKitGTK's media-source pipeline. A segment's first frame
 * often lies a few hundredths of a second after 0; hls.js takes the element standing at 0 while
 * the pipeline prerolls for a stall and seeks over that hole, and a seek issued during the
 * preroll of a busy machine at times never completes (the element stands `seeking` at 0.12 for
 * good, and a second seek there locked the page). So its gap watch waits until the element has
 * data at its position (the pipeline steps over so small a hole itself), or for `START_HOLD_MS`.
 */
export function startSafeConfig(Engine: HlsClass, holdMs = START_HOLD_MS): { gapController: typeof GapController } {
  const Base = Engine.DefaultConfig.gapController as typeof GapController;
  class StartSafeGapController extends Base {
    private readonly engine: InstanceType<HlsClass>;
    private heldSince = 0;

    constructor(...args: ConstructorParameters<typeof Base>) {
      super(...args);
      this.engine = args[0];
    }

    override poll(currentTime: number, lastCurrentTime: number): void {
      const media = this.engine.media;
      if (media && this.heldSince >= 0 && media.readyState < HTMLMediaElement.HAVE_CURRENT_DATA && !media.played.length) {
        const now = Date.now();
        this.heldSince ||= now;
        if (now - this.heldSince < holdMs) return;
      }
      // Once the element has had data (or the hold ran out), hls.js watches as usual, for good.
      if (media && (media.readyState >= HTMLMediaElement.HAVE_CURRENT_DATA || this.heldSince > 0)) this.heldSince = -1;
      super.poll(currentTime, lastCurrentTime);
    }
  }
  return { gapController: StartSafeGapController };
}

/**
 * Loads an hls.js source again on the same buffers: a film from where it stands, a live one from
 * the live edge when the window has moved on past the position (the playlist is asked for anew).
 */
export function reloadHls(hls: InstanceType<HlsClass>, video: HTMLMediaElement): void {
  const live = hls.latestLevelDetails?.live ?? false;
  hls.stopLoad();
  hls.startLoad(live ? -1 : video.currentTime);
  const edge = hls.liveSyncPosition;
  if (live && edge !== null && edge > video.currentTime) video.currentTime = edge;
}

/** How often a playing element is looked at for a position that stands still over buffered data. */
export const STALL_CHECK_MS = 1000;

/**
 * WebKitGTK's media-source pipeline can stand still right after a start: the position frozen
 * near 0 (often inside a seek that never completes), not paused, the stream buffered ahead; and
 * hls.js no longer watches once every segment is in. A small seek forward restarts the pipeline.
 * Only a position that stood still over two checks is moved (before the first frame, for
 * `START_HOLD_MS`). Answers the release of the check.
 */
export function nudgeStalledPlayback(video: HTMLMediaElement, everyMs = STALL_CHECK_MS): () => void {
  let last = -1;
  let still = 0;
  const timer = setInterval(() => {
    const position = video.currentTime;
    const stuck = position === last && !video.paused && !video.ended && video.readyState < HTMLMediaElement.HAVE_FUTURE_DATA;
    last = position;
    still = stuck ? still + 1 : 0;
    // Before the first frame a stand is most often the pipeline's preroll, which a seek can wedge.
    if (still < (video.played.length ? 2 : Math.ceil(START_HOLD_MS / everyMs))) return;
    const ranges = video.buffered;
    for (let i = 0; i < ranges.length; i++) {
      if (ranges.start(i) <= position + 0.1 && ranges.end(i) > position + 0.5) {
        video.currentTime = Math.max(position, ranges.start(i)) + 0.1;
        still = 0;
        return;
      }
    }
  }, everyMs);
  return () => clearInterval(timer);
}

/** Segments that may fail one after another, with no other rendition to turn to, before a source that has not played counts as dead. */
export const DEAD_SEGMENTS = 3;

// hls.js's mark on an error that no other rendition can take over.
const NO_ALTERNATE = 1;

type RetryConfig = NonNullable<HlsClass['DefaultConfig']['fragLoadPolicy']['default']['errorRetry']>;

/**
 * Whether hls.js's loader asks again for a segment that failed, where it would by its own rules
 * (`retry`): not while `waiting` (no segment of the source has loaded yet) when the answer was
 * refused (status 0: a real server's error answers often lack the cross-origin header), nor for a
 * live source. The engine asks again for a refused answer, for half a minute, whenever the web view
 * says it is offline (WebKitGTK does on a machine without a default route), and for a server error
 * as long; a live source steps over the segment afterwards anyway. So each failure reaches the
 * count of `reportHlsFailures` at once, and a channel whose segments all fail is no longer only
 * timed out.
 */
export function asksAgain(waiting: boolean, live: boolean, response: { code?: number } | undefined, retry: boolean): boolean {
  return retry && !(waiting && (response?.code === 0 || live));
}

/** A new hls.js instance whose failures go to `watch` (`reportHlsFailures`), with segments failing fast until one has loaded (`asksAgain`). */
export function watchedHls(Engine: HlsClass, watch: FailureWatch): InstanceType<HlsClass> {
  let loadedOne = false;
  const policy = Engine.DefaultConfig.fragLoadPolicy.default;
  const errorRetry: RetryConfig | null = policy.errorRetry && {
    ...policy.errorRetry,
    shouldRetry: (_config, _count, _timeout, response, retry) => asksAgain(!loadedOne, hls.latestLevelDetails?.live === true, response, retry),
  };
  const hls: InstanceType<HlsClass> = new Engine({ ...startSafeConfig(Engine), fragLoadPolicy: { default: { ...policy, errorRetry } } });
  hls.on(Engine.Events.FRAG_LOADED, () => (loadedOne = true));
  reportHlsFailures(Engine, hls, watch);
  return hls;
}

/**
 * Hands the engine's fatal errors (the ones it does not recover from) to `watch.fail`, and a
 * run of failed segments that no other rendition can take over to `watch.failWhileWaiting`:
 * hls.js steps over a missing live segment as a gap and asks on for the next, without end, and
 * asks again for a missing segment of a film for half a minute, so a channel whose playlist
 * answers but whose segments are gone would only time out.
 */
export function reportHlsFailures(Engine: HlsClass, hls: InstanceType<HlsClass>, watch: FailureWatch): void {
  let failedInARow = 0;
  hls.on(Engine.Events.ERROR, (_event, data) => {
    if (data.fatal) return watch.fail(`${data.type}: ${data.details}`);
    const segment = data.details === Engine.ErrorDetails.FRAG_LOAD_ERROR || data.details === Engine.ErrorDetails.FRAG_LOAD_TIMEOUT;
    if (!segment || data.frag?.type !== 'main') return;
    const action = data.errorAction;
    const alternate = action?.nextAutoLevel !== undefined || (hls.levels.length > 1 && !((action?.flags ?? 0) & NO_ALTERNATE));
    if (alternate) return;
    failedInARow++;
    if (failedInARow >= DEAD_SEGMENTS) watch.failWhileWaiting(`${data.type}: ${data.details}, ${failedInARow} segments in a row and no other rendition`);
  });
  hls.on(Engine.Events.FRAG_LOADED, () => (failedInARow = 0));
}

// Reloads of a live playlist that brought nothing new before its window counts as stopped.
const UNCHANGED_RELOADS = 2;

/**
 * Tells `watch` when the source stops delivering (a live playlist that no longer moves, failing
 * playlist or segment requests) and when data comes again, so that a position that then runs dry
 * is judged without waiting as long as for a slow segment.
 */
export function reportHlsStarving(Engine: HlsClass, hls: InstanceType<HlsClass>, watch: FailureWatch): void {
  let unchanged = 0;
  hls.on(Engine.Events.LEVEL_UPDATED, (_event, { details }) => {
    if (!details.live) return;
    if (details.updated) {
      unchanged = 0;
      return;
    }
    if (++unchanged >= UNCHANGED_RELOADS) watch.starving?.(`the live playlist did not move in ${unchanged} reloads`);
  });
  hls.on(Engine.Events.ERROR, (_event, data) => {
    if (!data.fatal && /^(levelLoad|fragLoad)/.test(data.details)) watch.starving?.(`${data.type}: ${data.details}`);
  });
  hls.on(Engine.Events.FRAG_BUFFERED, () => watch.fed?.());
}

/** The address a player plays for a channel: its `url` with the catch-up query of the active programme. */
export function playbackAddress(channel: Pick<Channel, 'url'> & { epgParams?: string | null }): string {
  return withCatchupQuery(channel.url ?? '', channel.epgParams);
}

/**
 * Hides the element's text tracks, those there now and those an engine adds later (HLS subtitle
 * renditions arrive after the manifest). Returns the release of the listener.
 */
export function hideTextTracks(video: HTMLMediaElement): () => void {
  const hide = () => {
    for (const track of Array.from(video.textTracks)) track.mode = 'hidden';
  };
  hide();
  video.textTracks.addEventListener('addtrack', hide);
  return () => video.textTracks.removeEventListener('addtrack', hide);
}
