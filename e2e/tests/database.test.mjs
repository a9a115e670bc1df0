// The local database through the page's SQL service, and the command channel's argument texts.
import assert from 'node:assert/strict';
import { mkdirSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { invoke, launch, makeProfile, removeDir, runDirect, waitForApp } from '../lib/desktop.mjs';
import { stopDisplay, captureOnFailure } from '../lib/display.mjs';
import { closeAll } from '../lib/teardown.mjs';

const DB = 'sqlite:database.db';

after(() => stopDisplay());

describe('database from the page', () => {
  let app;
  let profileDir;

  before(async () => {
    profileDir = makeProfile();
    app = await launch(profileDir);
    await waitForApp(app.driver);
  });

  after(() =>
    closeAll(
      () => app?.close(),
      () => profileDir && removeDir(profileDir),
    ),
  );

  const sql = async (command, query, values = []) => {
    const answer = await invoke(app.driver, `plugin:sql|${command}`, { db: DB, query, values });
    assert.equal(answer.ok, true, `${query}: ${answer.error}`);
    return answer.value;
  };

  test('loads the database opened at start, private to the user', async (t) => {
    await capture(t, async () => {
      assert.deepEqual(await invoke(app.driver, 'plugin:sql|load', { db: DB }), { ok: true, value: DB });
      const file = path.join(profileDir, 'config', 'com.halbryn.dev', 'database.db');
      assert.equal(statSync(file).mode & 0o777, 0o600);
      assert.equal(statSync(path.dirname(file)).mode & 0o777, 0o700);
    });
  });

  test('a rolled-back transaction leaves nothing behind', async (t) => {
    await capture(t, async () => {
      const insert = "INSERT INTO playlists (id, name, type) VALUES (?, ?, 'xtream')";
      await sql('execute', 'BEGIN TRANSACTION');
      assert.equal((await sql('execute', insert, ['e2e-a', 'First'])).rowsAffected, 1);
      await sql('execute', insert, ['e2e-b', 'Second']);
      // Same connection: the open transaction's rows are visible to the page.
      assert.deepEqual(await sql('select', "SELECT count(*) AS n FROM playlists WHERE id LIKE 'e2e-%'"), [{ n: 2 }]);
      await sql('execute', 'ROLLBACK');
      assert.deepEqual(await sql('select', "SELECT id FROM playlists WHERE id LIKE 'e2e-%'"), []);
    });
  });

  test('a statement error rejects with the database text', async (t) => {
    await capture(t, async () => {
      const answer = await invoke(app.driver, 'plugin:sql|execute', {
        db: DB,
        query: 'INSERT INTO categories (playlist_id, name, type, xtream_id) VALUES (?, ?, ?, ?)',
        values: ['nobody', 'News', 'live', 1],
      });
      assert.deepEqual(answer, {
        ok: false,
        bare: true,
        error: 'error returned from database: (code: 787) FOREIGN KEY constraint failed',
      });
    });
  });

  test('close_mpv_process rejects a negative process id with the decoding text', async (t) => {
    await capture(t, async () => {
      assert.deepEqual(await invoke(app.driver, 'close_mpv_process', { processId: -1 }), {
        ok: false,
        bare: true,
        error: 'invalid args `processId` for command `close_mpv_process`: invalid value: integer `-1`, expected u32',
      });
    });
  });
});

describe('database start-up failures', () => {
  test('exits with 101 naming the cause when database.db is not a database', async (t) => {
    const profileDir = makeProfile();
    const configDir = path.join(profileDir, 'config', 'com.halbryn.dev');
    mkdirSync(configDir, { mode: 0o700 });
    writeFileSync(path.join(configDir, 'database.db'), 'x'.repeat(200));
    let result;
    try {
      result = await runDirect({ profileDir });
    } finally {
      removeDir(profileDir);
    }
    assert.equal(result.timedOut, false, 'the program kept running');
    assert.equal(result.status, 101, `stderr:\n${result.stderr}`);
    assert.match(result.stderr, /error returned from database: \(code: 26\) file is not a database/);
  });
});

const capture = (t, body) => captureOnFailure('database', t, body);
