// Rows of the local Xtream Codes library: the words of each kind, the seven content values, grouped inserts.

import type { XtreamCategory, XtreamSeriesEntry, XtreamStream } from '../../../shared/xtream-codes';
import type { SqlExecuteResult, SqlValue } from './host-client';

/** `type` of a `categories` row. */
export type CategoryType = 'live' | 'movies' | 'series';
/** `type` of a `content` row. */
export type ContentType = 'live' | 'movie' | 'series';

/** A `categories` row as the screens receive it. */
export interface XtreamCategoryRow {
  id: number;
  playlist_id: string;
  name: string;
  type: CategoryType;
  xtream_id: number;
}

/** A `content` row as the screens receive it. */
export interface XtreamContentRow {
  id: number;
  category_id: number;
  title: string;
  rating: string | null;
  added: string | null;
  poster_url: string | null;
  xtream_id: number;
  type: ContentType;
  playlist_id?: string;
  playlist_name?: string;
  [field: string]: unknown;
}

/** The seven bound values of one content row, in column order. */
export type ContentValues = [number, string, string, SqlValue, string, number, ContentType];

/** Provider category id → SQL id of its `categories` row. */
export type CategoryMap = Map<number, number>;

export const CATEGORY_TYPE_OF: Record<ContentType, CategoryType> = { live: 'live', movie: 'movies', series: 'series' };
export const CONTENT_TYPE_OF: Record<CategoryType, ContentType> = { live: 'live', movies: 'movie', series: 'series' };

export const ROWS_PER_STATEMENT = 100;
/** Statements sent in one host call: the channel's cost is per call, SQLite's per row. */
export const STATEMENTS_PER_CALL = 10;
/** Values in one IN list, well below SQLite's limit on bound values. */
export const IN_LIST_SIZE = 500;

export const CONTENT_COLUMNS = 'content.id, content.category_id, content.title, content.rating, content.added, content.poster_url, content.xtream_id, content.type';

export const CATEGORY_INSERT = 'INSERT INTO categories (playlist_id, name, type, xtream_id) VALUES (?, ?, ?, ?)';
export const CATEGORY_MAP_SELECT = 'SELECT id, xtream_id FROM categories WHERE playlist_id = ? AND type = ?';
const CONTENT_INSERT_HEAD = 'INSERT INTO content (category_id, title, rating, added, poster_url, xtream_id, type) VALUES ';
const ROW_PLACEHOLDERS = '(?, ?, ?, ?, ?, ?, ?)';

/** Missing, null, empty text, 0 and false count as empty. */
function isEmpty(value: unknown): boolean {
  return value === undefined || value === null || value === '' || value === 0 || value === false;
}

function firstFilled(...values: unknown[]): unknown {
  return values.find((value) => !isEmpty(value));
}

/** The number formed by the leading decimal digits (optional sign, leading white space); NaN when none. */
export function readInteger(value: unknown): number {
  return parseInt(String(value), 10);
}

/** The map of a kind's category rows, keyed by the provider id as an integer. */
export function buildCategoryMap(rows: readonly { id: number; xtream_id: unknown }[]): CategoryMap {
  const map: CategoryMap = new Map();
  for (const row of rows) {
    const key = readInteger(row.xtream_id);
    if (!Number.isNaN(key)) map.set(key, row.id);
  }
  return map;
}

/**
 * The rows of seven values for the entries whose category is known, in entry order.
 * A provider id without digits is stored as 0 like an empty one: the column may not be null,
 * and one odd entry must not fail the whole list.
 */
