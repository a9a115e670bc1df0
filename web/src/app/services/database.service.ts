// The interface's one gateway to the host's SQL database, with an exclusive transaction helper.

import { Injectable, InjectionToken, inject } from '@angular/core';

import type { Playlist } from '../../../shared/playlist.interface';
import type { XtreamCategory, XtreamSeriesEntry, XtreamStream } from '../../../shared/xtream-codes';
import { HTML_INSTEAD_OF_JSON } from './desktop.service';
import { HostClient, SELECT_ABANDONED, SQL_DATABASE, SqlCallOptions, SqlEachResult, SqlExecuteResult, SqlValue } from './host-client';
import { refreshLibrary, type XtreamListsByKind } from './xtream-library-refresh';
import {
  CATEGORY_INSERT,
  CATEGORY_MAP_SELECT,
  CATEGORY_TYPE_OF,
  BODY_HTML_SELECT,
  CATEGORY_KEYS_FILL,
  CONTENT_COLUMNS,
  CONTENT_TOP_ID_SELECT,
  INDEX_ROWS_AFTER,
  CategoryMap,
  CategoryType,
  ContentType,
  ContentValues,
  SqlRunner,
  XtreamCategoryRow,
  XtreamContentRow,
  buildCategoryMap,
  categoryValues,
  contentFromEntries,
  entryStage,
  ENTRIES_CLEAR,
  readRowLines,
  timed,
  placeholders,
  type SqlTransaction,
  executeBulkInsert,
  executeEach,
  prepareBulkInsertData,
  deleteIndexedContent,
} from './xtream-library-rows';

/** The calls of the host's SQL service that this service needs. */
export interface SqlClient {
  load(db: string): Promise<string>;
  execute(db: string, query: string, values: SqlValue[], options?: SqlCallOptions): Promise<SqlExecuteResult>;
  select<R = Record<string, unknown>>(db: string, query: string, values: SqlValue[], options?: SqlCallOptions): Promise<R[]>;
  /** The rows as JSON lines through the byte path, in pieces of whole lines, for answers too large for one reply. */
  selectLines?(db: string, query: string, values: SqlValue[]): AsyncIterable<Uint8Array>;
}

/** What storing a list from a held body found: the array's length (null for anything else) and the rows stored. */
export interface StoredBody {
  length: number | null;
  stored: number;
}

export const SQL_CLIENT = new InjectionToken<SqlClient>('SQL_CLIENT', {
  providedIn: 'root',
  factory: () => inject(HostClient).sql,
});

/** The three lists of one kind that a refresh fetched from the player API. */
export interface XtreamLists {
  live: unknown;
  movies: unknown;
  series: unknown;
}

/** Receives the number of content rows stored so far in this refresh. */
export type XtreamSaveProgress = (saved: number) => void;

export const BATCH_SIZE = 20;
const ROLLBACK_ATTEMPTS = 3;

/**
 * Whether the title index can answer the term: it holds runs of three characters, and "%" and "_"
 * keep their LIKE meaning, which the index does not have.
 */
const indexedTerm = (term: string) => [...term].length >= 3 && !/[%_]/.test(term);

/** Every value the content table admits in its `type` column. */
const CONTENT_TYPES = ['live', 'movie', 'series'];

/** The term as one literal phrase of the index's query language. */
const searchPhrase = (term: string) => `"${term.replaceAll('"', '""')}"`;

export interface PlaylistRow {
  id: string;
  name: string;
  serverUrl: string | null;
  username: string | null;
  password: string | null;
  date_created: string | null;
  last_updated: string | null;
  type: string;
  userAgent: string | null;
  origin: string | null;
  referrer: string | null;
  filePath: string | null;
  autoRefresh: number | null;
  macAddress: string | null;
  url: string | null;
  last_usage: string | null;
}

export type DownloadContentType = 'movie' | 'episode';
export type DownloadStatus = 'pending' | 'downloading' | 'completed' | 'failed' | 'cancelled';

