// The local database through the page's SQL service, and the command channel's argument texts.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  invoke,
  launch,
  makeProfile,
  paintedShot,
  removeDir,
  runDirect,
  STARTUP_NOTICE_TITLE,
  waitForApp,
} from '../lib/desktop.mjs';
import { stopDisplay, captureOnFailure } from '../lib/display.mjs';
import { closeAll } from '../lib/teardown.mjs';
import { waitFor } from '../lib/wait.mjs';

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
      result = await runDirect({ profileDir, noticeShot: 'database-not-a-database-notice' });
    } finally {
      removeDir(profileDir);
    }
    assert.equal(result.timedOut, false, 'the program kept running');
    assert.equal(result.status, 101, `stderr:\n${result.stderr}`);
    assert.match(result.stderr, /error returned from database: \(code: 26\) file is not a database/);
    assert.equal(result.notice?.title, STARTUP_NOTICE_TITLE);
  });

  test('a migrations table changed by another program stops the start with a message naming why and where', async () => {
    const profileDir = makeProfile();
    let result;
    try {
      const first = await launch(profileDir);
      try {
        await waitForApp(first.driver);
      } finally {
        await first.close();
      }
      // As a foreign tool would, on the file the program made.
      const file = path.join(profileDir, 'config', 'com.halbryn.dev', 'database.db');
      execFileSync('sqlite3', [file, "UPDATE schema_migrations SET checksum = x'00' WHERE version = 1"]);
      result = await runDirect({ profileDir, noticeShot: 'database-migrations-changed-notice' });
    } finally {
      removeDir(profileDir);
    }
    assert.equal(result.timedOut, false, 'the program kept running');
    assert.equal(result.status, 101, `stderr:\n${result.stderr}`);
    assert.match(
      result.stderr,
      /^error while running application: failed to initialize plugin `sql`: migration 1 was previously applied but has been modified$/m,
    );
    // The picture (e2e/out/database-migrations-changed-notice.png) shows the reason and the folder.
    assert.deepEqual(result.notice && { title: result.notice.title }, { title: STARTUP_NOTICE_TITLE });
  });
});

describe('the migrations table from the page', () => {
  test('a page statement cannot change it, and the next start opens', async (t) => {
    const profileDir = makeProfile();
    let app;
    try {
      app = await launch(profileDir);
      await capture(t, async () => {
        await waitForApp(app.driver);
        for (const query of [
          "UPDATE schema_migrations SET checksum = x'00' WHERE version = 1",
          'UPDATE schema_migrations SET success = 0',
          "INSERT INTO schema_migrations VALUES (99999, 'x', CURRENT_TIMESTAMP, 1, x'00', 0)",
        ]) {
          assert.deepEqual(await invoke(app.driver, 'plugin:sql|execute', { db: DB, query, values: [] }), {
            ok: false,
            bare: true,
            error:
              "error returned from database: (code: 23) not authorized: schema_migrations is the program's own record " +
              'of its database and may not be changed',
          }, query);
        }
        // Reading it stays allowed.
        assert.deepEqual(
          await invoke(app.driver, 'plugin:sql|select', { db: DB, query: 'SELECT count(*) AS n FROM schema_migrations', values: [] }),
          { ok: true, value: [{ n: 7 }] },
        );
      });
      const closed = await app.close();
      assert.equal(closed.exitStatus, 0, closed.output);

      app = await launch(profileDir);
      await capture(t, async () => {
        await waitForApp(app.driver);
        await paintedShot(app.driver, 'database-next-start-opens');
      });
      const again = await app.close();
      assert.equal(again.exitStatus, 0, again.output);
    } finally {
      await app?.close();
      removeDir(profileDir);
    }
  });
});

