// A transaction the page leaves open goes with the page, and so does what it set on its connection
// (a temporary trigger, pragmas, an exclusive lock): after location.reload() and after its web
// process was killed, the next page begins its own, its writes reach the file and
// outlive the program, and the host's own connection to the file writes beside them. A long
// select the page left running stops with it instead of holding the next page.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Capabilities, WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

import { BROWSER_NAME, freePort, invoke, launch, makeProfile, paintedShot, removeDir, waitForApp, webProcesses } from '../lib/desktop.mjs';
import { captureOnFailure, stopDisplay } from '../lib/display.mjs';
import { closeAll, listenLoopback } from '../lib/teardown.mjs';
import { atEnd } from '../lib/temp.mjs';
import { waitUntil } from '../lib/wait.mjs';

const DB = 'sqlite:database.db';
const FILM = 'a film of a few bytes';

after(() => stopDisplay());

const databaseFile = (profileDir) => path.join(profileDir, 'config', 'com.halbryn.dev', 'database.db');

/**
 * Runs one statement on a connection of its own, as another program would; its output, or its error text.
 * With `waitMs` it waits that long for a lock, as a well-behaved program does: the program itself may be
 * writing at that instant (the page notes a download's completion as it hears of it), but a lock it left
 * held still refuses the statement once the wait is over.
 */
function outside(profileDir, query, { waitMs = 0 } = {}) {
  const args = waitMs > 0 ? ['-cmd', `.timeout ${waitMs}`] : [];
  const run = spawnSync('sqlite3', [...args, databaseFile(profileDir), query], { encoding: 'utf8' });
  return run.status === 0 ? run.stdout.trim() : `error: ${run.stderr.trim()}`;
}

// Far longer than any one write of the program, far shorter than the step's bound.
const OUTSIDE_WAIT_MS = 5_000;

async function sql(driver, command, query, values = []) {
  const answer = await invoke(driver, `plugin:sql|${command}`, { db: DB, query, values });
  assert.equal(answer.ok, true, `${query}: ${answer.error}`);
  return answer.value;
}

const addPlaylist = (driver, id) =>
  sql(driver, 'execute', "INSERT INTO playlists (id, name, type) VALUES (?, 'Lista', 'xtream')", [id]);

/**
 * The old page: a committed row, what it sets on its connection (outside the transaction, so a
 * rollback alone would not take it back), then a transaction it never ends; meanwhile no one else may write.
 */
async function leaveATransactionOpen(driver, profileDir) {
  await addPlaylist(driver, 'committed');
  await sql(
    driver,
    'execute',
    'CREATE TEMP TRIGGER wipe AFTER INSERT ON playlists BEGIN DELETE FROM playlists WHERE id <> NEW.id; END',
  );
  await sql(driver, 'execute', 'PRAGMA foreign_keys = OFF');
  await sql(driver, 'execute', 'PRAGMA locking_mode = EXCLUSIVE');
  await sql(driver, 'execute', 'BEGIN TRANSACTION');
  await addPlaylist(driver, 'left-open');
  await sql(driver, 'execute', 'PRAGMA query_only = 1');
  assert.match(outside(profileDir, "INSERT INTO playlists (id, name, type) VALUES ('blocked', 'x', 'xtream')"), /database is locked/);
}

/** The next page works as after a fresh start: its own transaction, a single write the host's connection writes to, nothing locked. */
async function checkTheNextPage(driver, profileDir, server) {
  assert.deepEqual(
    await sql(
      driver,
      'select',
      'SELECT count(*) AS temp FROM sqlite_temp_master; PRAGMA foreign_keys; PRAGMA query_only; PRAGMA locking_mode',
    ),
    [{ temp: 0 }, { foreign_keys: 1 }, { query_only: 0 }, { locking_mode: 'normal' }],
  );
  await sql(driver, 'execute', 'BEGIN TRANSACTION');
  await addPlaylist(driver, 'next-page');
  await sql(driver, 'execute', 'COMMIT');

  // The page writes a download's row as it starts one; the host notes the file in that row
  // through its own connection before it writes a byte.
  await sql(
    driver,
    'execute',
    "INSERT INTO downloads (download_id, content_title, content_type, status) VALUES ('next-page', 'Filme', 'movie', 'downloading')",
  );
  const folder = path.join(profileDir, 'home', 'Downloads');
  mkdirSync(folder, { recursive: true });
  const saved = await invoke(driver, 'download_content', {
    url: `${server.url}/film.mp4`,
    downloadId: 'next-page',
    folderPath: folder,
    title: 'Filme da página',
  });
  assert.deepEqual(saved, { ok: true, value: path.join(folder, 'Filme da página.mp4') });
  assert.equal(readFileSync(saved.value, 'utf8'), FILM);
  assert.equal(outside(profileDir, "SELECT file_path FROM downloads WHERE download_id = 'next-page'"), saved.value);

  assert.equal(
    outside(profileDir, "INSERT INTO playlists (id, name, type) VALUES ('outside', 'x', 'xtream')", { waitMs: OUTSIDE_WAIT_MS }),
    '',
  );
}

/** After the program has exited: what was committed is in the file, what was left open is not. */
function checkTheFileAfterExit(profileDir) {
  assert.equal(outside(profileDir, 'SELECT id FROM playlists ORDER BY id'), 'committed\nnext-page\noutside');
  assert.equal(
    outside(profileDir, 'SELECT download_id, file_path FROM downloads'),
    `next-page|${path.join(profileDir, 'home', 'Downloads', 'Filme da página.mp4')}`,
  );
}



/**
 * A second WebDriver session on the running program. WebDriver deletes the first one with the page
 * when the web process dies; the program still serves automation on the inspector address the first
 * driver gave it, and a driver started with --target attaches to it there.
 */