/** One row of the downloads table; `playlist_name` only where the playlist is joined. */
export interface DownloadRow {
  id: number;
  download_id: string;
  playlist_id: string | null;
  content_title: string;
  content_type: DownloadContentType;
  poster_url: string | null;
  file_path: string | null;
  status: DownloadStatus;
  progress: number | null;
  downloaded_bytes: number;
  total_bytes: number | null;
  error_message: string | null;
  created_at: string;
  updated_at: string;
  playlist_name?: string | null;
}

export type NewDownloadRow = Pick<DownloadRow, 'download_id' | 'content_title' | 'content_type'> &
  Partial<Pick<DownloadRow, 'playlist_id' | 'poster_url'>>;

export interface DownloadRowUpdate {
  filePath?: string | null;
  progress?: number | null;
  downloadedBytes?: number | null;
  totalBytes?: number | null;
  /** Why the download failed, in the host's words. */
  errorMessage?: string | null;
}

/** A stored position of an episode or a film; times in seconds. */
export interface ProgressRow {
  id: number;
  playlist_id: string;
  current_time: number;
  duration: number;
  last_updated: string | null;
  series_id?: number;
  season?: string;
  episode_num?: number;
  movie_id?: number;
}

/** A watched mark of one episode. */
export interface WatchedEpisodeRow {
  id: number;
  playlist_id: string;
  series_id: number;
  season: string;
  episode_num: number;
  watched_at: string | null;
}

/** `run`'s outcome, or the abandoned answer as soon as `signal` aborts, without waiting for `run`. */
function abandonedOnAbort<T>(run: Promise<T>, signal: AbortSignal): Promise<T> {
  if (signal.aborted) return Promise.reject(SELECT_ABANDONED);
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(SELECT_ABANDONED);
    signal.addEventListener('abort', onAbort, { once: true });
    run.then(resolve, reject).finally(() => signal.removeEventListener('abort', onAbort));
  });
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** The columns naming one episode's position or mark, with `episodeKey` giving their values in order. */
const EPISODE_KEY = 'playlist_id = ? AND series_id = ? AND season = ? AND episode_num = ?';
const episodeKey = (playlistId: string, seriesId: number, season: string, episodeNum: string | number) => [playlistId, seriesId, season, episodeNum];

@Injectable({ providedIn: 'root' })
export class DatabaseService {
  private readonly sql = inject(SQL_CLIENT);
  private connection: Promise<string> | null = null;
  // Tail of the queue of exclusive sections; every statement of ours waits behind it.
  private queue: Promise<unknown> = Promise.resolve();

  /** The shared handle; loaded once, and loaded again on the next call when loading failed. */
  getConnection(): Promise<string> {
    if (!this.connection) {
      const loading = this.sql.load(SQL_DATABASE);
      this.connection = loading;
      loading.catch(() => {
        if (this.connection === loading) this.connection = null;
      });
    }
    return this.connection;
  }

  /** One statement; waits while a transaction of another caller is open. */
  execute(query: string, values: SqlValue[] = []): Promise<SqlExecuteResult> {
    return this.exclusive(async () => this.sql.execute(await this.getConnection(), query, values));
  }

  /**
   * One query; waits while a transaction of another caller is open. Aborting `options.signal`
   * abandons it at once, whether it still waits here or already runs on the host.
   */
  select<R = Record<string, unknown>>(query: string, values: SqlValue[] = [], options?: SqlCallOptions): Promise<R[]> {
    return this.exclusive(async () => this.sql.select<R>(await this.getConnection(), query, values, options), options?.signal);
  }

  /**
   * A query with a large answer: through the byte path where the host offers it, read into rows in
   * slices that give the page its turn between them.
   */
  selectMany<R = Record<string, unknown>>(query: string, values: SqlValue[] = []): Promise<R[]> {
    const lines = this.sql.selectLines?.bind(this.sql);
    if (!lines) return this.select<R>(query, values);
    return this.exclusive(async () => timed('sql rows read', async () => readRowLines<R>(lines(await this.getConnection(), query, values))));
  }

