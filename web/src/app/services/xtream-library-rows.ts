// Rows of the local Xtream Codes library: the words of each kind, the seven content values, grouped inserts.

import type { XtreamCategory, XtreamSeriesEntry, XtreamStream } from '../../../shared/xtream-codes';
import type { SqlCallOptions, SqlExecuteResult, SqlValue } from './host-client';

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

/** The highest `content` id so far (0 for none): rows inserted after it are those above it. */
export const CONTENT_TOP_ID_SELECT = 'SELECT COALESCE(max(id), 0) AS top FROM content';

/** The index learns the rows above the id bound, inserted since CONTENT_TOP_ID_SELECT read it. */
export const INDEX_ROWS_AFTER = 'INSERT INTO content_search(rowid, title) SELECT id, title FROM content WHERE id > ?';

/**
 * Deletes the account's content rows (of one category kind, when given) through `deleteRows`, with
 * their titles out of the index. Telling the index each title that goes costs several times what
 * learning it did, so when more rows go than stay the index is built again from the rows left.
 */
export async function deleteIndexedContent(
  tx: SqlTransaction,
  playlistId: string,
  kind: CategoryType | undefined,
  deleteRows: () => Promise<unknown>,
): Promise<void> {
  const categories = kind === undefined ? '(SELECT id FROM categories WHERE playlist_id = ?)' : '(SELECT id FROM categories WHERE playlist_id = ? AND type = ?)';
  const values = kind === undefined ? [playlistId] : [playlistId, kind];
  const [rows] = await tx.select<{ going: number; total: number }>(
    `SELECT (SELECT count(*) FROM content WHERE category_id IN ${categories}) AS going, (SELECT count(*) FROM content) AS total`,
    values,
  );
  const going = Number(rows?.going ?? 0);
  const rebuild = going * 2 > Number(rows?.total ?? 0);
  if (going > 0 && !rebuild) await tx.execute(UNINDEX_HEAD + categories, values);
  await deleteRows();
  if (going > 0 && rebuild) await tx.execute("INSERT INTO content_search(content_search) VALUES ('rebuild')");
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
  execute(query: string, values?: SqlValue[], options?: SqlCallOptions): Promise<SqlExecuteResult>;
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
// The host runs one statement for each entry of the body it holds, binding `$member` to the entry's
// member of that name (absent or null: NULL; true/false: 1/0; an object or array: its JSON text), so
// the list never comes to the page. Each entry's members are first staged in a table of this
// connection's own, exactly as bound (its columns have no type); then one statement computes the
// seven values prepareBulkInsertData gives for all of them: the content table and its indexes are
// opened once for the list instead of once per entry, which halves the storing.

const WHITE_SPACE = "' ' || char(9, 10, 11, 12, 13)";

/** Missing, null, empty text, 0 and false. */
const emptySql = (v: string) => `(${v} IS NULL OR ${v} = '' OR (typeof(${v}) IN ('integer', 'real') AND ${v} = 0))`;

/** The value's text when it is not empty, else NULL. */
const filledTextSql = (v: string) => `CASE WHEN ${emptySql(v)} THEN NULL ELSE CAST(${v} AS TEXT) END`;

/** The leading integer of a value as readInteger reads it; NULL where it reads none. */
const integerSql = (v: string) => `CASE typeof(${v})
    WHEN 'integer' THEN ${v}
    WHEN 'real' THEN CAST(${v} AS INTEGER)
    WHEN 'text' THEN CASE WHEN ltrim(${v}, ${WHITE_SPACE}) GLOB '[0-9]*' OR ltrim(${v}, ${WHITE_SPACE}) GLOB '[+-][0-9]*' THEN CAST(${v} AS INTEGER) END
    END`;

/** A staged member of the entry. */
const member = (name: string) => `e.${name}`;

/** The first filled of the members. */
const firstFilledSql = (...fields: string[]) => `COALESCE(${fields.map((field) => filledTextSql(member(field))).join(', ')})`;

/** Which members each kind reads, as in prepareBulkInsertData. */
const ENTRY_FIELDS: Record<'series' | 'stream', { id: string; titles: [string, string]; added: string; unknown: string }> = {
  series: { id: 'series_id', titles: ['title', 'name'], added: 'last_modified', unknown: 'Unknown Series ' },
  stream: { id: 'stream_id', titles: ['name', 'title'], added: 'added', unknown: 'Unknown Stream ' },
};

const entryFields = (type: ContentType) => ENTRY_FIELDS[type === 'series' ? 'series' : 'stream'];

/** Every member either kind reads: one column each in the staging table. */
const ENTRY_MEMBERS = ['category_id', 'name', 'title', 'rating', 'rating_imdb', 'added', 'last_modified', 'stream_icon', 'poster', 'cover', 'stream_id', 'series_id'];

/**
 * Fills this connection's map from the provider category ids of one kind, as read, to their SQL ids
 * (the last row of a key wins, as in buildCategoryMap), and empties its staging table; binds the
 * playlist id and the category type. The connection's own tables live in memory: without auto-vacuum
 * (which takes only before their first table) the pages of the staged films stayed held after the
 * import, about 18 MB.
 */
export const CATEGORY_KEYS_FILL = `PRAGMA temp.auto_vacuum = FULL;
CREATE TEMP TABLE IF NOT EXISTS import_category_keys (key INTEGER PRIMARY KEY, id INTEGER NOT NULL);
DELETE FROM temp.import_category_keys;
CREATE TEMP TABLE IF NOT EXISTS import_entries (${ENTRY_MEMBERS.join(', ')});
DELETE FROM temp.import_entries;
INSERT INTO temp.import_category_keys (key, id)
  SELECT key, MAX(id) FROM (SELECT id, ${integerSql('xtream_id')} AS key FROM categories WHERE playlist_id = ? AND type = ?)
  WHERE key IS NOT NULL GROUP BY key`;

/** The statement the host runs for each entry of a held list: stages the members the kind reads. */
export function entryStage(type: ContentType): string {
  const kind = entryFields(type);
  const members = ['category_id', ...kind.titles, 'rating', 'rating_imdb', kind.added, 'stream_icon', 'poster', 'cover', kind.id];
  return `INSERT INTO temp.import_entries (${members.join(', ')}) VALUES (${members.map((name) => `$${name}`).join(', ')})`;
}

/**
 * Inserts the content rows of the staged entries, in entry order, after CATEGORY_KEYS_FILL; binds the
 * content type. An entry whose category is not in the map inserts nothing.
 */
export function contentFromEntries(type: ContentType): string {
  const kind = entryFields(type);
  const id = member(kind.id);
  const added = member(kind.added);
  const category = member('category_id');
  return `${CONTENT_INSERT_HEAD.replace(' VALUES ', ' ')}
    SELECT k.id,
      COALESCE(${firstFilledSql(...kind.titles)}, '${kind.unknown}' || CASE WHEN ${id} IS NULL THEN 'undefined' ELSE CAST(${id} AS TEXT) END),
      COALESCE(${firstFilledSql('rating', 'rating_imdb')}, ''),
      CASE WHEN ${emptySql(added)} THEN '' ELSE ${added} END,
      COALESCE(${firstFilledSql('stream_icon', 'poster', 'cover')}, ''),
      CASE WHEN ${emptySql(id)} THEN 0 ELSE COALESCE(${integerSql(id)}, 0) END,
      ?
    FROM temp.import_entries e
    JOIN temp.import_category_keys k ON k.key = CASE WHEN ${emptySql(category)} THEN ${type === 'series' ? '0' : 'NULL'} ELSE ${integerSql(category)} END
    ORDER BY e.rowid`;
}

/** Lets go of the staged entries once their rows are stored. */
export const ENTRIES_CLEAR = 'DELETE FROM temp.import_entries';

/** Whether a held body that is not JSON is an HTML page, as fetchData tells it. */
export const BODY_HTML_SELECT = `SELECT instr($body, '<html') > 0 OR instr($body, '<!DOCTYPE') > 0 AS html`;

/**
 * Runs `work` as a named span on the page's own timeline (User Timing), where a profile of the
 * import reads where its time went; costs one entry per call.
 */
export async function timed<T>(name: string, work: () => Promise<T>): Promise<T> {
  const start = performance.now();
  try {
    return await work();
  } finally {
    performance.measure(name, { start });
  }
}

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

/**
 * Rows written one JSON text a line, in pieces of whole lines, read a slice at a time with a turn for
 * the page between slices. One parse per line: joining a slice's lines into one array for a single
 * parse measured no faster in the web view.
 */
export async function readRowLines<R>(pieces: AsyncIterable<Uint8Array> | Iterable<Uint8Array>): Promise<R[]> {
  const parsed: R[][] = [];
  for await (const piece of pieces) {
    await parseSlices(piece, parsed);
    await yieldToPage();
  }
  return parsed.flat();
}

async function parseSlices<R>(bytes: Uint8Array, parsed: R[][]): Promise<void> {
  const decoder = new TextDecoder('utf-8');
  for (let start = 0; start < bytes.length; ) {
    let end = Math.min(bytes.length, start + LINES_PIECE);
    if (end < bytes.length) {
      const newline = bytes.indexOf(10, end);
      end = newline < 0 ? bytes.length : newline + 1;
    }
    const rows: R[] = [];
    for (const line of decoder.decode(bytes.subarray(start, end)).split('\n')) if (line) rows.push(JSON.parse(line) as R);
    parsed.push(rows);
    start = end;
    if (start < bytes.length) await yieldToPage();
  }
}