describe('the start-up cleaning', () => {
  const INTERRUPTED = 'Download interrompido: o programa foi encerrado antes do fim';
  // Rows a page left behind, written as another program would (the CLI), after a first start made the file.
  const RUNNING_ROWS =
    'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) ' +
    'INSERT INTO downloads (download_id, content_title, content_type, status, file_path) ' +
    "SELECT 'left-' || i, 'Film ' || i, 'movie', 'downloading', '/nowhere/Film ' || i || '.mp4' FROM n";

  const firstStart = async () => {
    const profileDir = makeProfile();
    const first = await launch(profileDir);
    try {
      await waitForApp(first.driver);
    } finally {
      await first.close();
    }
    return { profileDir, file: path.join(profileDir, 'config', 'com.halbryn.dev', 'database.db') };
  };

  // The window is open once the driver's session is: WebKit's automation starts with the window's view.
  const timedLaunch = async (profileDir) => {
    const started = Date.now();
    const app = await launch(profileDir);
    return { app, windowMs: Date.now() - started };
  };

  // The home page has read the stored playlists and shows its shortcuts.
  const homeShows = (app) =>
    waitFor(app.driver, "return document.querySelector('.shortcut-downloads') ? true : null", undefined, 'the home page');

  const select = async (app, query) => {
    const answer = await invoke(app.driver, 'plugin:sql|select', { db: DB, query, values: [] });
    assert.equal(answer.ok, true, `${query}: ${answer.error}`);
    return answer.value;
  };

  test('100,000 running rows let the window open within 5 s, and all are marked interrupted', async (t) => {
    const { profileDir, file } = await firstStart();
    let app;
    try {
      execFileSync('sqlite3', [file, RUNNING_ROWS]);
      let windowMs;
      ({ app, windowMs } = await timedLaunch(profileDir));
      t.diagnostic(`window after ${windowMs} ms with 100,000 running rows`);
      assert.ok(windowMs < 5_000, `the window took ${windowMs} ms`);
      await capture(t, async () => {
        await waitForApp(app.driver);
        // The page's statements run after the cleaning, so its first read already sees every row marked.
        assert.deepEqual(
          await select(app, "SELECT status, error_message AS reason, count(*) AS n FROM downloads GROUP BY status, error_message"),
          [{ status: 'failed', reason: INTERRUPTED, n: 100_000 }],
        );
        await homeShows(app);
        await paintedShot(app.driver, 'startup-cleaning-100000-rows');
      });
      const closed = await app.close();
      assert.equal(closed.exitStatus, 0, closed.output);
    } finally {
      await app?.close();
      removeDir(profileDir);
    }
  });

  test('a view named downloads that never ends lets the window open within 5 s and is left alone', async (t) => {
    const { profileDir, file } = await firstStart();
    let app;
    try {
      // As a page could before it was refused: the table renamed, a view that never ends in its place.
      execFileSync('sqlite3', [
        file,
        "INSERT INTO downloads (download_id, content_title, content_type, status) VALUES ('left', 'Film', 'movie', 'downloading'); " +
          'ALTER TABLE downloads RENAME TO downloads_kept; ' +
          'CREATE VIEW downloads AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) ' +
          "SELECT i AS id, 'x' || i AS download_id, NULL AS file_path, 'downloading' AS status FROM n",
      ]);
      let windowMs;
      ({ app, windowMs } = await timedLaunch(profileDir));
      t.diagnostic(`window after ${windowMs} ms with a view named downloads`);
      assert.ok(windowMs < 5_000, `the window took ${windowMs} ms`);
      await capture(t, async () => {
        await waitForApp(app.driver);
        assert.deepEqual(await select(app, 'SELECT download_id, status FROM downloads_kept'), [
          { download_id: 'left', status: 'downloading' },
        ]);
        // Nor can the page put one there itself.
        const refused = await invoke(app.driver, 'plugin:sql|execute', {
          db: DB,
          query: 'CREATE TEMP VIEW downloads AS SELECT 1 AS id',
          values: [],
        });
        assert.deepEqual(refused, {
          ok: false,
          bare: true,
          error:
            'error returned from database: (code: 23) not authorized: downloads is a table the program itself reads and ' +
            'may not be renamed, dropped, altered or shadowed',
        });
        await homeShows(app);
        await paintedShot(app.driver, 'startup-cleaning-view-named-downloads');
      });
      const closed = await app.close();
      assert.equal(closed.exitStatus, 0, closed.output);
    } finally {
      await app?.close();
      removeDir(profileDir);
    }
  });
});

const capture = (t, body) => captureOnFailure('database', t, body);