  /**
   * Runs `work` between BEGIN TRANSACTION and COMMIT while holding the connection for
   * itself: statements from other callers wait until it commits or rolls back. On failure
   * it rolls back and rethrows. Inside `work`, use only `tx` (this.execute would wait forever).
   */
  transaction<T>(work: (tx: SqlTransaction) => Promise<T>): Promise<T> {
    return this.exclusive(async () => {
      const db = await this.getConnection();
      const tx: SqlTransaction = {
        execute: (query, values = [], options) => this.sql.execute(db, query, values, options),
        select: <R>(query: string, values: SqlValue[] = []) => this.sql.select<R>(db, query, values),
      };
      await tx.execute('BEGIN TRANSACTION');
      let result: T;
      try {
        result = await work(tx);
        await tx.execute('COMMIT');
      } catch (error) {
        console.error('Error in transaction, rolling back:', errorText(error));
        await this.rollback(db);
        throw error;
      }
      return result;
    });
  }

  /** Inserts the SQL row of an Xtream Codes playlist; absent fields are stored as empty texts (`name` is required). */
  async createPlaylist(playlist: Playlist): Promise<void> {
    await this.execute(
      'INSERT INTO playlists (id, name, serverUrl, username, password, type) VALUES (?, ?, ?, ?, ?, ?)',
      [playlist._id, playlist.title ?? '', playlist.serverUrl ?? '', playlist.username ?? '', playlist.password ?? '', 'xtream'],
    );
  }

  /** When each Xtream Codes playlist row was last refreshed (epoch milliseconds), for the rows that say. */
  async getXtreamUpdateDates(): Promise<Map<string, number>> {
    const rows = await this.select<{ id: string; last_updated: unknown }>('SELECT id, last_updated FROM playlists WHERE type = ?', ['xtream']);
    return new Map(rows.filter((row) => row.last_updated).map((row) => [row.id, Number(row.last_updated)]));
  }

  /** Records when a playlist row was last refreshed. */
  async setPlaylistLastUpdated(id: string, updated: number): Promise<void> {
    await this.execute('UPDATE playlists SET last_updated = ? WHERE id = ?', [updated, id]);
  }

  /** The playlist row, or null when there is none. */
  async getPlaylistById(id: string): Promise<PlaylistRow | null> {
    const rows = await this.select<PlaylistRow>('SELECT * FROM playlists WHERE id = ?', [id]);
    return rows[0] ?? null;
  }

  /** Deletes the playlist row with its library rows; true when committed, false otherwise. */
  async deletePlaylist(id: string): Promise<boolean> {
    try {
      await this.transaction(async (tx) => {
        await tx.execute('DELETE FROM favorites WHERE playlist_id = ?', [id]);
        await tx.execute('DELETE FROM recently_viewed WHERE playlist_id = ?', [id]);
        const categories = await tx.select<{ id: number }>('SELECT id FROM categories WHERE playlist_id = ?', [id]);
        const ids = categories.map((row) => row.id);
        await deleteIndexedContent(tx, id, undefined, async () => {
          for (let start = 0; start < ids.length; start += BATCH_SIZE) {
            const batch = ids.slice(start, start + BATCH_SIZE);
            await tx.execute(`DELETE FROM content WHERE category_id IN (${batch.map(() => '?').join(',')})`, batch);
          }
        });
        await tx.execute('DELETE FROM categories WHERE playlist_id = ?', [id]);
        await tx.execute('DELETE FROM playlists WHERE id = ?', [id]);
      });
      console.log('Playlist deleted successfully');
      return true;
    } catch (error) {
      console.error('Error deleting playlist:', errorText(error));
      return false;
    }
  }

  // ---- Xtream Codes library -------------------------------------------------

  /** Whether SQL holds at least one category of the kind for the account. */
  async hasXtreamCategories(playlistId: string, type: CategoryType): Promise<boolean> {
    // LIMIT 1: the answer is only whether a row exists, so one row is enough to carry.
    const rows = await this.select('SELECT * FROM categories WHERE playlist_id = ? AND type = ? LIMIT 1', [playlistId, type]);
    return rows.length > 0;
  }

  /** The account's categories of the kind, in SQL id order. */
  getXtreamCategories(playlistId: string, type: CategoryType): Promise<XtreamCategoryRow[]> {
    return this.select<XtreamCategoryRow>('SELECT * FROM categories WHERE playlist_id = ? AND type = ? ORDER BY id', [playlistId, type]);
  }

