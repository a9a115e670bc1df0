// Real SQLite (sql.js) carrying the host's own migration texts, behind the SqlClient shape.

import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Database } from 'sql.js';
import initSqlJs from 'sql.js/dist/sql-asm.js';
import { expect } from 'vitest';

import type { SqlClient } from '../database.service';
import type { SqlEachResult, SqlExecuteResult, SqlValue } from '../host-client';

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
  /** Keeps a body as the host keeps a fetched one, to be read once as `$body`; its request id. */
  holdBody(text: string): number;
  /** Ids of the bodies still held. */
  heldBodies(): number[];
  /** The title index learns the rows a seed wrote into `content` by hand, as the program's own inserts do. */
  indexTitles(): void;
  /** Calls sent and not yet answered. */
  pending(): number;
}

/** Placeholders of one statement in order, outside quoted text: `?` takes the next value, `$body` the call's body. */
function placeholders(sql: string): ('?' | '$body')[] {
  return [...sql.replace(/'(?:[^']|'')*'/g, '').matchAll(/\?|\$body\b/g)].map((match) => match[0] as '?' | '$body');
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
/** Rows in one piece of a line answer: small, so a few hundred rows already take several pieces. */
const LINES_PER_PIECE = 500;

/**
 * sql.js is built without FTS5: a plain table of the same name takes the index's statements (a
 * row's title, the 'delete' command with the title it holds, 'rebuild', 'integrity-check'), with MATCH
 * answered by a function on the one quoted phrase the searches send (letter case folded). A
 * 'delete' naming a title the index does not hold fails, as it would leave the real index out
 * of step. The real index is tested on the system SQLite (system-sqlite.ts).
 */
function standInTitleIndex(db: Database) {
  db.create_function('match', (phrase: string, title: string) => {
    const term = phrase.slice(1, -1).replaceAll('""', '"').toLowerCase();
    return String(title).toLowerCase().includes(term) ? 1 : 0;
  });
  db.exec(`
    CREATE TABLE content_search (content_search TEXT, title TEXT);
    CREATE TRIGGER stand_in_title AFTER INSERT ON content_search WHEN new.content_search IS NULL BEGIN
      UPDATE content_search SET content_search = new.title WHERE rowid = new.rowid;
    END;
    CREATE TRIGGER stand_in_delete BEFORE INSERT ON content_search WHEN new.content_search = 'delete' BEGIN
      SELECT RAISE(ABORT, 'the index does not hold this title')
        WHERE NOT EXISTS (SELECT 1 FROM content_search WHERE rowid = new.rowid AND title = new.title);
      DELETE FROM content_search WHERE rowid = new.rowid;
      SELECT RAISE(IGNORE);
    END;
    CREATE TRIGGER stand_in_rebuild BEFORE INSERT ON content_search WHEN new.content_search = 'rebuild' BEGIN
      DELETE FROM content_search;
      INSERT INTO content_search (rowid, title) SELECT id, title FROM content;
      SELECT RAISE(IGNORE);
    END;
    CREATE TRIGGER stand_in_check BEFORE INSERT ON content_search WHEN new.content_search = 'integrity-check' BEGIN
      SELECT RAISE(ABORT, 'the index is out of step with content')
        WHERE (SELECT count(*) FROM content_search) != (SELECT count(*) FROM content)
           OR EXISTS (SELECT 1 FROM content WHERE NOT EXISTS (SELECT 1 FROM content_search s WHERE s.rowid = content.id AND s.title = content.title));
      SELECT RAISE(IGNORE);
    END;`);
}

/**
 * The databases made so far and the test each belongs to. The test runner keeps one sql.js heap for
 * every file a worker runs, so the databases of earlier tests are closed as a later test makes its
 * own: left open, they fill the heap and a later file fails with "Aborted(OOM)".
 */
const made: { db: Database; test: string; closed: boolean }[] = [];
const currentTest = () => `${expect.getState().testPath ?? ''} ${expect.getState().currentTestName ?? ''}`;

function closeEarlierTests(test: string) {
  for (const entry of made.splice(0)) {
    if (entry.test === test) made.push(entry);
    else {
      entry.closed = true;
      entry.db.close();
    }
  }
}

export async function createSqliteFixture(): Promise<SqliteFixture> {
  const SQL = await initSqlJs();
  const test = currentTest();
  closeEarlierTests(test);
  const db = new SQL.Database();
  const entry = { db, test, closed: false };
  made.push(entry);
  db.run('PRAGMA foreign_keys = ON');
  for (const migration of hostMigrations()) {
    try {
      db.exec(migration.sql);
    } catch (error) {
      if (!/no such module: fts5/.test(String(error))) throw error;
      standInTitleIndex(db);
    }
  }
  const log: string[] = [];
  const failures: { pattern: RegExp; text: string }[] = [];
  const bodies = new Map<number, string>();
  let nextRid = 1;
  const hold = (text: string) => {
    const rid = nextRid++;
    bodies.set(rid, text);
    return rid;
  };
  const takeBody = (rid: number | undefined): string | undefined => {
    if (rid === undefined) return undefined;
    const body = bodies.get(rid);
    if (body === undefined) throw `resource id ${rid} is invalid`;
    bodies.delete(rid);
    return body;
  };
  // Like the host: every statement of the text in order, each taking its values in turn and the
  // call's body for $body (bound as plain placeholders here); rows of every statement when collecting.
  const runAll = (query: string, values: SqlValue[], body: string | undefined, collect: boolean) => {
    const rows: Record<string, unknown>[] = [];
    let rowsAffected = 0;
    let used = 0;
    for (const prepared of db.iterateStatements(query)) {
      const sql = prepared.getSQL();
      prepared.free();
      const names = placeholders(sql);
      if (names.includes('$body') && body === undefined) throw 'the statement reads $body but the call names no body';
      const statement = db.prepare(sql.replace(/\$body\b/g, '?'));
      try {
        const bound = names.map((name) => (name === '$body' ? body! : values[used++]));
        if (bound.length > 0) statement.bind(bind(bound));
        while (statement.step()) if (collect) rows.push(statement.getAsObject());
        rowsAffected += db.getRowsModified();
      } finally {
        statement.free();
      }
    }
    return { rows, rowsAffected };
  };
  // Like the host's execute for each element: one statement, run for every object of the list in one
  // transaction (a failure rolls it back, the caller's own included), `$member` bound to its member
  // (absent or null: NULL, booleans 1/0, objects and arrays as JSON text), `?` to the values in order.
  const runEach = (query: string, values: SqlValue[], body: string): SqlEachResult => {
    let list: unknown;
    try {
      list = JSON.parse(body);
    } catch {
      return { rowsAffected: 0, lastInsertId: 0, shape: 'invalid', elements: 0, rid: hold(body) };
    }
    if (!Array.isArray(list)) {
      const shape = list === null ? 'null' : (typeof list as SqlEachResult['shape']);
      return { rowsAffected: 0, lastInsertId: 0, shape, elements: 0 };
    }
    if ([...db.iterateStatements(query)].map((prepared) => prepared.free()).length !== 1) throw 'a statement run for each element must be one statement';
    let positional = 0;
    const sql = query.replace(/'(?:[^']|'')*'|\?/g, (match) => (match === '?' ? `$__p${++positional}` : match));
    const members = [...new Set([...sql.replace(/'(?:[^']|'')*'/g, '').matchAll(/\$(\w+)/g)].map((match) => match[1]).filter((name) => !name.startsWith('__p')))];
    const member = (value: unknown): SqlValue =>
      value === undefined || value === null ? null : typeof value === 'boolean' ? Number(value) : typeof value === 'object' ? JSON.stringify(value) : (value as SqlValue);
    let rowsAffected = 0;
    let own = true;
    try {
      db.run('BEGIN'); // refused inside the caller's transaction
    } catch {
      own = false;
    }
    const statement = db.prepare(sql);
    try {
      for (const element of list) {
        if (!element || typeof element !== 'object' || Array.isArray(element)) continue;
        const bound: Record<string, SqlValue> = {};
        values.forEach((value, index) => (bound[`$__p${index + 1}`] = value));
        for (const name of members) bound[`$${name}`] = member((element as Record<string, unknown>)[name]);
        statement.bind(bound as never);
        while (statement.step());
        rowsAffected += db.getRowsModified();
        statement.reset();
      }
    } catch (error) {
      db.run('ROLLBACK');
      throw error;
    } finally {
      statement.free();
    }
    if (own) db.run('COMMIT');
    return { rowsAffected, lastInsertId: 0, shape: 'array', elements: list.length };
  };
  const bind = (values: SqlValue[]) => values.map((value) => (typeof value === 'boolean' ? Number(value) : value));
  const check = (query: string) => {
    log.push(query);
    const index = failures.findIndex((failure) => failure.pattern.test(query));
    if (index >= 0) throw failures.splice(index, 1)[0].text;
  };
  let pending = 0;
  const counted =
    <A extends unknown[], R>(call: (...args: A) => Promise<R>) =>
    (...args: A): Promise<R> => {
      // A statement an earlier test left behind gets no answer once its database is closed.
      if (entry.closed) return new Promise<R>(() => undefined);
      pending++;
      return call(...args).finally(() => pending--);
    };
  const client: SqlClient = {
    load: async (address) => {
      await tick();
      if (entry.closed) await new Promise(() => undefined);
      return address;
    },
    execute: async (_db, query, values, options = {}): Promise<SqlExecuteResult> => {
      // A tick per statement, like the host channel, so callers can interleave.
      await tick();
      if (entry.closed) await new Promise(() => undefined);
      check(query);
      let rowsAffected = 0;
      try {
        if (options.each) return { ...runEach(query, values, takeBody(options.body) ?? ''), lastInsertId: 0 };
        rowsAffected = runAll(query, values, takeBody(options.body), false).rowsAffected;
      } catch (error) {
        throw error instanceof Error ? error.message : String(error);
      }
      const lastInsertId = Number(db.exec('SELECT last_insert_rowid()')[0].values[0][0]);
      return { rowsAffected, lastInsertId };
    },
    select: async <R>(_db: string, query: string, values: SqlValue[], options: { body?: number } = {}): Promise<R[]> => {
      await tick();
      if (entry.closed) await new Promise(() => undefined);
      check(query);
      try {
        return runAll(query, values, takeBody(options.body), true).rows as R[];
      } catch (error) {
        throw error instanceof Error ? error.message : String(error);
      }
    },
    // Pieces of whole lines, as the host hands them out (it cuts at about a megabyte).
    selectLines: async function* (address, query, values) {
      const rows = await client.select(address, query, values);
      for (let start = 0; start < rows.length; start += LINES_PER_PIECE) {
        yield new TextEncoder().encode(rows.slice(start, start + LINES_PER_PIECE).map((row) => `${JSON.stringify(row)}\n`).join(''));
      }
    },
  };
  for (const name of ['load', 'execute', 'select'] as const) client[name] = counted(client[name] as never) as never;
  return {
    db,
    client,
    log,
    pending: () => pending,
    failNext: (pattern, text = 'injected failure') => failures.push({ pattern, text }),
    holdBody: hold,
    heldBodies: () => [...bodies.keys()],
    indexTitles: () => db.run('INSERT INTO content_search(rowid, title) SELECT id, title FROM content WHERE id NOT IN (SELECT rowid FROM content_search)'),
  };
}
