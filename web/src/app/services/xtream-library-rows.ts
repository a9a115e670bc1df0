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

// The title index holds no copy of the titles: it learns each new row's title and, before a row
// goes, is told the exact title it learnt, always in the transaction that writes `content`.
// The last `?` rows by id are the ones just inserted: ids only grow, one after another.
const INDEX_LAST_ROWS = 'INSERT INTO content_search(rowid, title) SELECT id, title FROM content WHERE id > (SELECT max(id) FROM content) - ?';
const UNINDEX_HEAD = "INSERT INTO content_search(content_search, rowid, title) SELECT 'delete', id, title FROM content WHERE category_id IN ";

/**
 * After a statement that inserted rows into `content`, the index learns them: `changes()` and the
 * top id are read once, before the first index row is written.
 */
export const INDEX_INSERTED_ROWS =
  'WITH inserted AS MATERIALIZED (SELECT (SELECT max(id) FROM content) - changes() AS after) INSERT INTO content_search(rowid, title) SELECT content.id, content.title FROM inserted, content WHERE content.id > inserted.after';

/** Takes the account's rows (of one category kind, when given) out of the title index; run it before deleting them. */
export async function unindexTitles(tx: SqlRunner, playlistId: string, kind?: CategoryType): Promise<void> {
  if (kind === undefined) await tx.execute(`${UNINDEX_HEAD}(SELECT id FROM categories WHERE playlist_id = ?)`, [playlistId]);
  else await tx.execute(`${UNINDEX_HEAD}(SELECT id FROM categories WHERE playlist_id = ? AND type = ?)`, [playlistId, kind]);
}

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
 * Inserts the rows 100 to a statement, several statements to a host call, each call with the
 * rows' titles into the title index, and reports the running count after each statement. A failing call throws: the caller's transaction then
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
    statements.push(INDEX_LAST_ROWS);
    values.push(slice.length);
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

// ---- Storing a list straight from a fetched body ------------------------------------------------
// The same seven values as prepareBulkInsertData, computed by SQLite from the body the host holds
// (bound as $body), so the list never comes to the page. Each member is read once with `->>`;
// the JSON type is asked for only where the SQL value alone leaves it open (true and 1, an object
// and a text), which is rare.

const WHITE_SPACE = "' ' || char(9, 10, 11, 12, 13)";

/** The member's SQL value, read once in the inner query. */
const member = (field: string) => `m_${field}`;
const jsonTypeOf = (field: string) => `json_type(entry, '$.${field}')`;

/** Missing, null, empty text, 0 and false. */
function emptySql(field: string): string {
  const v = member(field);
  return `(${v} IS NULL OR ${v} = '' OR (typeof(${v}) IN ('integer', 'real') AND ${v} = 0))`;
}

/** JavaScript's String() of a member that is not empty; NULL for an empty one. `v` names its SQL value. */
function filledTextSql(field: string, v = member(field)): string {
  return `CASE
    WHEN ${v} IS NULL OR ${v} = '' THEN NULL
    WHEN typeof(${v}) = 'text' THEN CASE WHEN substr(${v}, 1, 1) IN ('{', '[') THEN CASE ${jsonTypeOf(field)}
      WHEN 'object' THEN '[object Object]'
      WHEN 'array' THEN COALESCE((SELECT group_concat(CASE type WHEN 'object' THEN '[object Object]' WHEN 'true' THEN 'true' WHEN 'false' THEN 'false' ELSE COALESCE(atom, '') END, ',') FROM json_each(${v})), '')
      ELSE ${v} END ELSE ${v} END
    WHEN ${v} = 0 THEN NULL
    WHEN typeof(${v}) = 'integer' THEN CASE WHEN ${v} = 1 AND ${jsonTypeOf(field)} = 'true' THEN 'true' ELSE CAST(${v} AS TEXT) END
    WHEN ${v} = CAST(${v} AS INTEGER) AND abs(${v}) < 1e15 THEN CAST(CAST(${v} AS INTEGER) AS TEXT)
    ELSE CAST(${v} AS TEXT) END`;
}

/** JavaScript's String() of any member, the missing one ("undefined") included. */
function anyTextSql(field: string): string {
  const v = member(field);
  return `CASE
    WHEN ${v} IS NULL THEN CASE WHEN ${jsonTypeOf(field)} = 'null' THEN 'null' ELSE 'undefined' END
    WHEN typeof(${v}) IN ('integer', 'real') AND ${v} = 0 THEN CASE WHEN ${jsonTypeOf(field)} = 'false' THEN 'false' ELSE '0' END
    ELSE COALESCE(${filledTextSql(field)}, '') END`;
}

/** The leading integer of a value as readInteger reads it (NaN as NULL); `isTrue` tells a JSON true from 1. */
function integerSql(v: string, isTrue: string): string {
  return `CASE typeof(${v})
    WHEN 'integer' THEN CASE WHEN ${v} = 1 AND ${isTrue} THEN NULL ELSE ${v} END
    WHEN 'real' THEN CAST(${v} AS INTEGER)
    WHEN 'text' THEN CASE WHEN ltrim(${v}, ${WHITE_SPACE}) GLOB '[0-9]*' OR ltrim(${v}, ${WHITE_SPACE}) GLOB '[+-][0-9]*' THEN CAST(${v} AS INTEGER) END
    END`;
}

