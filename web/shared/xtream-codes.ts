// The Xtream Codes player API as this program speaks it: actions, answer records, text decoding, addresses.

/** The list and detail actions; "get_account_info" is sent as a literal. */
export enum XtreamCodeActions {
  GetLiveCategories = 'get_live_categories',
  GetVodCategories = 'get_vod_categories',
  GetSeriesCategories = 'get_series_categories',
  GetLiveStreams = 'get_live_streams',
  GetVodStreams = 'get_vod_streams',
  GetSeries = 'get_series',
  GetVodInfo = 'get_vod_info',
  GetSeriesInfo = 'get_series_info',
  GetShortEpg = 'get_short_epg',
}

export const GET_ACCOUNT_INFO = 'get_account_info';

/** Ids come as numbers or as numeric text. */
export type XtreamId = number | string;

export interface XtreamCategory {
  category_id: XtreamId;
  category_name: string;
  [field: string]: unknown;
}

export interface XtreamStream {
  stream_id: XtreamId;
  name?: string | null;
  title?: string | null;
  category_id?: XtreamId | null;
  rating?: string | number | null;
  rating_imdb?: string | number | null;
  added?: string | number | null;
  stream_icon?: string | null;
  poster?: string | null;
  cover?: string | null;
  [field: string]: unknown;
}

export interface XtreamSeriesEntry {
  series_id: XtreamId;
  title?: string | null;
  name?: string | null;
  category_id?: XtreamId | null;
  rating?: string | number | null;
  rating_imdb?: string | number | null;
  last_modified?: string | number | null;
  stream_icon?: string | null;
  poster?: string | null;
  cover?: string | null;
  [field: string]: unknown;
}

export interface XtreamVodInfo {
  info: {
    name?: string;
    movie_image?: string;
    description?: string;
    plot?: string;
    director?: string;
    cast?: string;
    actors?: string;
    releasedate?: string;
    genre?: string;
    duration?: string;
    country?: string;
    rating_imdb?: string;
    backdrop_path?: string[] | string;
    youtube_trailer?: string;
    [field: string]: unknown;
  };
  movie_data: { stream_id: XtreamId; container_extension: string; name?: string; [field: string]: unknown };
  [field: string]: unknown;
}

export interface XtreamEpisode {
  id: XtreamId;
  episode_num: XtreamId;
  season: XtreamId;
  title: string;
  container_extension: string;
  info?: { movie_image?: string; plot?: string; duration?: string; rating?: string | number; [field: string]: unknown };
  [field: string]: unknown;
}

export interface XtreamSeriesInfo {
  info: {
    name?: string;
    cover?: string;
    plot?: string;
    cast?: string;
    director?: string;
    genre?: string;
    releaseDate?: string;
    rating?: string | number;
    episode_run_time?: string;
    backdrop_path?: string[] | string;
    [field: string]: unknown;
  };
  seasons: unknown[];
  episodes: Record<string, XtreamEpisode[]>;
  [field: string]: unknown;
}

/** The times of a short-guide listing, as the server sends them. */
interface EpgListingTimes {
  start?: string;
  stop?: string;
  end?: string;
  start_timestamp?: string;
  stop_timestamp?: string;
  [field: string]: unknown;
}

export interface XtreamEpgListing extends EpgListingTimes {
  title: string;
  description: string;
}

export interface XtreamUserInfo {
  status?: string | null;
  exp_date?: string | null;
  created_at?: string;
  is_trial?: string;
  username?: string;
  active_cons?: string | number;
  max_connections?: string | number;
  allowed_output_formats?: string[];
  message?: string;
  auth?: number;
  [field: string]: unknown;
}

export interface XtreamAccountInfo {
  user_info?: XtreamUserInfo;
  server_info?: Record<string, unknown>;
  [field: string]: unknown;
}

/** The three members of a playlist record or `playlists` row that every request needs. */
export interface XtreamAccount {
  serverUrl: string;
  username: string;
  password: string;
}

/** `exp_date` of an account information answer as epoch seconds; undefined when absent, empty or zero. */
export function expirySeconds(answer: unknown): number | undefined {
  const raw = (answer as { user_info?: { exp_date?: unknown } } | null)?.user_info?.exp_date;
  if (raw === undefined || raw === null || raw === '' || raw === 0 || raw === '0') return undefined;
  const seconds = parseInt(String(raw), 10);
  return Number.isNaN(seconds) || seconds === 0 ? undefined : seconds;
}

/** The endpoint of an account, the server address taken as stored (a trailing "/" stays). */
export function playerApiUrl(serverUrl: string): string {
  return `${serverUrl}/player_api.php`;
}

const BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;
const UTF8 = new TextDecoder('utf-8', { fatal: true });

/** Base64 (standard alphabet, padded) of UTF-8 bytes to text; throws on either being malformed. */
export function b64DecodeUnicode(text: string): string {
  if (typeof text !== 'string' || !BASE64.test(text)) throw new Error('Invalid Base64 text');
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return UTF8.decode(bytes);
}

/** A short-guide listing as the screens take it: title and description decoded and trimmed, null when missing or undecodable. */
export interface DecodedEpgListing extends EpgListingTimes {
  title: string | null;
  description: string | null;
}

function decodedOrNull(text: unknown): string | null {
  try {
    return b64DecodeUnicode(text as string).trim();
  } catch {
    return null;
  }
}

/**
 * The `epg_listings` of a short-guide answer, each listing decoded on its own so one bad text
 * spoils only its own field; null when the answer holds no such list.
 */
export function decodeEpgListings(answer: unknown): DecodedEpgListing[] | null {
  const listings = (answer as { epg_listings?: unknown } | null | undefined)?.epg_listings;
  if (!Array.isArray(listings)) return null;
  return listings
    .filter((listing): listing is XtreamEpgListing => typeof listing === 'object' && listing !== null && !Array.isArray(listing))
    .map((listing) => ({ ...listing, title: decodedOrNull(listing.title), description: decodedOrNull(listing.description) }));
}

export type XtreamStreamKind = 'live' | 'movie' | 'series';

export const INVALID_CONTAINER_EXTENSION = 'Invalid container extension';
const EXTENSION = /^[A-Za-z0-9]{1,8}$/;

/**
 * The address a title plays from: server, kind, user name, password, id and extension.
 * The credentials and the id are path segments and are encoded as such, and the extension
 * may only be a short alphanumeric word, so no provider value can change the path or query.
 */
export function xtreamStreamUrl(account: XtreamAccount, kind: XtreamStreamKind, id: XtreamId, extension: string): string {
  if (typeof extension !== 'string' || !EXTENSION.test(extension)) throw new Error(INVALID_CONTAINER_EXTENSION);
  const segment = (value: unknown) => encodeURIComponent(String(value));
  return `${account.serverUrl}/${kind}/${segment(account.username)}/${segment(account.password)}/${segment(id)}.${extension}`;
}
