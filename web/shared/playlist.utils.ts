// Builders of playlist records and small helpers on playlist addresses.

import type { Channel, ParsedChannel, ParsedPlaylist, Playlist, UploadType } from './playlist.interface';

function uuid(): string {
  return globalThis.crypto.randomUUID();
}

/** A new M3U record from a reader result; every entry gets a fresh id. */
export function createPlaylistObject(
  name: string | undefined,
  playlist: ParsedPlaylist<ParsedChannel>,
  urlOrPath?: string,
  uploadType?: UploadType,
): Playlist {
  const now = new Date().toISOString();
  const record: Playlist = {
    _id: uuid(),
    filename: name,
    title: name,
    count: playlist.items.length,
    playlist: {
      header: playlist.header,
      items: playlist.items.map((item) => ({ id: uuid(), ...item }) as Channel),
    },
    importDate: now,
    lastUsage: now,
    favorites: [],
    autoRefresh: false,
  };
  if (uploadType === 'URL') record.url = urlOrPath;
  else if (uploadType === 'FILE') record.filePath = urlOrPath;
  return record;
}

/** Title of a playlist imported from an address: the text after its last slash. */
export function getFilenameFromUrl(value?: string | null): string {
  if (!value || value.length <= 1) return 'Untitled playlist';
  return value.slice(value.lastIndexOf('/') + 1);
}

/** Extension of a stream address, letter case kept. */
export function getExtensionFromUrl(url: string): string {
  const cut = url.split(/[#?]/)[0];
  return cut.slice(cut.lastIndexOf('.') + 1).trim();
}

/**
 * Whether two portal identifiers name the same item. Portals send ids as numbers in one answer
 * and as digit text in another, so they compare by their text; an absent or empty id names nothing.
 */
export function samePortalId(a: unknown, b: unknown): boolean {
  if (a === undefined || a === null || a === '' || b === undefined || b === null || b === '') return false;
  return String(a) === String(b);
}

/** What a portal favourite is; a film and a series may share a number, so removal needs both. */
export type FavoriteKind = 'live' | 'movie' | 'series';

const STALKER_KINDS: Record<string, FavoriteKind> = { itv: 'live', vod: 'movie', series: 'series' };

/**
 * The kind of a stored favourite: Xtream Codes entries tell it by `series_id` or `stream_type`,
 * the Stalker client's by the content type kept in `category_id`; null when nothing tells.
 */
export function favoriteKind(entry: Record<string, unknown>): FavoriteKind | null {
  if (isPresent(entry['series_id'])) return 'series';
  const streamType = entry['stream_type'];
  if (streamType === 'movie') return 'movie';
  if (typeof streamType === 'string' && streamType.includes('live')) return 'live';
  const category = entry['category_id'];
  return typeof category === 'string' && Object.hasOwn(STALKER_KINDS, category) ? STALKER_KINDS[category] : null;
}

/** The content type of the Stalker client or the browser edition as a favourite's kind. */
export function kindOfContentType(type: unknown): FavoriteKind | null {
  return typeof type === 'string' && Object.hasOwn(STALKER_KINDS, type) ? STALKER_KINDS[type] : null;
}

/** The one id a favourite of that kind is known by. */
function favoriteId(entry: Record<string, unknown>, kind: FavoriteKind): unknown {
  const fields = kind === 'series' ? ['series_id', 'id'] : kind === 'movie' ? ['stream_id', 'movie_id', 'id'] : ['stream_id', 'id'];
  return entry[fields.find((field) => isPresent(entry[field])) ?? 'id'];
}

/**
 * Whether a stored favourite is the item of that kind and id. An entry whose kind nothing tells
 * is matched by any of its ids, as it cannot be told apart otherwise.
 */
export function isFavoriteOf(entry: unknown, kind: FavoriteKind, id: unknown): boolean {
  if (typeof entry !== 'object' || entry === null) return false;
  const record = entry as Record<string, unknown>;
  const own = favoriteKind(record);
  if (own === null) return ['stream_id', 'series_id', 'movie_id', 'id'].some((field) => samePortalId(record[field], id));
  return own === kind && samePortalId(favoriteId(record, kind), id);
}

/**
 * Whether a favourite names a title: it carries the id its kind is known by (any id when nothing
 * tells its kind). One without can be neither opened nor matched for removal.
 */
export function favoriteNamesTitle(entry: unknown): boolean {
  if (typeof entry !== 'object' || entry === null) return false;
  const record = entry as Record<string, unknown>;
  const kind = favoriteKind(record);
  if (kind === null) return ['stream_id', 'series_id', 'movie_id', 'id'].some((field) => isPresent(record[field]));
  return isPresent(favoriteId(record, kind));
}

/** Whether two stored records hold the same fields with the same values, whatever their key order. */
export function sameStoredRecord(a: unknown, b: unknown): boolean {
  return stableText(a) === stableText(b);
}

function stableText(value: unknown): string {
  return JSON.stringify(value, (_key, inner: unknown) =>
    typeof inner === 'object' && inner !== null && !Array.isArray(inner)
      ? Object.fromEntries(Object.entries(inner).sort(([x], [y]) => (x < y ? -1 : x > y ? 1 : 0)))
      : inner,
  );
}

function isPresent(value: unknown): boolean {
  return value !== undefined && value !== null && value !== '';
}
