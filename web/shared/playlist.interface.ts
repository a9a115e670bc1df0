// Playlist and channel records as the reader, the store and the browser database hold them.

/** One M3U entry as the reader yields it, without its id. */
export interface ParsedChannel {
  name: string;
  tvg: { id: string; name: string; logo: string; url: string; rec: string };
  group: { title: string };
  http: { referrer: string; 'user-agent': string; origin?: string };
  url?: string;
  raw: string;
  line: number;
  catchup: { type: string; days: string; source: string };
  timeshift: string;
  radio: string;
}

/** One M3U entry with its UUID. */
export interface Channel extends ParsedChannel {
  id: string;
}

export interface PlaylistHeader {
  attrs: { 'x-tvg-url'?: string; 'url-tvg'?: string };
  raw: string;
}

/** What the M3U reader returns. */
export interface ParsedPlaylist<T extends ParsedChannel = ParsedChannel> {
  header: PlaylistHeader;
  items: T[];
}

export enum PlaylistUpdateState {
  UPDATED = 0,
  IN_PROGRESS = 1,
  NOT_UPDATED = 2,
}

export type UploadType = 'FILE' | 'TEXT' | 'URL';

/** Portal favourite / recently-viewed items: only these fields are read here. */
export interface PortalItem {
  id?: string | number;
  added_at?: number | string;
  stream_type?: string;
  stream_id?: string | number;
  series_id?: string | number;
  movie_id?: string | number;
  [key: string]: unknown;
}

/** One playlist of any kind, stored whole under `_id`. */
export interface Playlist {
  _id: string;
  title?: string;
  filename?: string;
  count?: number;
  playlist?: ParsedPlaylist<Channel>;
  items?: unknown;
  header?: unknown;
  importDate?: string;
  lastUsage?: string;
  favorites?: (string | PortalItem)[];
  recentlyViewed?: PortalItem[];
  autoRefresh?: boolean;
  url?: string;
  filePath?: string;
  serverUrl?: string;
  username?: string;
  password?: string;
  macAddress?: string;
  portalUrl?: string;
  userAgent?: string;
  updateDate?: number;
  updateState?: PlaylistUpdateState;
  position?: number;
  isTemporary?: boolean;
}

/** A playlist record without its parsed entries. */
export type PlaylistMeta = Omit<Playlist, 'playlist' | 'items' | 'header'>;
