// Rules of the playlist library: kinds, the visible list, update age and the refresh request.
import type { PlaylistUpdatePayload } from '../../../shared/bus-messages';
import type { PlaylistMeta } from '../../../shared/playlist.interface';

export type PlaylistKind = 'm3u' | 'xtream' | 'stalker';

export const DAY_MS = 86_400_000;
export const OUTDATED_AFTER_DAYS = 7;

/** The kinds a record is listed under. Every record has at least one, so none is ever hidden. */
export function playlistKinds(item: PlaylistMeta): PlaylistKind[] {
  const kinds: PlaylistKind[] = [];
  if (item.macAddress) kinds.push('stalker');
  // An account with a missing user name or password must stay listed, or it could not be fixed or removed.
  if (item.serverUrl) kinds.push('xtream');
  if (!item.serverUrl && !item.macAddress) kinds.push('m3u');
  return kinds;
}

/** Records of the selected kinds whose title contains the query, ignoring case. */
export function filterPlaylists(items: readonly PlaylistMeta[], query: string, kinds: readonly string[]): PlaylistMeta[] {
  const needle = query.toLowerCase();
  return items.filter(
    (item) =>
      playlistKinds(item).some((kind) => kinds.includes(kind)) && (item.title ?? '').toLowerCase().includes(needle),
  );
}

/** `updateDate`, else `importDate`, as milliseconds; undefined when neither is usable. */
export function lastUpdateOf(item: PlaylistMeta): number | undefined {
  if (item.updateDate) {
    const time = new Date(item.updateDate).getTime();
    if (!Number.isNaN(time)) return time;
  }
  if (item.importDate) {
    const time = new Date(item.importDate).getTime();
    if (!Number.isNaN(time)) return time;
  }
  return undefined;
}

/** Whole 24-hour periods from `from` to `to` (negative when `from` lies ahead). */
export function wholeDays(from: number, to: number): number {
  return Math.floor((to - from) / DAY_MS);
}

/** How many of the records were last updated more than 7 whole days before `now`. */
export function countOutdated(items: readonly PlaylistMeta[], now: number): number {
  return items.filter((item) => {
    const last = lastUpdateOf(item);
    return last !== undefined && wholeDays(last, now) > OUTDATED_AFTER_DAYS;
  }).length;
}

export function lastUpdateText(days: number): string {
  if (days <= 0) return 'Atualizado hoje';
  if (days === 1) return 'Atualizado ontem';
  if (days <= OUTDATED_AFTER_DAYS) return `Atualizado há ${days} dias`;
  return `Atualizado há ${days} dias - Precisa atualizar!`;
}

/** "PLAYLIST:UPDATE" payload; the address wins over the file path. */
export function updateRequest(item: PlaylistMeta): PlaylistUpdatePayload {
  const request: PlaylistUpdatePayload = { id: item._id, title: item.title ?? '' };
  if (item.url) request.url = item.url;
  else if (item.filePath) request.filePath = item.filePath;
  return request;
}
