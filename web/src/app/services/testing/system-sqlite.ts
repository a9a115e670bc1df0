// The system's SQLite library (the one the host links) behind the SqlClient shape, through Python's
// sqlite3 module in a child process. sql.js is built without FTS5, so statements on the title index
// are tested here, on the host's own migration texts.

import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { createInterface } from 'node:readline';

import type { SqlClient } from '../database.service';
import type { SqlExecuteResult, SqlValue } from '../host-client';
import { hostMigrations } from './sqlite-fixture';

const SERVER = String.raw`
import json, re, sqlite3, sys
db = sqlite3.connect(':memory:', isolation_level=None)
db.execute('PRAGMA foreign_keys = ON')
# As the host's connection: a schema may not make statements write a virtual table.
db.execute('PRAGMA trusted_schema = OFF')
db.row_factory = sqlite3.Row
for line in sys.stdin:
    call = json.loads(line)
    try:
        if call['op'] == 'script':
            db.executescript(call['sql'])
            out = {'ok': True}
        else:
            # Like the host: every statement of the text in order, taking its values in turn.
            before, values, rows, text, last = db.total_changes, call['values'], [], '', 0
            for piece in call['sql'].split(';'):
                text += piece + ';'
                if not sqlite3.complete_statement(text):
                    continue
                holes = re.sub(r"'(?:[^']|'')*'", '', text).count('?')
                if text.strip(' ;\n'):
                    cursor = db.execute(text, values[:holes])
                    rows = [dict(row) for row in cursor.fetchall()]
                    last = cursor.lastrowid or last
                values, text = values[holes:], ''
            out = {'ok': True, 'rows': rows, 'rowsAffected': db.total_changes - before, 'lastInsertId': last}
    except Exception as error:
        out = {'ok': False, 'error': str(error)}
    sys.stdout.write(json.dumps(out) + '\n')
    sys.stdout.flush()
`;

interface Answer {
  ok: boolean;
  error?: string;
  rows?: Record<string, unknown>[];
  rowsAffected?: number;
  lastInsertId?: number;
}

export interface SystemSqlite {
  client: SqlClient;
  /** Runs a text of statements without values. */
  script(sql: string): Promise<void>;
  /** Rows of one statement. */
  rows<R = Record<string, unknown>>(sql: string, values?: SqlValue[]): Promise<R[]>;
  close(): void;
}

/** A fresh in-memory database with the host's migrations up to `upTo` (all by default). */
export async function openSystemSqlite(upTo = Infinity): Promise<SystemSqlite> {
  const child: ChildProcessWithoutNullStreams = spawn('python3', ['-c', SERVER]);
  const waiting: ((answer: Answer) => void)[] = [];
  createInterface({ input: child.stdout }).on('line', (line) => waiting.shift()?.(JSON.parse(line) as Answer));
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += String(chunk)));
  const call = (message: object) =>
    new Promise<Answer>((resolve, reject) => {
      waiting.push(resolve);
      child.stdin.write(JSON.stringify(message) + '\n', (error) => error && reject(error));
    }).then((answer) => {
      if (!answer.ok) throw answer.error ?? stderr;
      return answer;
    });
  const bind = (values: SqlValue[]) => values.map((value) => (typeof value === 'boolean' ? Number(value) : value));
  const run = (sql: string, values: SqlValue[] = []) => call({ op: 'statement', sql, values: bind(values) });
  const script = async (sql: string) => void (await call({ op: 'script', sql }));
  for (const migration of hostMigrations().filter((m) => m.version <= upTo)) await script(migration.sql);
  const client: SqlClient = {
    load: async (address) => address,
    execute: async (_db, query, values): Promise<SqlExecuteResult> => {
      const answer = await run(query, values);
      return { rowsAffected: answer.rowsAffected ?? 0, lastInsertId: answer.lastInsertId ?? 0 };
    },
    select: async <R>(_db: string, query: string, values: SqlValue[]) => (await run(query, values)).rows as R[],
  };
  return {
    client,
    script,
    rows: async <R>(sql: string, values: SqlValue[] = []) => (await run(sql, values)).rows as R[],
    close: () => child.kill(),
  };
}