  /** Inserts a category list, one statement per entry, in one transaction: the list is stored whole or not at all. */
  saveXtreamCategories(playlistId: string, categories: readonly XtreamCategory[], type: CategoryType): Promise<void> {
    return this.transaction((tx) => executeEach(tx, CATEGORY_INSERT, categoryValues(playlistId, categories, type)));
  }

  /** Whether SQL holds at least one content row of the kind in a category of the account. */
  async hasXtreamContent(playlistId: string, type: ContentType): Promise<boolean> {
    const rows = await this.select(
      'SELECT content.* FROM content INNER JOIN categories ON content.category_id = categories.id WHERE categories.playlist_id = ? AND content.type = ? ORDER BY content.added LIMIT 1',
      [playlistId, type],
    );
    return rows.length > 0;
  }

  /** The account's content rows of the kind, newest `added` text first. */
  getXtreamContent(playlistId: string, type: ContentType): Promise<XtreamContentRow[]> {
    return this.selectMany<XtreamContentRow>(
      `SELECT ${CONTENT_COLUMNS} FROM content INNER JOIN categories ON content.category_id = categories.id WHERE categories.playlist_id = ? AND content.type = ? ORDER BY content.added DESC`,
      [playlistId, type],
    );
  }

  /**
   * Stores a stream or series list in one transaction (a failing group takes the whole list
   * back, so a list is whole or absent); resolves with the number of rows inserted.
   */
  saveXtreamContent(
    playlistId: string,
    streams: readonly (XtreamStream | XtreamSeriesEntry)[],
    type: ContentType,
    onProgress?: (count: number) => void,
  ): Promise<number> {
    return this.transaction(async (tx) => {
      const categories = await tx.select<{ id: number; xtream_id: number }>(CATEGORY_MAP_SELECT, [playlistId, CATEGORY_TYPE_OF[type]]);
      return this.executeBulkInsert(tx, this.prepareBulkInsertData(streams, type, buildCategoryMap(categories)), onProgress);
    });
  }

  /**
   * Stores a stream or series list from the fetched body the host holds (request id `rid`, read and let
   * go of by this call) with the rows prepareBulkInsertData would give, the host staging each entry and
   * one statement storing them all, in one transaction: the list is whole or absent, and it never comes
   * to the page. A body that is not JSON fails as a parse would.
   */
  async storeXtreamContentBody(playlistId: string, rid: number, type: ContentType): Promise<StoredBody> {
    const outcome = await this.transaction(async (tx) => {
      await tx.execute(CATEGORY_KEYS_FILL, [playlistId, CATEGORY_TYPE_OF[type]]);
      const [{ top }] = await tx.select<{ top: number }>(CONTENT_TOP_ID_SELECT);
      const staged = await timed(`import ${type} entries staged`, async () => (await tx.execute(entryStage(type), [], { body: rid, each: true })) as SqlEachResult);
      if (staged.shape !== 'array') return { staged, stored: 0 };
      const { rowsAffected: stored } = await timed(`import ${type} rows stored`, () => tx.execute(contentFromEntries(type), [type]));
      await tx.execute(ENTRIES_CLEAR);
      if (stored > 0) await timed(`import ${type} titles indexed`, () => tx.execute(INDEX_ROWS_AFTER, [top]));
      return { staged, stored };
    });
    const { staged } = outcome;
    if (staged.shape === 'invalid') {
      const [page] = staged.rid === undefined ? [] : await this.select<{ html: number }>(BODY_HTML_SELECT, [], { body: staged.rid });
      throw new Error(page?.html ? HTML_INSTEAD_OF_JSON : 'Failed to parse API response as JSON');
    }
    return staged.shape === 'array' ? { length: staged.elements, stored: outcome.stored } : { length: null, stored: 0 };
  }

  /** The seven values of every entry whose category is known, in entry order. */
  prepareBulkInsertData(streams: readonly (XtreamStream | XtreamSeriesEntry)[], type: ContentType, categoryMap: CategoryMap): ContentValues[] {
    return prepareBulkInsertData(streams, type, categoryMap);
  }

