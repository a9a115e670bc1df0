// The interface's one gateway to the host's SQL database, with an exclusive transaction helper.

import { Injectable, InjectionToken, inject } from '@angular/core';

import type { Playlist } from '../../../shared/playlist.interface';
import { HostClient, SQL_DATABASE, SqlExecuteResult, SqlValue } from './host-client';

/** The three calls of the host's SQL service that this service needs. */
export interface SqlClient {
  load(db: string): Promise<string>;
  execute(db: string, query: string, values: SqlValue[]): Promise<SqlExecuteResult>;
  select<R = Record<string, unknown>>(db: string, query: string, values: SqlValue[]): Promise<R[]>;
}

export const SQL_CLIENT = new InjectionToken<SqlClient>('SQL_CLIENT', {
  providedIn: 'root',
  factory: () => inject(HostClient).sql,
});

/** Statements run inside `transaction()`; they bypass the exclusive section they are in. */
export interface SqlTransaction {
  execute(query: string, values?: SqlValue[]): Promise<SqlExecuteResult>;
  select<R = Record<string, unknown>>(query: string, values?: SqlValue[]): Promise<R[]>;
}

export const BATCH_SIZE = 20;
const ROLLBACK_ATTEMPTS = 3;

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

/** "?, ?, ?" for `count` values. */
export function placeholders(count: number): string {
  return Array.from({ length: count }, () => '?').join(', ');
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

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

  /** One query; waits while a transaction of another caller is open. */
  select<R = Record<string, unknown>>(query: string, values: SqlValue[] = []): Promise<R[]> {
    return this.exclusive(async () => this.sql.select<R>(await this.getConnection(), query, values));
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
        execute: (query, values = []) => this.sql.execute(db, query, values),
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

  /** Inserts the SQL row of an Xtream Codes playlist. */
  async createPlaylist(playlist: Playlist): Promise<void> {
    await this.execute(
      'INSERT INTO playlists (id, name, serverUrl, username, password, type) VALUES (?, ?, ?, ?, ?, ?)',
      [playlist._id, playlist.title ?? null, playlist.serverUrl ?? null, playlist.username ?? null, playlist.password ?? null, 'xtream'],
    );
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
        for (let start = 0; start < ids.length; start += BATCH_SIZE) {
          const batch = ids.slice(start, start + BATCH_SIZE);
          await tx.execute(`DELETE FROM content WHERE category_id IN (${batch.map(() => '?').join(',')})`, batch);
        }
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

  private exclusive<T>(work: () => Promise<T>): Promise<T> {
    const run = this.queue.then(work, work);
    this.queue = run.catch(() => undefined);
    return run;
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
