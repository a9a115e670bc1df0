// Small pieces the players share around the page's media elements and engines.

import type { GapController, StreamController } from 'hls.js';
import type { Channel } from '../../../shared/playlist.interface';
import { withCatchupQuery } from '../state/catchup-url';
import type { PlaybackReport, PlaybackSupervisor } from './playback-supervisor';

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

/** Seconds of played media a live source keeps behind the position (VHS keeps about 10). */
export const LIVE_BACK_BUFFER_S = 30;

/** An HLS source on a video element: loaded afresh by `reload` (a film from `position`, else where it stands), let go by `release`. */
export interface HlsPlayback {
  reload(position?: number): void;
  release(): void;
}

/**
 * Plays an HLS address in an engine's video element: through hls.js on media-source buffers, or
 * natively where the element plays HLS itself. Each load is a new hls.js instance that reports to
 * `supervisor` (a reload asks for the playlist anew and keeps nothing of the instance before);
 * a film is loaded again from where it stands, a live source from its live edge.
 */
export function attachHls(Engine: HlsClass | null, video: HTMLVideoElement, address: string, supervisor: PlaybackSupervisor | null): HlsPlayback {
  if (Engine?.isSupported()) {
    let hls: InstanceType<HlsClass> | null = null;
    let live = false;
    // Where the newest instance was to start: the element stands at 0 until it got there.
    let startedAt = -1;
    const playlist: PlaylistSeen = { lastSegment: -Infinity };
    const load = (startPosition: number, reloaded: boolean) => {
      startedAt = startPosition;
      hls?.destroy();
      const instance = supervisor ? supervisedHls(Engine, video, supervisor, { startPosition, reloaded, playlist }) : new Engine({ ...startSafeConfig(Engine), liveBackBufferLength: LIVE_BACK_BUFFER_S });
      instance.on(Engine.Events.LEVEL_LOADED, (_event, { details }) => (live = details.live));
      instance.loadSource(address);
      instance.attachMedia(video);
      hls = instance;
    };
    load(-1, false);
    return {
      reload: (position) => {
        load(live ? -1 : (position ?? (video.currentTime || Math.max(startedAt, 0))), true);
        video.play().catch(() => undefined);
      },
      release: () => {
        // The element lets go of its media source first, which tears the pipeline down once: hls.js
        // then finds it closed and asks nothing more of it (no abort, no end of stream pushed into a
        // pipeline about to go, where WebKitGTK's main thread once hung).
        if (hls) {
          video.removeAttribute('src');
          video.load();
        }
        hls?.destroy();
        hls = null;
      },
    };
  }
  if (video.canPlayType('application/vnd.apple.mpegurl')) video.src = address;
  return { reload: () => undefined, release: () => undefined };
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
export function startSafeConfig(Engine: HlsClass, holdMs = START_HOLD_MS): { gapController: typeof GapController; streamController: typeof StreamController } {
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
  return { gapController: StartSafeGapController, streamController: behindWindowStreamController(Engine) };
}

/** The parts of hls.js's stream controller that `behindWindowStreamController` reads; its types call them private. */
interface StreamControllerInside {
  readonly media: HTMLMediaElement | null;
  readonly state: string;
  synchronizeToLiveEdge(details: { fragmentStart: number }): void;
  isFragmentNearlyDownloaded(fragment: unknown): boolean;
}

/**
 * hls.js's stream controller letting a live position fall behind the window, as VHS does here. On
 * a link slower than the stream each segment arrives after the window has moved past it; hls.js
 * then seeks the starving element to the live edge, cancelling the segment in flight for it, and
 * does so again for the next: nothing ever played. Here a position behind the window plays what
 * is buffered ahead of it first, and no position is taken to the edge over a segment still loading; a seek back into buffered
 * media leaves a later segment's load running (it is appended ahead of it).
 */
function behindWindowStreamController(Engine: HlsClass): typeof StreamController {
  const Base = Engine.DefaultConfig.streamController as unknown as new (...args: unknown[]) => StreamControllerInside;
  class BehindWindowStreamController extends Base {
    override synchronizeToLiveEdge(details: { fragmentStart: number }): void {
      const media = this.media;
      if (media && !media.seeking) {
        const next = media.currentTime < details.fragmentStart && media.readyState < HTMLMediaElement.HAVE_ENOUGH_DATA ? bufferedStartAfter(media.buffered, media.currentTime) : null;
        if (next !== null) {
          media.currentTime = next;
          return;
        }
        // hls.js also seeks a position far from the edge there, whatever it holds: never over a segment in flight.
        if (this.state === 'FRAG_LOADING') return;
      }
      super.synchronizeToLiveEdge(details);
    }

    override isFragmentNearlyDownloaded(fragment: unknown): boolean {
      const media = this.media;
      return (media !== null && isBufferedAt(media.buffered, media.currentTime)) || super.isFragmentNearlyDownloaded(fragment);
    }
  }
  return BehindWindowStreamController as unknown as typeof StreamController;
}

/** A little into the first buffered range that begins after `position`, when nothing is buffered at it. */
function bufferedStartAfter(ranges: TimeRanges, position: number): number | null {
  if (isBufferedAt(ranges, position)) return null;
  for (let i = 0; i < ranges.length; i++) {
    if (ranges.start(i) > position) return Math.min(ranges.start(i) + 0.05, ranges.end(i));
  }
  return null;
}

function isBufferedAt(ranges: TimeRanges, position: number): boolean {
  for (let i = 0; i < ranges.length; i++) {
    if (ranges.start(i) <= position && position < ranges.end(i) - 0.1) return true;
  }
  return false;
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

/**
 * A new hls.js instance on `video` reporting to `supervisor`: its failures (`reportHlsFailures`),
 * with segments failing fast until one has loaded (`asksAgain`), the live flag and the end of a
 * live playlist, a playlist that stopped moving, and the bytes of its segments as they arrive.
 * A reload's instance asks no more for a playlist that failed: the supervisor tries again itself.
 */
export function supervisedHls(
  Engine: HlsClass,
  video: HTMLMediaElement,
  supervisor: PlaybackSupervisor,
  { startPosition = -1, reloaded = false, playlist = { lastSegment: -Infinity } as PlaylistSeen } = {},
): InstanceType<HlsClass> {
  let loadedOne = false;
  const policy = Engine.DefaultConfig.fragLoadPolicy.default;
  const errorRetry: RetryConfig | null = policy.errorRetry && {
    ...policy.errorRetry,
    shouldRetry: (_config, _count, _timeout, response, retry) => asksAgain(!loadedOne, hls.latestLevelDetails?.live === true, response, retry),
  };
  const manifest = Engine.DefaultConfig.manifestLoadPolicy.default;
  const hls: InstanceType<HlsClass> = new Engine({
    ...startSafeConfig(Engine),
    startPosition,
    liveBackBufferLength: LIVE_BACK_BUFFER_S,
    fragLoadPolicy: { default: { ...policy, errorRetry } },
    ...(reloaded ? { manifestLoadPolicy: { default: { ...manifest, errorRetry: null } } } : {}),
  });
  hls.on(Engine.Events.FRAG_LOADED, () => (loadedOne = true));
  const received = new SegmentBytes(Engine, hls);
  const report = supervisor.engine(video, () => received.total());
  reportHlsFailures(Engine, hls, report);
  reportHlsSource(Engine, hls, report, playlist);
  return hls;
}

function bufferedEndOf(media: HTMLMediaElement): number {
  const ranges = media.buffered;
  return ranges.length ? ranges.end(ranges.length - 1) : 0;
}

/** What SegmentBytes reads of a segment hls.js loads. */
interface LoadingSegment {
  stats: { loaded: number; aborted?: boolean };
  /** The loader while the request is in flight. */
  loader?: object | null;
}

/** The HTTP status of a segment's answer, where its loader shows it: hls.js's XHR loader holds its request, its fetch loader the response. */
function answerStatus(frag: LoadingSegment): number | undefined {
  const loader = frag.loader as { loader?: { status?: number } | null; response?: { status?: number } | null } | null | undefined;
  return loader?.loader?.status ?? loader?.response?.status;
}

/**
 * The bytes an hls.js instance received of segments it has not appended yet, counted as they
 * arrive: only a 2xx answer's (an error page's body is no data), never again once a segment
 * loaded, and no more of a load the engine aborted. A total that grows is data arriving.
 */
export class SegmentBytes {
  private counted = 0;
  private readonly loading = new Map<LoadingSegment, { stats: object; seen: number }>();

  constructor(Engine: HlsClass, hls: InstanceType<HlsClass>) {
    hls.on(Engine.Events.FRAG_LOADING, (_event, { frag }) => void this.loading.set(frag, { stats: frag.stats, seen: 0 }));
    hls.on(Engine.Events.FRAG_LOADED, (_event, { frag }) => {
      // Loaded is a 2xx answer: its last bytes came since they were last looked at.
      this.look(frag, true);
      this.loading.delete(frag);
    });
    hls.on(Engine.Events.FRAG_LOAD_EMERGENCY_ABORTED, (_event, { frag }) => void this.loading.delete(frag));
    hls.on(Engine.Events.ERROR, (_event, { frag }) => void (frag && this.loading.delete(frag)));
  }

  total(): number {
    for (const frag of this.loading.keys()) this.look(frag, false);
    return this.counted;
  }

  private look(frag: LoadingSegment, loaded: boolean): void {
    const seen = this.loading.get(frag);
    if (!seen) return;
    if (frag.stats.aborted) return void this.loading.delete(frag);
    // A retry of the segment is a new request with its own stats.
    if (seen.stats !== frag.stats) {
      seen.stats = frag.stats;
      seen.seen = 0;
    }
    const status = answerStatus(frag);
    const ok = loaded || status === undefined || (status >= 200 && status < 300);
    if (!ok) return;
    this.counted += Math.max(0, frag.stats.loaded - seen.seen);
    seen.seen = frag.stats.loaded;
  }
}

/**
 * Hands the engine's fatal errors (the ones it does not recover from) to `report.fatal`, and so
 * a run of failed segments that no other rendition can take over: hls.js steps over a missing live
 * segment as a gap and asks on for the next, without end, and asks again for a missing segment of
 * a film for half a minute, so a channel whose playlist answers but whose segments are gone would
 * only time out.
 */
export function reportHlsFailures(Engine: HlsClass, hls: InstanceType<HlsClass>, report: PlaybackReport): void {
  let failedInARow = 0;
  hls.on(Engine.Events.ERROR, (_event, data) => {
    if (data.fatal) return report.fatal(`${data.type}: ${data.details}`);
    if (/^(levelLoad|fragLoad)/.test(data.details)) report.stopped(`${data.type}: ${data.details}`);
    const segment = data.details === Engine.ErrorDetails.FRAG_LOAD_ERROR || data.details === Engine.ErrorDetails.FRAG_LOAD_TIMEOUT;
    if (!segment || data.frag?.type !== 'main') return;
    const action = data.errorAction;
    const alternate = action?.nextAutoLevel !== undefined || (hls.levels.length > 1 && !((action?.flags ?? 0) & NO_ALTERNATE));
    if (alternate) return;
    failedInARow++;
    if (failedInARow >= DEAD_SEGMENTS) report.fatal(`${data.type}: ${data.details}, ${failedInARow} segments in a row and no other rendition`);
  });
  hls.on(Engine.Events.FRAG_LOADED, () => (failedInARow = 0));
}

// Reloads of a live playlist that brought nothing new before the source counts as stopped.
const UNCHANGED_RELOADS = 2;

/** The last segment of a source's live playlist that its instances saw, kept across its reloads. */
export interface PlaylistSeen {
  lastSegment: number;
}

/**
 * Tells `report` whether the source is live, when a live playlist stops moving, when it gains its
 * end, and what the engine appended. A new instance's first playlist moved where it lists a later
 * segment than the instances before it saw (`seen`): a frozen playlist's never does.
 */
export function reportHlsSource(Engine: HlsClass, hls: InstanceType<HlsClass>, report: PlaybackReport, seen: PlaylistSeen = { lastSegment: -Infinity }): void {
  hls.on(Engine.Events.FRAG_BUFFERED, (_event, { frag }) => frag.type === 'main' && hls.media && report.appended(bufferedEndOf(hls.media)));
  let unchanged = 0;
  let wasLive = false;
  let loads = 0;
  hls.on(Engine.Events.LEVEL_UPDATED, (_event, { details }) => {
    if (!details.live) {
      if (wasLive) report.ended();
      return;
    }
    wasLive = true;
    const later = Number.isFinite(seen.lastSegment) && details.endSN > seen.lastSegment;
    seen.lastSegment = Math.max(seen.lastSegment, details.endSN);
    // A new instance's first playlist is new to it only: the source moves once a refresh brings more.
    if (details.updated) {
      unchanged = 0;
      if (++loads > 1 || later) report.moved();
      return;
    }
    if (++unchanged >= UNCHANGED_RELOADS) report.stopped(`the live playlist did not move in ${unchanged} reloads`);
  });
  hls.on(Engine.Events.LEVEL_LOADED, (_event, { details }) => {
    if (details.live) wasLive = true;
    report.live(details.live || wasLive);
    if (!details.live && wasLive) report.ended();
  });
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