  /** Inserts the rows 100 to a statement on `db`; throws when a group fails. */
  executeBulkInsert(db: SqlRunner, data: readonly ContentValues[], onProgress?: (count: number) => void): Promise<number> {
    return executeBulkInsert(db, data, onProgress);
  }

  /** Titles of the account containing the term (every letter in either case), at most 50. */
  searchXtreamContent(playlistId: string, searchTerm: string, types: readonly string[], signal?: AbortSignal): Promise<XtreamContentRow[]> {
    const options = { signal };
    if (!indexedTerm(searchTerm)) {
      return this.select<XtreamContentRow>(
        `SELECT content.* FROM content INNER JOIN categories ON content.category_id = categories.id WHERE content.title LIKE ? AND categories.playlist_id = ? AND content.type IN (${placeholders(types.length)}) LIMIT 50`,
        [`%${searchTerm}%`, playlistId, ...types],
        options,
      );
    }
    // The order the scan by category gave before the index: category, then row.
    return this.select<XtreamContentRow>(
      `SELECT content.* FROM content_search INNER JOIN content ON content.id = content_search.rowid INNER JOIN categories ON content.category_id = categories.id WHERE content_search MATCH ? AND categories.playlist_id = ? AND content.type IN (${placeholders(types.length)}) ORDER BY content.category_id, content.id LIMIT 50`,
      [searchPhrase(searchTerm), playlistId, ...types],
      options,
    );
  }

  /** Titles of every account containing the term, ordered by title, at most 50. */
  globalSearchContent(searchTerm: string, types: readonly string[], signal?: AbortSignal): Promise<XtreamContentRow[]> {
    const options = { signal };
    const columns = `${CONTENT_COLUMNS}, categories.playlist_id, playlists.name AS playlist_name`;
    const joins = 'INNER JOIN categories ON content.category_id = categories.id INNER JOIN playlists ON categories.playlist_id = playlists.id';
    // Equal titles keep the order of the type index: type, then row.
    const order = 'ORDER BY content.title, content.type, content.id LIMIT 50';
    if (!indexedTerm(searchTerm)) {
      // Walks the titles in order and stops at the 50th hit ("+" keeps the type index out of it).
      return this.select<XtreamContentRow>(
        `SELECT ${columns} FROM content ${joins} WHERE +content.type IN (${placeholders(types.length)}) AND LOWER(content.title) LIKE LOWER(?) ${order}`,
        [...types, `%${searchTerm}%`],
        options,
      );
    }
    // The 50 are picked from the title rows alone and only they are joined: a common term hits most
    // of the library, and joining every hit before sorting was most of the time. The joins drop no
    // row here, since the foreign keys keep every title's category and account. A type filter that
    // admits every type the table allows is left out, as it would only cost a test per hit.
    const everyType = CONTENT_TYPES.every((type) => types.includes(type));
    const typeFilter = everyType ? '' : ` AND content.type IN (${placeholders(types.length)})`;
    return this.select<XtreamContentRow>(
      `SELECT ${columns} FROM (SELECT content.id AS hit FROM content_search INNER JOIN content ON content.id = content_search.rowid WHERE content_search MATCH ?${typeFilter} ${order}) INNER JOIN content ON content.id = hit ${joins} ${order}`,
      [searchPhrase(searchTerm), ...(everyType ? [] : types)],
      options,
    );
  }

  /** The last 100 titles viewed in any account, newest first. */
  async getGlobalRecentlyViewed(): Promise<XtreamContentRow[]> {
    try {
      return await this.select<XtreamContentRow>(
        `SELECT ${CONTENT_COLUMNS}, categories.playlist_id, playlists.name AS playlist_name, recently_viewed.viewed_at FROM recently_viewed INNER JOIN content ON recently_viewed.content_id = content.id INNER JOIN categories ON content.category_id = categories.id INNER JOIN playlists ON categories.playlist_id = playlists.id ORDER BY recently_viewed.viewed_at DESC LIMIT 100`,
      );
    } catch (error) {
      console.error('Error loading recently viewed items:', errorText(error));
      throw error;
    }
  }