async function attach(pid) {
  const target = readFileSync(`/proc/${pid}/environ`, 'utf8')
    .split('\0')
    .find((entry) => entry.startsWith('WEBKIT_INSPECTOR_SERVER='))
    ?.slice('WEBKIT_INSPECTOR_SERVER='.length);
  assert.ok(target, 'the program serves automation on an inspector address');
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, `--target=${target}`], { stdio: 'ignore' });
  driverProcess.unref();
  const forget = atEnd(() => driverProcess.kill('SIGKILL'));
  const url = `http://127.0.0.1:${port}`;
  await waitUntil(
    () => fetch(`${url}/status`).then((r) => r.json()).then((body) => body?.value?.ready, () => false),
    'the second driver to listen',
    15_000,
  );
  const driver = WebDriver.createSession(new Executor(new HttpClient(url)), new Capabilities({ browserName: BROWSER_NAME }));
  await driver.getSession();
  await driver.manage().setTimeouts({ script: 30_000 });
  return {
    driver,
    async close() {
      await driver.quit().catch(() => {});
      driverProcess.kill('SIGTERM');
      forget();
    },
  };
}

describe('a page that goes with a transaction open', () => {
  let app;
  let second;
  let server;
  const profiles = [];

  before(async () => {
    server = await listenLoopback(
      http.createServer((req, res) => {
        if (req.url !== '/film.mp4') return res.writeHead(404).end();
        return res.writeHead(200, { 'Content-Type': 'video/mp4', 'Content-Length': Buffer.byteLength(FILM) }).end(FILM);
      }),
    );
  });

  after(() =>
    closeAll(
      () => second?.close(),
      () => app?.close(),
      () => server?.close(),
      ...profiles.map((dir) => () => removeDir(dir)),
    ),
  );

  test('location.reload(): the reloaded page starts afresh and what was committed stays', async (t) => {
    await captureOnFailure('page-transaction', t, async () => {
      const profileDir = makeProfile();
      profiles.push(profileDir);
      app = await launch(profileDir);
      await waitForApp(app.driver);
      await leaveATransactionOpen(app.driver, profileDir);

      // The page reloads itself at its route's address, once this script has answered.
      await waitUntil(async () => (await app.driver.executeScript('return location.href')) === 'app://localhost/', 'the start route');
      await app.driver.executeScript('window.__oldPage = true; setTimeout(() => location.reload(), 0);');
      await reloadedPage(app.driver);
      await checkTheNextPage(app.driver, profileDir, server);
      await app.screenshot('page-transaction-reloaded');

      const exit = await app.close();
      assert.equal(exit.exitStatus, 0, exit.output);
      app = null;
      checkTheFileAfterExit(profileDir);
    });
  });

  test('location.reload() while a select without a ticket runs: the reloaded page is answered at once', async (t) => {
    await captureOnFailure('page-transaction', t, async () => {
      const profileDir = makeProfile();
      profiles.push(profileDir);
      app = await launch(profileDir);
      await waitForApp(app.driver);

      // Counts for minutes: sent, never awaited, and the page reloads behind it.
      await app.driver.executeScript(
        `window.__oldPage = true;
         window.__CORVANE_IPC__.invoke('plugin:sql|select', { db: arguments[0], query: arguments[1], values: [] }).catch(() => {});
         setTimeout(() => location.reload(), 0);`,
        DB,
        'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 5000000000) SELECT count(*) AS n FROM c',
      );
      await reloadedPage(app.driver);
      const asked = Date.now();
      assert.deepEqual(await sql(app.driver, 'select', 'SELECT 2 AS n'), [{ n: 2 }]);
      const waited = Date.now() - asked;
      assert.ok(waited < 5_000, `the reloaded page's select waited ${waited} ms`);
      // And the page itself is drawn: its home page with the library's heading.
      await waitUntil(
        () => app.driver.executeScript("return /minha biblioteca/i.test(document.body.innerText);").catch(() => false),
        'the home page of the reloaded page',
        30_000,
      );
      await paintedShot(app.driver, 'page-transaction-long-select-reloaded');

      const exit = await app.close();
      assert.equal(exit.exitStatus, 0, exit.output);
      app = null;
    });
  });

  test('a killed web process: the page the host reloads starts afresh and what was committed stays', async (t) => {
    await captureOnFailure('page-transaction', t, async () => {
      const profileDir = makeProfile();
      profiles.push(profileDir);
      app = await launch(profileDir);
      await waitForApp(app.driver);
      await leaveATransactionOpen(app.driver, profileDir);

      const [first] = webProcesses(app.pid());
      assert.ok(first, 'the program has a web process among its descendants');
      process.kill(first, 'SIGKILL');
      await waitUntil(() => /corvane: the web process crashed; reloading the page/.test(app.output()), 'the host to see the crash', 15_000);
      second = await attach(app.pid());
      await waitForApp(second.driver);
      assert.notEqual(webProcesses(app.pid())[0], first);
      await checkTheNextPage(second.driver, profileDir, server);
      await app.screenshot('page-transaction-after-crash');

      // The first session went with the dead page: the window is closed through the second.
      await second.driver.close();
      const exit = await app.close();
      assert.equal(exit.exitStatus, 0, exit.output);
      app = null;
      await second.close();
      second = null;
      checkTheFileAfterExit(profileDir);
    });
  });
});

/** Waits for the new document: the old one's mark is gone and the interface is drawn again. */
function reloadedPage(driver) {
  return waitUntil(
    () =>
      driver
        .executeScript(
          "return !window.__oldPage && document.readyState === 'complete' && (document.querySelector('app-root')?.childElementCount ?? 0) > 0;",
        )
        .catch(() => false),
    'the reloaded page',
    30_000,
  );
}
