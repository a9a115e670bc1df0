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
