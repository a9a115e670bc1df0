// Rules of the browser edition's Xtream Codes screen: content types, layouts, trail, account checks, guide texts.
import { samePortalId } from '../../../shared/playlist.utils';
import { GET_ACCOUNT_INFO, XtreamCodeActions, decodeEpgListings, type XtreamId } from '../../../shared/xtream-codes';
import type { EpgItem } from '../shared/components/epg-view/epg-view.component';
import { isRecord } from '../shared/title-media';

export type BrowserContentType = 'itv' | 'vod' | 'series';

export type XtreamLayout =
  | 'category'
  | 'category_content'
  | 'vod-details'
  | 'serie-details'
  | 'favorites'
  | 'live-stream-favorites'
  | 'error-view';

/** One step of the trail; `category_id` only on a category's level. */
export interface Breadcrumb {
  title: string;
  action: string;
  category_id?: XtreamId;
}

export interface ContentTypeNavigationItem {
  contentType: BrowserContentType;
  label: string;
  icon: string;
}

export interface ContentTypeActions {
  getCategoryAction: string;
  getContentAction: string;
  getDetailsAction?: string;
}

export const ContentTypes: Readonly<Record<BrowserContentType, ContentTypeActions>> = {
  itv: { getCategoryAction: XtreamCodeActions.GetLiveCategories, getContentAction: XtreamCodeActions.GetLiveStreams },
  vod: {
    getCategoryAction: XtreamCodeActions.GetVodCategories,
    getContentAction: XtreamCodeActions.GetVodStreams,
    getDetailsAction: XtreamCodeActions.GetVodInfo,
  },
  series: {
    getCategoryAction: XtreamCodeActions.GetSeriesCategories,
    getContentAction: XtreamCodeActions.GetSeries,
    getDetailsAction: XtreamCodeActions.GetSeriesInfo,
  },
};

export const navigationContentTypes: readonly ContentTypeNavigationItem[] = [
  { contentType: 'itv', label: 'Live Streams', icon: 'live_tv' },
  { contentType: 'vod', label: 'VOD Streams', icon: 'movie' },
  { contentType: 'series', label: 'Series', icon: 'video_library' },
];

export const ALL_CATEGORIES = 'All categories';

export function initialBreadcrumb(type: BrowserContentType): Breadcrumb {
  return { title: ALL_CATEGORIES, action: ContentTypes[type].getCategoryAction };
}

/** Present and not null, false, 0, NaN or ""; the text "0" is set. */
export function isSet(value: unknown): boolean {
  return value !== undefined && value !== null && value !== false && value !== '' && value !== 0 && !Number.isNaN(value);
}

/** The first set value of a fallback chain, else undefined. */
export function firstSet(...values: unknown[]): unknown {
  return values.find(isSet);
}

const LIST_ACTIONS: ReadonlySet<string> = new Set(
  Object.values(ContentTypes).flatMap((type) => [type.getCategoryAction, type.getContentAction]),
);

export function isListAction(action: unknown): boolean {
  return typeof action === 'string' && LIST_ACTIONS.has(action);
}

/** The layout a crumb's action re-opens; null for an action outside the table. */
export function layoutForAction(action: string): XtreamLayout | null {
  if (Object.values(ContentTypes).some((type) => type.getCategoryAction === action)) return 'category';
  if (Object.values(ContentTypes).some((type) => type.getContentAction === action)) return 'category_content';
  if (action === XtreamCodeActions.GetVodInfo || action === XtreamCodeActions.GetSeriesInfo) return 'vod-details';
  return null;
}

/** The player-API parameters in the order the server log and the backend expect. */
export function requestParams(
  account: { username?: string; password?: string },
  action: string,
  extras: Record<string, unknown> = {},
): Record<string, unknown> {
  return { password: account.password, username: account.username, action, ...extras };
}

export interface ErrorViewInfo {
  title: string;
  message: string;
}

const errorKeys = (name: string): ErrorViewInfo => ({
  title: `PORTALS.ERROR_VIEW.${name}.TITLE`,
  message: `PORTALS.ERROR_VIEW.${name}.DESCRIPTION`,
});

/** The error view of a title whose details answer draws no page (an empty record or list). */
export const UNDRAWABLE_DETAILS: ErrorViewInfo = errorKeys('UNKNOWN_ERROR');

/** The error view an answer calls for: no payload, an expired account, refused credentials; else null. */
export function accountProblem(payload: unknown): ErrorViewInfo | null {
  if (!isSet(payload)) return errorKeys('UNKNOWN_ERROR');
  const userInfo = (payload as { user_info?: { status?: unknown; auth?: unknown } }).user_info;
  if (userInfo?.status === 'Expired') return errorKeys('ACCOUNT_EXPIRED');
  if (userInfo?.auth === 0) return errorKeys('UNAUTHORIZED');
  return null;
}

