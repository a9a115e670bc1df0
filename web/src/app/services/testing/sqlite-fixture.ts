// Real SQLite (sql.js) carrying the host's own migration texts, behind the SqlClient shape.

import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Database } from 'sql.js';
import initSqlJs from 'sql.js/dist/sql-asm.js';

import type { SqlClient } from '../database.service';
import type { SqlExecuteResult, SqlValue } from '../host-client';

const MIGRATIONS_CPP = resolve(process.cwd(), '../host/src/app/migrations.cpp');

/** The migration SQL texts in version order, decoded from the host's C++ string literals. */
export function hostMigrations(): { version: number; sql: string }[] {
  const source = readFileSync(MIGRATIONS_CPP, 'utf8');
  const texts = new Map<string, string>();
  for (const match of source.matchAll(/constexpr const char\* (\w+_SQL) =([\s\S]*?);\n/g)) {
    const pieces = [...match[2].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((piece) => JSON.parse(`"${piece[1]}"`) as string);
    texts.set(match[1], pieces.join(''));
  }
  const list = [...source.matchAll(/\{(\d+), "[^"]*", (\w+_SQL)\}/g)].map((entry) => ({
    version: Number(entry[1]),
    sql: texts.get(entry[2]) ?? '',
  }));
  if (list.length === 0 || list.some((entry) => !entry.sql)) throw new Error('could not read host migrations');
  return list;
}

export interface SqliteFixture {
  db: Database;
  client: SqlClient;
  /** Every statement sent, in arrival order. */
  log: string[];
  /** Makes the next statement matching `pattern` fail with `text`. */
  failNext(pattern: RegExp, text?: string): void;
}

/** Placeholders of one statement, outside quoted text. */
function placeholderCount(sql: string): number {
  return sql.replace(/'(?:[^']|'')*'/g, '').split('?').length - 1;
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

export async function createSqliteFixture(): Promise<SqliteFixture> {
  const SQL = await initSqlJs();
  const db = new SQL.Database();
  db.run('PRAGMA foreign_keys = ON');
  for (const migration of hostMigrations()) db.exec(migration.sql);
  const log: string[] = [];
  const failures: { pattern: RegExp; text: string }[] = [];
  const bind = (values: SqlValue[]) => values.map((value) => (typeof value === 'boolean' ? Number(value) : value));
  const check = (query: string) => {
    log.push(query);
    const index = failures.findIndex((failure) => failure.pattern.test(query));
    if (index >= 0) throw failures.splice(index, 1)[0].text;
  };
  const client: SqlClient = {
    load: async (address) => {
      await tick();
      return address;
    },
    execute: async (_db, query, values): Promise<SqlExecuteResult> => {
      // A tick per statement, like the host channel, so callers can interleave.
      await tick();
      check(query);
      let rowsAffected = 0;
      try {
        // Like the host: every statement of the text in order, taking its values in turn.
        let used = 0;
        for (const statement of db.iterateStatements(query)) {
          try {
            const wanted = placeholderCount(statement.getSQL());
            if (wanted > 0) statement.bind(bind(values.slice(used, used + wanted)));
            used += wanted;
            while (statement.step()) {
              // rows of an executed statement are not returned
            }
            rowsAffected += db.getRowsModified();
          } finally {
            statement.free();
          }
        }
      } catch (error) {
        throw error instanceof Error ? error.message : String(error);
      }
      const lastInsertId = Number(db.exec('SELECT last_insert_rowid()')[0].values[0][0]);
      return { rowsAffected, lastInsertId };
    },
    select: async <R>(_db: string, query: string, values: SqlValue[]): Promise<R[]> => {
      await tick();
      check(query);
      const statement = db.prepare(query);
      try {
        statement.bind(bind(values));
        const rows: R[] = [];
        while (statement.step()) rows.push(statement.getAsObject() as R);
        return rows;
      } catch (error) {
        throw error instanceof Error ? error.message : String(error);
      } finally {
        statement.free();
      }
    },
  };
  return { db, client, log, failNext: (pattern, text = 'injected failure') => failures.push({ pattern, text }) };
}
