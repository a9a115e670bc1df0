// The failures of VHS, the engine's streaming part, that mean a source does not play.

import type { PlaybackReport } from '../playback-supervisor';

type Listen = (event: string, listener: () => void) => void;

/** VHS's loader of a source's playlists: it reports a failed request as 'error', naming the rendition whose playlist it was. */
interface VhsPlaylists {
  on: Listen;
  error?: { status?: number; message?: string; playlist?: object };
}

/** The part of the engine's tech (its video element) this file uses, with the VHS handler of its source. */
interface VhsTech {
  on: Listen;
  vhs?: { playlists?: VhsPlaylists };
}

/** What this file uses of a VideoJs player. */
export interface VhsPlayer {
  on: Listen;
  tech(safety: true): unknown;
}

/**
 * Reports VHS's own failures: the source's own playlist failed, and the retry of a stream's last
 * rendition after its playlist or a segment failed. VHS keeps both to itself. A failed first
 * playlist ends the media source, which WebKitGTK never turns into an error of the element, and
 * the last rendition is asked for again without end, so the player would only time out. Once the
 * source played, that retry is VHS going on by itself (a live segment that fell out of the window
 * on a slow link, a server away for a moment): a stop, which the supervisor judges by the silence.
 * A failed rendition of a master with others is no failure: VHS turns to another one (and reports
 * through 'retryplaylist' or an error of the player once none is left).
 */
export function watchVhsFailures(player: VhsPlayer, report: Pick<PlaybackReport, 'fatal' | 'stopped'>): void {
  const heard = new WeakSet<object>();
  let played = false;
  player.on('playing', () => (played = true));
  const attach = () => {
    const tech = player.tech(true) as VhsTech | undefined;
    if (!tech) return;
    if (!heard.has(tech)) {
      heard.add(tech);
      tech.on('retryplaylist', () => {
        const reason = 'VHS: the last rendition failed and is asked for again';
        if (played) report.stopped(reason);
        else report.fatal(reason);
      });
    }
    const playlists = tech.vhs?.playlists;
    if (!playlists || heard.has(playlists)) return;
    heard.add(playlists);
    playlists.on('error', () => {
      if (playlists.error?.playlist) return;
      report.fatal(`VHS: ${playlists.error?.message ?? 'a playlist request failed'} (status ${playlists.error?.status ?? 'none'})`);
    });
  };
  // Every source VHS plays gets a handler of its own, announced by this event. The first one may
  // be made while the engine is still making its tech, which the player hands out once that has
  // returned, or before this is called at all; either way its first request is answered in a
  // later task, after these listeners.
  player.on('xhr-hooks-ready', () => queueMicrotask(attach));
  attach();
}

/** What VHS's playlist loader tells of the rendition it plays. */
interface VhsMediaPlaylist {
  endList?: boolean;
  mediaSequence?: number;
  segments?: unknown[];
}

/** The options of a request VHS is about to make, as its request hooks see them. */
interface VhsRequestOptions {
  requestType?: string;
  beforeSend?: (request: XMLHttpRequest) => void;
  [option: string]: unknown;
}

/** The parts of a VHS handler `reportVhsSource` uses. */
interface VhsHandler {
  playlists?: { on: Listen; media(): VhsMediaPlaylist | undefined };
  xhr?: { onRequest?(hook: (options: VhsRequestOptions) => VhsRequestOptions): void };
}

/** What the VHS handlers of one source saw, kept across its reloads (each one a new handler). */
export interface VhsSourceSeen {
  /** The media sequence of the last segment a live playlist of the source listed. */
  lastSegment: number;
  /** A playlist of the source was live: one that gains its end mark later is a broadcast that ended. */
  wasLive: boolean;
}

export const unseenVhsSource = (): VhsSourceSeen => ({ lastSegment: -Infinity, wasLive: false });

// Refreshes of a live playlist that listed nothing later before the source counts as stopped.
const UNCHANGED_REFRESHES = 2;

/**
 * Tells `report` what each VHS handler of a source sees: bytes of a segment's 2xx answer while
 * they arrive (an error page's body and a request VHS aborted are no data), media appended,
 * whether the source is live, its live playlist moving, standing still over refreshes or gaining
 * its end. A new handler's first playlist moved where it lists a later segment than the handlers
 * before it saw (`seen`): a reloaded channel that is back plays again at once, while a frozen
 * playlist's window replayed by the new handler is no news.
 */
export function reportVhsSource(
  player: VhsPlayer & { bufferedEnd(): number },
  report: Pick<PlaybackReport, 'data' | 'appended' | 'live' | 'moved' | 'stopped' | 'ended'>,
  seen: VhsSourceSeen,
): void {
  const heard = new WeakSet<object>();
  player.on('appendsdone', () => report.appended(player.bufferedEnd()));
  const attach = () => {
    const vhs = (player.tech(true) as { vhs?: VhsHandler } | undefined)?.vhs;
    if (!vhs || heard.has(vhs)) return;
    heard.add(vhs);
    vhs.xhr?.onRequest?.((options) => (options.requestType === 'segment' ? { ...options, beforeSend: segmentBytes(options.beforeSend, report) } : options));
    const playlists = vhs.playlists;
    if (!playlists) return;
    let refreshes = -1;
    let unchanged = 0;
    playlists.on('loadedplaylist', () => {
      const media = playlists.media();
      if (!media?.segments) return;
      if (media.endList) {
        report.live(seen.wasLive);
        if (seen.wasLive) report.ended();
        return;
      }
      seen.wasLive = true;
      report.live(true);
      const last = (media.mediaSequence ?? 0) + media.segments.length - 1;
      const later = last > seen.lastSegment;
      const known = Number.isFinite(seen.lastSegment);
      seen.lastSegment = Math.max(seen.lastSegment, last);
      // The handler's first playlist is new to it only, unless it lists more than the source did.
      if (++refreshes === 0 && !known) return;
      if (later) {
        unchanged = 0;
        return report.moved();
      }
      if (refreshes > 0 && ++unchanged >= UNCHANGED_REFRESHES) report.stopped(`VHS: the live playlist did not move in ${unchanged} refreshes`);
    });
  };
  // As in watchVhsFailures: the handler is announced before its playlist loader is made.
  player.on('xhr-hooks-ready', () => queueMicrotask(attach));
  attach();
}

/** A segment request's `beforeSend` that tells `report` of its bytes while a 2xx answer arrives. */
function segmentBytes(before: VhsRequestOptions['beforeSend'], report: Pick<PlaybackReport, 'data'>): (request: XMLHttpRequest) => void {
  return (request) => {
    before?.(request);
    request.addEventListener('progress', () => {
      // VHS marks a request it aborted; a progress event queued before the abort comes after it.
      if ((request as XMLHttpRequest & { aborted?: boolean }).aborted) return;
      if (request.status >= 200 && request.status < 300) report.data();
    });
  };
}
