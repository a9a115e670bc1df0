// The portal requests of the Stalker client (their parameters in sending order) and the readers of their answers.
import { StalkerPortalActions } from '../../../shared/stalker-portal-actions.enum';
import type { StalkerParams } from '../services/stalker-api';
import { StalkerContentType, StalkerContentTypes } from './stalker-content-types';

export type StalkerId = string | number;

/** What the details views read of a film or serial. */
export interface StalkerItemInfo {
  movie_image?: string;
  description?: string;
  name?: string;
  director?: string;
  releasedate?: string;
  genre?: string;
  actors?: string;
  rating_imdb?: string | number;
  rating_kinopoisk?: string | number;
  [field: string]: unknown;
}

/** A portal item as received; members the client does not read travel along untouched. */
export interface StalkerItem {
  id?: StalkerId;
  name?: string;
  title?: string;
  cmd?: string;
  logo?: string;
  screenshot_uri?: string;
  cover?: string;
  info?: StalkerItemInfo;
  [field: string]: unknown;
}

/** One season of a serial: its heading, the command its episode links are made from, its episode numbers. */
export interface StalkerSeason extends StalkerItem {
  series?: (number | string)[];
}

export interface StalkerCategory {
  category_name: string;
  category_id: StalkerId;
}

/** The portal's answer: everything of interest lies under `js`. */
export interface StalkerAnswer<T = unknown> {
  js?: T;
}

export interface StalkerPageAnswer {
  total_items?: number | string;
  data?: StalkerItem[];
}

export const SEARCH_PAGE_ITEMS = 100;

export function categoriesParams(type: StalkerContentType): StalkerParams {
  return { action: StalkerContentTypes[type].getCategoryAction, type };
}

/** One page of a category; `page` is zero-based, the portal counts from 1. */
export function pageParams(type: StalkerContentType, categoryId: string, page: number, searchPhrase = ''): StalkerParams {
  return {
    action: StalkerContentTypes[type].getContentAction,
    type,
    category: categoryId,
    genre: categoryId,
    sortby: 'added',
    ...(searchPhrase ? { search: searchPhrase } : {}),
    p: page + 1,
  };
}

export function seasonsParams(serialId: StalkerId): StalkerParams {
  return { action: StalkerPortalActions.GetOrderedList, type: 'series', movie_id: serialId };
}

export function searchParams(type: 'vod' | 'series', term: string): StalkerParams {
  return { action: StalkerPortalActions.GetOrderedList, type, search: term, max_page_items: SEARCH_PAGE_ITEMS };
}

/**
 * The play-link request. The cmd travels only as the `cmd` value, so whatever it holds ("&", "=",
 * "#", "?") stays inside that one parameter. An episode number (0 counts as none) asks as a film.
 */
export function linkParams(type: StalkerContentType, cmd: string, episode?: number | string | null): StalkerParams {
  const hasEpisode = episode !== undefined && episode !== null && episode !== '' && Number(episode) !== 0;
  return {
    action: StalkerPortalActions.CreateLink,
    type: hasEpisode ? 'vod' : type,
    cmd,
    forced_storage: 'undefined',
    disable_ad: '0',
    JsHttpRequest: '1-xml',
    ...(hasEpisode ? { series: episode } : {}),
  };
}

/** The `js` member of an answer; a missing answer or member fails the caller's step. */
export function answerPayload<T>(answer: StalkerAnswer<T> | null | undefined): T {
  if (answer === null || answer === undefined || typeof answer !== 'object' || answer.js === undefined || answer.js === null) {
    throw new Error('The portal answered without a result');
  }
  return answer.js;
}

export function readCategories(answer: StalkerAnswer<{ id: StalkerId; title: string }[]> | undefined): StalkerCategory[] {
  const list = answerPayload(answer);
  if (!Array.isArray(list)) throw new Error('The portal answered without categories');
  return list.map((entry) => ({ category_name: entry.title, category_id: entry.id }));
}

/**
 * The playable address of a `create_link` answer: for a cmd "ffmpeg <address> …" the text between
 * the first and the second blank, else the cmd itself; undefined when there is none.
 */
export function readPlayLink(answer: StalkerAnswer<{ cmd?: string }> | undefined): string | undefined {
  const cmd = answerPayload(answer).cmd;
  if (typeof cmd !== 'string' || cmd === '') return undefined;
  if (!cmd.startsWith('ffmpeg')) return cmd;
  return cmd.split(' ')[1] || undefined;
}

/** The season number of a season entry: the first run of digits in its name, 0 without one. */
export function extractNumericValue(name: unknown): number {
  const digits = /\d+/.exec(typeof name === 'string' ? name : String(name ?? ''));
  return digits ? parseInt(digits[0], 10) : 0;
}

/** Seasons by number, ascending; equal numbers keep the portal's order. */
export function sortByNumericValue<T extends { name?: unknown }>(seasons: readonly T[]): T[] {
  return [...seasons].sort((a, b) => extractNumericValue(a.name) - extractNumericValue(b.name));
}

// One collator for every channel sort: building one per comparison is the slow part.
const channelCollator = new Intl.Collator();

const channelName = (item: StalkerItem): string => String(item.title || item.name || '');

/** Live channels by their display name (`title`, else `name`), in the locale's order. */
export function sortChannels(items: readonly StalkerItem[]): StalkerItem[] {
  return [...items].sort((a, b) => channelCollator.compare(channelName(a), channelName(b)));
}
