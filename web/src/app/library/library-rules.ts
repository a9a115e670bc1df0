// Pure rules of the library store: added dates, the recently added category, page sizes and pages.

import type { XtreamContentRow } from '../services/xtream-library-rows';

/** Id of the recently added pseudo category of films and series. */
export const RECENTLY_ADDED_CATEGORY_ID = -1;
export const RECENTLY_ADDED_DAYS = 14;

export const PAGE_SIZE_KEY = 'xtream-page-size';
export const PAGE_SIZES: readonly number[] = [5, 10, 25, 50, 100];
export const DEFAULT_PAGE_SIZE = 25;

/** What the store and the addresses call the three kinds. */
export type LibraryContentType = 'live' | 'vod' | 'series';

const DECIMAL = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)$/;

/**
 * When the provider added a title: Unix seconds (an integer part of at most ten characters),
 * Unix milliseconds (longer), or a date-time text; null for an empty or unreadable value.
 */
export function parseAddedDate(value: unknown): Date | null {
  if (value === undefined || value === null || value === '' || value === 0) return null;
  const text = String(value).trim();
  if (text === '' || DECIMAL.test(text)) {
    const number = text === '' ? 0 : Number(text);
    const integerPart = String(Math.trunc(number));
    const date = new Date(integerPart.length <= 10 ? number * 1000 : number);
    return Number.isNaN(date.getTime()) ? null : date;
  }
  const parsed = Date.parse(text);
  return Number.isNaN(parsed) ? null : new Date(parsed);
}

/** The same local clock time fourteen calendar days before `now` (not 14 × 24 h across a clock change). */
export function recentlyAddedCutoff(now: Date): Date {
  const cutoff = new Date(now.getTime());
  cutoff.setDate(cutoff.getDate() - RECENTLY_ADDED_DAYS);
  return cutoff;
}

export function isRecentlyAdded(added: unknown, cutoff: Date): boolean {
  if (added === undefined || added === null || added === '') return false;
  const date = parseAddedDate(added);
  return date !== null && date.getTime() >= cutoff.getTime();
}

/** The stored page size; anything but one of the offered sizes reads as 25. */
export function readPageSize(stored: string | null): number {
  const size = Number(stored);
  return stored !== null && PAGE_SIZES.includes(size) ? size : DEFAULT_PAGE_SIZE;
}

export interface LibraryLists {
  liveStreams: readonly XtreamContentRow[];
  vodStreams: readonly XtreamContentRow[];
  serialStreams: readonly XtreamContentRow[];
}

/** Every item of the selected category; the pseudo category holds the recently added films or series. */
export function itemsOfCategory(
  type: LibraryContentType | null,
  categoryId: number | null,
  lists: LibraryLists,
  now: Date,
): XtreamContentRow[] {
  const list = type === 'live' ? lists.liveStreams : type === 'vod' ? lists.vodStreams : lists.serialStreams;
  if ((type === 'vod' || type === 'series') && categoryId === RECENTLY_ADDED_CATEGORY_ID) {
    const cutoff = recentlyAddedCutoff(now);
    return list.filter((item) => isRecentlyAdded(item.added, cutoff));
  }
  // A copy: the live sort must not reorder the kept group.
  const items = [...(groupsOf(list).get(categoryId) ?? [])];
  if (type === 'live') items.sort((a, b) => sortName(a).localeCompare(sortName(b)));
  return items;
}

// One pass over a list per list (the store replaces a list, never changes it in place), so opening
// a category of a large list reads its group instead of filtering every title again.
const groups = new WeakMap<readonly XtreamContentRow[], Map<unknown, XtreamContentRow[]>>();

function groupsOf(list: readonly XtreamContentRow[]): Map<unknown, XtreamContentRow[]> {
  let byCategory = groups.get(list);
  if (!byCategory) {
    byCategory = new Map();
    for (const item of list) {
      const group = byCategory.get(item.category_id);
      if (group) group.push(item);
      else byCategory.set(item.category_id, [item]);
    }
    groups.set(list, byCategory);
  }
  return byCategory;
}

function sortName(item: XtreamContentRow): string {
  return String(item.title ?? item['name'] ?? '');
}

/** The items of zero-based page `page`; a page past the end is empty. */
export function pageOf<T>(items: readonly T[], page: number, limit: number): T[] {
  return items.slice(page * limit, (page + 1) * limit);
}

export function pageCount(items: number, limit: number): number {
  return limit > 0 ? Math.ceil(items / limit) : 0;
}

/**
 * An account date given as Unix seconds (number or numeric text), as a short local date;
 * null when it is missing, empty or not a number, so no "Invalid Date" ever shows.
 */
export function formatUnixDate(value: unknown, locales?: string, timeZone?: string): string | null {
  if (typeof value !== 'number' && typeof value !== 'string') return null;
  const text = String(value).trim();
  if (!DECIMAL.test(text)) return null;
  // Servers send 0 for a date they do not keep.
  const seconds = Math.trunc(Number(text));
  if (seconds === 0) return null;
  const date = new Date(seconds * 1000);
  return Number.isNaN(date.getTime()) ? null : date.toLocaleDateString(locales, timeZone ? { timeZone } : undefined);
}

const STATUS_KEYS: Record<string, string> = {
  active: 'ACCOUNT_INFO.STATUS_ACTIVE',
  inactive: 'ACCOUNT_INFO.STATUS_INACTIVE',
  expired: 'ACCOUNT_INFO.STATUS_EXPIRED',
};

/** The translation key of a status word; '' for none. */
export function statusKey(status: unknown): string {
  if (status === undefined || status === null || status === '') return '';
  return STATUS_KEYS[String(status).toLowerCase()] ?? 'ACCOUNT_INFO.STATUS_UNAVAILABLE';
}