  /** Deletes the history entry of a content row in its own account (the global list's removal). */
  async removeRecentlyViewedContent(contentId: number, playlistId: string): Promise<void> {
    await this.execute('DELETE FROM recently_viewed WHERE content_id = ? AND playlist_id = ?', [contentId, playlistId]);
  }

  async clearGlobalRecentlyViewed(): Promise<void> {
    try {
      await this.execute('DELETE FROM recently_viewed');
    } catch (error) {
      console.error('Error clearing recently viewed items:', errorText(error));
      throw error;
    }
  }

  /** The account's live channel with this provider id, or null. */
  async getLiveChannel(playlistId: string, xtreamId: string | number): Promise<XtreamContentRow | null> {
    const rows = await this.select<XtreamContentRow>(
      "SELECT content.* FROM content INNER JOIN categories ON content.category_id = categories.id WHERE categories.playlist_id = ? AND content.xtream_id = ? AND content.type = 'live'",
      [playlistId, xtreamId],
    );
    return rows[0] ?? null;
  }

  /** Renames the account's row; false when the statement failed. */
  async updateXtreamPlaylist(playlist: { id: string; name: string }): Promise<boolean> {
    try {
      await this.execute('UPDATE playlists SET name = ? WHERE id = ?', [playlist.name, playlist.id]);
      return true;
    } catch (error) {
      console.error('Error updating playlist:', errorText(error));
      return false;
    }
  }

  /** Replaces the account's library in one transaction; rolls back and rejects when a step fails. */
  refreshXtreamData(
    playlistId: string,
    categoriesData: XtreamListsByKind,
    contentData: XtreamListsByKind,
    onProgress?: (count: number) => void,
  ): Promise<void> {
    return this.transaction((tx) => refreshLibrary(tx, playlistId, categoriesData, contentData, onProgress));
  }

  // Rows of the downloads table. Downloads are matched by title and type alone; the table has no other key.

  /** Inserts a running download's row; resolves with its row id. */
  async saveDownload(data: NewDownloadRow): Promise<number> {
    const result = await this.execute(
      'INSERT INTO downloads (download_id, playlist_id, content_title, content_type, poster_url, status, progress, downloaded_bytes) ' +
        'VALUES (?, ?, ?, ?, ?, ?, ?, ?)',
      [data.download_id, data.playlist_id ?? null, data.content_title, data.content_type, data.poster_url ?? null, 'downloading', 0, 0],
    );
    return result.lastInsertId;
  }

  /** Every row with its playlist's name, newest first. */
  getDownloads(): Promise<DownloadRow[]> {
    return this.select<DownloadRow>(
      'SELECT d.*, p.name AS playlist_name FROM downloads d LEFT JOIN playlists p ON d.playlist_id = p.id ORDER BY d.created_at DESC, d.id DESC',
    );
  }

  /** The row of one download id, or null. */
  async getDownloadByDownloadId(downloadId: string): Promise<DownloadRow | null> {
    const rows = await this.select<DownloadRow>('SELECT * FROM downloads WHERE download_id = ?', [downloadId]);
    return rows[0] ?? null;
  }

  /** Titles of the completed episode rows, each once. */
  async getCompletedEpisodeDownloadTitles(): Promise<Set<string>> {
    const rows = await this.select<{ content_title: string }>(
      "SELECT content_title FROM downloads WHERE content_type = 'episode' AND status = 'completed'",
    );
    return new Set(rows.map((row) => row.content_title));
  }

  /** The newest completed row of that title and type, or null. */
  async getCompletedDownloadByTitle(title: string, contentType: DownloadContentType): Promise<DownloadRow | null> {
    const rows = await this.select<DownloadRow>(
      "SELECT * FROM downloads WHERE content_title = ? AND content_type = ? AND status = 'completed' ORDER BY created_at DESC, id DESC LIMIT 1",
      [title, contentType],
    );
    return rows[0] ?? null;
  }