/**
 * Whether an account check's answer is about some account other than the one open (`username`).
 * The home page checks every account while one is open; only the open one's own answer may switch
 * its view. An answer that names no account (refused credentials) cannot be told apart, so it is
 * not taken either: the open account's own lists answer the same refusal.
 */
export function isOtherAccountsCheck(notice: { action: unknown; payload?: unknown }, username: unknown): boolean {
  if (notice.action !== GET_ACCOUNT_INFO) return false;
  const named = isRecord(notice.payload) && isRecord(notice.payload['user_info']) ? notice.payload['user_info']['username'] : undefined;
  return !isSet(named) || String(named) !== String(username ?? '');
}

/**
 * The error view of a failed exchange, by status; null keeps the layout. While a level (a list or
 * a title's details) is awaited any other failure is the unknown error, since the list left behind
 * was emptied for it and would read as an empty category.
 */
export function errorViewForStatus(status: unknown, levelAwaited = false): ErrorViewInfo | null {
  if (status === 401) return errorKeys('UNAUTHORIZED');
  if (status === 404) return errorKeys('NOT_FOUND');
  return levelAwaited ? errorKeys('UNKNOWN_ERROR') : null;
}

const DETAILS_ID_KEYS: Readonly<Record<string, string>> = {
  [XtreamCodeActions.GetVodInfo]: 'vod_id',
  [XtreamCodeActions.GetSeriesInfo]: 'series_id',
};

/** The title a details answer was asked for (its request's `vod_id` or `series_id`); undefined for other answers. */
export function detailsRequestId(notice: { action: unknown; params?: Record<string, unknown> }): unknown {
  const key = typeof notice.action === 'string' ? DETAILS_ID_KEYS[notice.action] : undefined;
  return key ? notice.params?.[key] : undefined;
}

/**
 * A "get_vod_info" answer when it is the details of the film asked for: an `info` record, and a
 * `movie_data` record of that film's stream id. Anything else draws no page.
 */
export function filmDetailsOf(answer: unknown, filmId: unknown): Record<string, any> | null {
  if (!isRecord(answer) || !isRecord(answer['info']) || !isRecord(answer['movie_data'])) return null;
  return samePortalId(answer['movie_data']['stream_id'], filmId) ? answer : null;
}

/**
 * A "get_series_info" answer when it is the details of the series shown: an `info` record, asked
 * for that series. The answer names no series itself, so its request tells. Anything else draws no page.
 */
export function seriesDetailsOf(answer: unknown, askedFor: unknown, seriesId: unknown): Record<string, any> | null {
  if (!isRecord(answer) || !isRecord(answer['info'])) return null;
  return samePortalId(askedFor, seriesId) ? answer : null;
}

/** The favourite of a series: only with its id and its name, since the grid shows no other. */
export function seriesFavorite(info: Record<string, any>, seriesId: unknown): Record<string, unknown> | null {
  if (!isSet(seriesId) || !isSet(info['name'])) return null;
  return { name: info['name'], series_id: seriesId, cover: info['cover'] };
}

export function errorToastText(notice: { message?: string; status?: number }): string {
  return `Error: ${notice.message || 'Something went wrong'} (Status: ${notice.status || 0})`;
}

/** Listings with decoded, trimmed titles and descriptions, each on its own; no list is an empty guide. */
export function decodeShortEpg(payload: unknown): EpgItem[] {
  return decodeEpgListings(payload) ?? [];
}

/** Season keys in playing order: by number when both are digits only, else as text. */
export function orderSeasonKeys(keys: readonly string[]): string[] {
  const digits = /^\d+$/;
  return [...keys].sort((a, b) => {
    if (digits.test(a) && digits.test(b)) return Number(a) - Number(b);
    return a < b ? -1 : a > b ? 1 : 0;
  });
}

const textId = (value: unknown) => (isSet(value) || value === 0 ? String(value) : null);

/** Whether two favourites are of the same kind and name the same title (ids by their text). */
export function sameFavorite(a: Record<string, unknown>, b: Record<string, unknown>): boolean {
  if (isSet(a['series_id']) || isSet(b['series_id'])) {
    const id = textId(a['series_id']);
    return id !== null && id === textId(b['series_id']);
  }
  const id = textId(a['stream_id']);
  return a['stream_type'] === b['stream_type'] && id !== null && id === textId(b['stream_id']);
}