const memberInteger = (field: string) => integerSql(member(field), `${jsonTypeOf(field)} = 'true'`);

/** The same for a member read only when it is needed (a fallback), once. */
const lazyFilledTextSql = (field: string) => `(SELECT ${filledTextSql(field, 'v')} FROM (SELECT entry ->> '$.${field}' AS v))`;

/** The first filled of the members; the first is read up front, the others only when the ones before are empty. */
const firstFilledSql = (first: string, ...fallbacks: string[]) =>
  `COALESCE(${[filledTextSql(first), ...fallbacks.map(lazyFilledTextSql)].join(', ')})`;

/** Which members each kind reads, as in prepareBulkInsertData. */
const BODY_FIELDS: Record<'series' | 'stream', { id: string; titles: [string, string]; added: string; unknown: string }> = {
  series: { id: 'series_id', titles: ['title', 'name'], added: 'last_modified', unknown: 'Unknown Series ' },
  stream: { id: 'stream_id', titles: ['name', 'title'], added: 'added', unknown: 'Unknown Stream ' },
};

/**
 * Inserts the kept entries of the JSON array bound as $body into `content`, in entry order; binds the
 * playlist id, the category type and the content type, in that order. Anything but an array stores nothing.
 */
export function contentFromBodyInsert(type: ContentType): string {
  const kind = BODY_FIELDS[type === 'series' ? 'series' : 'stream'];
  // Read up front: the members nearly every entry has; fallbacks are read when reached.
  const fields = ['category_id', kind.id, kind.titles[0], 'rating', kind.added, 'stream_icon'];
  const categoryKey = `CASE WHEN ${emptySql('category_id')} THEN ${type === 'series' ? '0' : 'NULL'} ELSE ${memberInteger('category_id')} END`;
  return `WITH category_map AS MATERIALIZED (
      SELECT key, MAX(id) AS id FROM (SELECT id, ${integerSql('xtream_id', '0')} AS key FROM categories WHERE playlist_id = ? AND type = ?) WHERE key IS NOT NULL GROUP BY key
    ),
    -- OFFSET keeps SQLite from folding this query into the insert, so each member is read once.
    entries AS (
      SELECT e.key AS position, e.value AS entry, ${fields.map((field) => `e.value ->> '$.${field}' AS ${member(field)}`).join(', ')}
      FROM json_each(CASE WHEN json_valid($body) AND json_type($body) = 'array' THEN $body ELSE '[]' END) AS e
      WHERE e.type IN ('object', 'array')
      LIMIT -1 OFFSET 0
    )
    ${CONTENT_INSERT_HEAD.replace(' VALUES ', ' ')}
    SELECT category_map.id,
      COALESCE(${firstFilledSql(...kind.titles)}, '${kind.unknown}' || ${anyTextSql(kind.id)}),
      COALESCE(${firstFilledSql('rating', 'rating_imdb')}, ''),
      CASE WHEN ${emptySql(kind.added)} THEN '' ELSE ${member(kind.added)} END,
      COALESCE(${firstFilledSql('stream_icon', 'poster', 'cover')}, ''),
      CASE WHEN ${emptySql(kind.id)} THEN 0 ELSE COALESCE(${memberInteger(kind.id)}, 0) END,
      ?
    -- CROSS JOIN keeps the entries the outer loop: rows are inserted in entry order without a sort.
    FROM entries CROSS JOIN category_map ON category_map.key = ${categoryKey}`;
}

/** What a fetched body held, read before it is stored: validity, HTML in its place, its kind and length. */
export const BODY_SHAPE_SELECT = `SELECT json_valid($body) AS valid,
  CASE WHEN json_valid($body) THEN 0 ELSE instr($body, '<html') > 0 OR instr($body, '<!DOCTYPE') > 0 END AS html,
  CASE WHEN json_valid($body) THEN json_type($body) END AS kind,
  CASE WHEN json_valid($body) AND json_type($body) = 'array' THEN json_array_length($body) END AS length`;

/** Gives the page a turn: input and drawing run before the next slice. */
function yieldToPage(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** Bytes read in one slice: well under a frame's worth of work each. */
const LINES_PIECE = 256 * 1024;

/** Rows written one JSON text a line, read a piece at a time with a turn for the page between pieces. */
export async function parseRowLines<R>(bytes: Uint8Array): Promise<R[]> {
  const rows: R[] = [];
  const decoder = new TextDecoder('utf-8');
  for (let start = 0; start < bytes.length; ) {
    let end = Math.min(bytes.length, start + LINES_PIECE);
    if (end < bytes.length) {
      const newline = bytes.indexOf(10, end);
      end = newline < 0 ? bytes.length : newline + 1;
    }
    for (const line of decoder.decode(bytes.subarray(start, end)).split('\n')) if (line) rows.push(JSON.parse(line) as R);
    start = end;
    if (start < bytes.length) await yieldToPage();
  }
  return rows;
}