  /** Sets the status; every value left out keeps the stored one. */
  async updateDownloadStatus(id: number, status: DownloadStatus, values: DownloadRowUpdate = {}): Promise<void> {
    await this.execute(
      'UPDATE downloads SET status = ?, file_path = COALESCE(?, file_path), progress = COALESCE(?, progress), ' +
        'downloaded_bytes = COALESCE(?, downloaded_bytes), total_bytes = COALESCE(?, total_bytes), ' +
        "error_message = COALESCE(?, error_message), updated_at = datetime('now') WHERE id = ?",
      [
        status,
        values.filePath ?? null,
        values.progress ?? null,
        values.downloadedBytes ?? null,
        values.totalBytes ?? null,
        values.errorMessage ?? null,
        id,
      ],
    );
  }

  /**
   * Takes a row up as running again (a new run of the interface may have marked it failed), unless
   * the host has meanwhile completed it: the host writes that itself, and it may land between the
   * page's read of the row and this write.
   */
  async markDownloadRunning(id: number): Promise<void> {
    await this.execute(
      "UPDATE downloads SET status = 'downloading', updated_at = datetime('now') WHERE id = ? AND status <> 'completed'",
      [id],
    );
  }

  async deleteDownload(id: number): Promise<void> {
    await this.execute('DELETE FROM downloads WHERE id = ?', [id]);
  }

  /** Removes the failed rows of a title and type, before it is started again. */
  async deleteFailedDownloads(title: string, contentType: DownloadContentType): Promise<void> {
    await this.execute("DELETE FROM downloads WHERE content_title = ? AND content_type = ? AND status = 'failed'", [
      title,
      contentType,
    ]);
  }

  /**
   * Rows an earlier run of the interface left unfinished become failed. A row whose file the host
   * noted is the host's: it may still be running after a reload, and the host writes how it ends
   * (a program that stopped meanwhile marks it at its next start).
   */
  async cleanupIncompleteDownloads(): Promise<void> {
    await this.execute(
      "UPDATE downloads SET status = 'failed', updated_at = datetime('now') WHERE status IN ('pending', 'downloading') AND file_path IS NULL",
    );
  }

  // Watch positions and watched marks. "current_time" is also an SQL keyword for the time of day,
  // so the column is quoted wherever it is named. Episode rows are keyed by EPISODE_KEY.

  async getEpisodeProgress(playlistId: string, seriesId: number, season: string, episodeNum: string | number): Promise<ProgressRow | null> {
    const rows = await this.select<ProgressRow>(`SELECT * FROM episode_progress WHERE ${EPISODE_KEY}`, episodeKey(playlistId, seriesId, season, episodeNum));
    return rows[0] ?? null;
  }

  async saveEpisodeProgress(
    playlistId: string,
    seriesId: number,
    season: string,
    episodeNum: string | number,
    currentTime: number,
    duration: number,
  ): Promise<void> {
    await this.execute(
      'INSERT OR REPLACE INTO episode_progress (playlist_id, series_id, season, episode_num, "current_time", duration, last_updated) ' +
        "VALUES (?, ?, ?, ?, ?, ?, datetime('now'))",
      [playlistId, seriesId, season, episodeNum, currentTime, duration],
    );
  }

  async deleteEpisodeProgress(playlistId: string, seriesId: number, season: string, episodeNum: string | number): Promise<void> {
    await this.execute(`DELETE FROM episode_progress WHERE ${EPISODE_KEY}`, episodeKey(playlistId, seriesId, season, episodeNum));
  }

  async markEpisodeAsWatched(playlistId: string, seriesId: number, season: string, episodeNum: string | number): Promise<void> {
    await this.execute(
      'INSERT OR REPLACE INTO watched_episodes (playlist_id, series_id, season, episode_num) VALUES (?, ?, ?, ?)',
      episodeKey(playlistId, seriesId, season, episodeNum),
    );
  }

  async unmarkEpisodeAsWatched(playlistId: string, seriesId: number, season: string, episodeNum: string | number): Promise<void> {
    await this.execute(`DELETE FROM watched_episodes WHERE ${EPISODE_KEY}`, episodeKey(playlistId, seriesId, season, episodeNum));
  }

