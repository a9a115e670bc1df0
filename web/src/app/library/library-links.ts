// Where a library row opens, its type label, and the per-playlist sections of the global lists.
import type { ActivatedRoute } from '@angular/router';

import type { LibraryContentType } from './library-rules';

/** The fields a favourite, search result or history entry needs to open its title. */
export interface LinkableRow {
  type: string;
  category_id: number | string;
  xtream_id: number | string;
  playlist_id?: string;
}

export interface LibraryLink {
  commands: (string | number)[];
  queryParams?: { streamId: number | string };
}

/** Library routes say "vod" where rows say "movie". */
export function routeTypeOf(type: string): LibraryContentType {
  return (type === 'movie' ? 'vod' : type) as LibraryContentType;
}

/**
 * The row's library page: inside a library relative to the page (one level below
 * "xtreams/:id"), from a global screen the absolute address in the row's own playlist.
 */
export function libraryLink(row: LinkableRow, scope: 'relative' | 'absolute'): LibraryLink {
  const base = scope === 'absolute' ? ['/xtreams', row.playlist_id ?? ''] : ['..'];
  return row.type === 'live'
    ? { commands: [...base, 'live', row.category_id], queryParams: { streamId: row.xtream_id } }
    : { commands: [...base, routeTypeOf(row.type), row.category_id, row.xtream_id] };
}

const TYPE_LABELS: Record<string, string> = { movie: 'Filme', live: 'Ao Vivo', series: 'Série' };

/** Fixed labels, not translated; an unknown type shows as it is. */
export function typeLabel(type: string): string {
  return TYPE_LABELS[type] ?? type;
}

export interface PlaylistSection<T> {
  name: string;
  items: T[];
}

/**
 * Rows grouped by playlist name (two playlists of one name share a section), sections in plain
 * UTF-16 order of the name, rows in the order given.
 */
export function groupByPlaylistName<T extends { playlist_name?: string | null }>(rows: readonly T[]): PlaylistSection<T>[] {
  const sections = new Map<string, T[]>();
  for (const row of rows) {
    const name = row.playlist_name ?? '';
    const items = sections.get(name);
    if (items) items.push(row);
    else sections.set(name, [row]);
  }
  return [...sections.entries()]
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .map(([name, items]) => ({ name, items }));
}

/** The `id` of the nearest enclosing route that has one: the library shell's playlist. */
export function shellPlaylistId(route: ActivatedRoute): string {
  for (let at: ActivatedRoute | null = route; at; at = at.parent) {
    const id = at.snapshot.paramMap.get('id');
    if (id) return id;
  }
  return '';
}