export function prepareBulkInsertData(
  streams: readonly (XtreamStream | XtreamSeriesEntry)[],
  type: ContentType,
  categoryMap: CategoryMap,
): ContentValues[] {
  const rows: ContentValues[] = [];
  const series = type === 'series';
  for (const stream of streams) {
    if (!stream || typeof stream !== 'object') continue;
    const entry = stream as Record<string, unknown>;
    const rawCategory = entry['category_id'];
    const categoryKey = isEmpty(rawCategory) ? (series ? 0 : NaN) : readInteger(rawCategory);
    const categoryId = categoryMap.get(categoryKey);
    if (categoryId === undefined) continue;
    const idField = series ? entry['series_id'] : entry['stream_id'];
    const title = series
      ? firstFilled(entry['title'], entry['name']) ?? `Unknown Series ${String(entry['series_id'])}`
      : firstFilled(entry['name'], entry['title']) ?? `Unknown Stream ${String(entry['stream_id'])}`;
    const added = series ? entry['last_modified'] : entry['added'];
    const xtreamId = isEmpty(idField) ? 0 : readInteger(idField);
    rows.push([
      categoryId,
      String(title),
      String(firstFilled(entry['rating'], entry['rating_imdb']) ?? ''),
      isEmpty(added) ? '' : (added as SqlValue),
      String(firstFilled(entry['stream_icon'], entry['poster'], entry['cover']) ?? ''),
      Number.isNaN(xtreamId) ? 0 : xtreamId,
      type,
    ]);
  }
  return rows;
}

/** Statements run inside `transaction()`; they bypass the exclusive section they are in. */
export interface SqlTransaction {
  execute(query: string, values?: SqlValue[]): Promise<SqlExecuteResult>;
  select<R = Record<string, unknown>>(query: string, values?: SqlValue[]): Promise<R[]>;
}

/** "?, ?, ?" for `count` values. */
export function placeholders(count: number): string {
  return Array.from({ length: count }, () => '?').join(', ');
}

/** Anything that runs statements on the shared connection (a transaction, usually). */
export interface SqlRunner {
  execute(query: string, values?: SqlValue[]): Promise<unknown>;
}

/**
 * Inserts the rows 100 to a statement, several statements to a host call, and reports the
 * running count after each statement. A failing call throws: the caller's transaction then
 * takes the whole list back, so a list is never stored with holes.
 */
export async function executeBulkInsert(
  db: SqlRunner,
  data: readonly ContentValues[],
  onProgress?: (count: number) => void,
): Promise<number> {
  let count = 0;
  const perCall = ROWS_PER_STATEMENT * STATEMENTS_PER_CALL;
  for (let start = 0; start < data.length; start += perCall) {
    const slice = data.slice(start, start + perCall);
    const statements: string[] = [];
    const sizes: number[] = [];
    const values: SqlValue[] = [];
    for (let offset = 0; offset < slice.length; offset += ROWS_PER_STATEMENT) {
      const group = slice.slice(offset, offset + ROWS_PER_STATEMENT);
      statements.push(CONTENT_INSERT_HEAD + group.map(() => ROW_PLACEHOLDERS).join(', '));
      sizes.push(group.length);
      for (const row of group) values.push(...row);
    }
    try {
      await db.execute(statements.join(';\n'), values);
    } catch (error) {
      console.error('Error inserting content rows:', error instanceof Error ? error.message : String(error));
      throw error;
    }
    for (const size of sizes) {
      count += size;
      onProgress?.(count);
    }
  }
  return count;
}

/** Runs one statement per value list, packed several to a host call; any failure throws. */
export async function executeEach(db: SqlRunner, statement: string, valueLists: readonly SqlValue[][]): Promise<void> {
  const perCall = ROWS_PER_STATEMENT;
  for (let start = 0; start < valueLists.length; start += perCall) {
    const lists = valueLists.slice(start, start + perCall);
    await db.execute(lists.map(() => statement).join(';\n'), lists.flat());
  }
}

/** The values of one category insert per entry; a non-record entry binds nulls and is refused by the schema. */
export function categoryValues(playlistId: string, categories: readonly XtreamCategory[], type: CategoryType): SqlValue[][] {
  return categories.map((entry) => [
    playlistId,
    (entry?.category_name ?? null) as SqlValue,
    type,
    (entry?.category_id ?? null) as SqlValue,
  ]);
}