  async isEpisodeWatched(playlistId: string, seriesId: number, season: string, episodeNum: string | number): Promise<boolean> {
    const rows = await this.select<WatchedEpisodeRow>(`SELECT * FROM watched_episodes WHERE ${EPISODE_KEY}`, episodeKey(playlistId, seriesId, season, episodeNum));
    return rows.length > 0;
  }

  /** Every mark of one series in one playlist, in no particular order. */
  getWatchedEpisodesForSeries(playlistId: string, seriesId: number): Promise<WatchedEpisodeRow[]> {
    return this.select<WatchedEpisodeRow>('SELECT * FROM watched_episodes WHERE playlist_id = ? AND series_id = ?', [playlistId, seriesId]);
  }

  /** Changes a stored position; creates no row when there is none. */
  async updateEpisodeProgress(
    playlistId: string,
    seriesId: number,
    season: string,
    episodeNum: string | number,
    currentTime: number,
    duration: number,
  ): Promise<void> {
    await this.execute(
      `UPDATE episode_progress SET "current_time" = ?, duration = ?, last_updated = datetime('now') WHERE ${EPISODE_KEY}`,
      [currentTime, duration, ...episodeKey(playlistId, seriesId, season, episodeNum)],
    );
  }

  /** Every position of one series, by season text, then episode number. */
  getAllEpisodeProgressForSeries(playlistId: string, seriesId: number): Promise<ProgressRow[]> {
    return this.select<ProgressRow>('SELECT * FROM episode_progress WHERE playlist_id = ? AND series_id = ? ORDER BY season, episode_num', [
      playlistId,
      seriesId,
    ]);
  }

  async getMovieProgress(playlistId: string, movieId: number): Promise<ProgressRow | null> {
    const rows = await this.select<ProgressRow>('SELECT * FROM movie_progress WHERE playlist_id = ? AND movie_id = ?', [playlistId, movieId]);
    return rows[0] ?? null;
  }

  async saveMovieProgress(playlistId: string, movieId: number, currentTime: number, duration: number): Promise<void> {
    await this.execute(
      'INSERT OR REPLACE INTO movie_progress (playlist_id, movie_id, "current_time", duration, last_updated) ' +
        "VALUES (?, ?, ?, ?, datetime('now'))",
      [playlistId, movieId, currentTime, duration],
    );
  }

  async deleteMovieProgress(playlistId: string, movieId: number): Promise<void> {
    await this.execute('DELETE FROM movie_progress WHERE playlist_id = ? AND movie_id = ?', [playlistId, movieId]);
  }

  /** Changes a stored film position; creates no row when there is none. */
  async updateMovieProgress(playlistId: string, movieId: number, currentTime: number, duration: number): Promise<void> {
    await this.execute(
      'UPDATE movie_progress SET "current_time" = ?, duration = ?, last_updated = datetime(\'now\') WHERE playlist_id = ? AND movie_id = ?',
      [currentTime, duration, playlistId, movieId],
    );
  }

  /** Every film position of one playlist, the most recently saved first. */
  getAllMovieProgressForPlaylist(playlistId: string): Promise<ProgressRow[]> {
    return this.select<ProgressRow>('SELECT * FROM movie_progress WHERE playlist_id = ? ORDER BY last_updated DESC', [playlistId]);
  }

  private exclusive<T>(work: () => Promise<T>, signal?: AbortSignal): Promise<T> {
    // An abandoned caller's turn passes without running, so the queue keeps its order.
    const start = () => (signal?.aborted ? Promise.reject(SELECT_ABANDONED) : work());
    const run = this.queue.then(start, start);
    this.queue = run.catch(() => undefined);
    return signal ? abandonedOnAbort(run, signal) : run;
  }

  private async rollback(db: string): Promise<void> {
    for (let attempt = 1; attempt <= ROLLBACK_ATTEMPTS; attempt++) {
      try {
        await this.sql.execute(db, 'ROLLBACK', []);
        return;
      } catch (error) {
        // SQLite may have ended the transaction itself (a failed COMMIT, for one): nothing left to undo.
        if (/no transaction is active/i.test(errorText(error))) return;
        console.error('ROLLBACK failed:', errorText(error));
      }
    }
    // Still inside a transaction as far as we know: drop the handle so the next call attaches again.
    this.connection = null;
  }
}
