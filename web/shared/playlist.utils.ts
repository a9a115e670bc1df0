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
