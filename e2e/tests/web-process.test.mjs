// The page's web process dying: the window reloads the page once, and asks before a second reload;
// one that stops answering is ended and the page reloaded the same way.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { invoke, launch, waitForApp, webProcesses } from '../lib/desktop.mjs';
import { captureOnFailure, ensureDisplay, stopDisplay } from '../lib/display.mjs';
import { waitUntil } from '../lib/wait.mjs';
import { closeAll } from '../lib/teardown.mjs';

const CRASH_MESSAGE_TITLE = 'Corvane Player — erro';

after(() => stopDisplay());


/** The status of one downloads row, read from the program's database file beside it. */
function rowStatus(profileDir, downloadId) {
  const file = path.join(profileDir, 'config', 'com.halbryn.dev', 'database.db');
  const query = spawnSync('sqlite3', ['-cmd', '.timeout 5000', file, `SELECT status FROM downloads WHERE download_id = '${downloadId}'`]);
  return query.stdout.toString().trim();
}

/** Mean grey level (0 black, 1 white) of the middle of a screenshot. */
function centreBrightness(file) {
  const probe = spawnSync('convert', [file, '-gravity', 'center', '-crop', '400x300+0+0', '-colorspace', 'gray', '-format', '%[fx:mean]', 'info:']);
  return Number(probe.stdout.toString());
}

async function crashMessageShown() {
  const display = await ensureDisplay();
  const tree = spawnSync('xwininfo', ['-root', '-tree'], { env: { ...process.env, DISPLAY: display.name } });
  return tree.stdout.toString().includes(`"${CRASH_MESSAGE_TITLE}"`);
}

describe('web process', () => {
  let app;

  before(async () => {
    app = await launch();
    await waitForApp(app.driver);
  });

  after(() => closeAll(() => app?.close()));

  test('a killed web process brings the page back as at a normal start', async (t) => {
    await captureOnFailure('web-process', t, async () => {
      // A row left running: the page's download service marks such rows failed when it starts,
      // so the row's change shows that a new page ran its start and reached the host again.
      const insert = await invoke(app.driver, 'plugin:sql|execute', {
        db: 'sqlite:database.db',
        query: "INSERT INTO downloads (download_id, content_title, content_type, status) VALUES ('crash', 'Film', 'movie', 'downloading')",
        values: [],
      });
      assert.equal(insert.ok, true, insert.error);
      assert.equal(rowStatus(app.profileDir, 'crash'), 'downloading');

      const [first] = webProcesses(app.pid());
      assert.ok(first, 'the program has a web process among its descendants');
      // WebDriver ends its session with the page, so from here the test watches the program from outside.
      process.kill(first, 'SIGKILL');
      await waitUntil(() => rowStatus(app.profileDir, 'crash') === 'failed', 'the reloaded page to start', 30_000);
      const [next] = webProcesses(app.pid());
      assert.ok(next && next !== first, 'a new web process holds the page');
      assert.match(app.output(), /corvane: the web process crashed; reloading the page/);
      assert.equal(await crashMessageShown(), false);
      // The new page paints the dark start screen where the dead one left the window white.
      await waitUntil(async () => centreBrightness(await app.screenshot('web-process-reloaded')) < 0.3, 'the page drawn again', 20_000);
    });
  });

  test('a second crash within a minute asks before reloading', async (t) => {
    await captureOnFailure('web-process', t, async () => {
      const [second] = webProcesses(app.pid());
      assert.ok(second);
      process.kill(second, 'SIGKILL');
      await waitUntil(() => crashMessageShown(), 'the message about the crash', 15_000);
      await app.screenshot('web-process-crash-message');
    });
  });
});

/** Whether a process still runs (a zombie has ended). */
function running(pid) {
  try {
    return !/^\S+ \(.*\) Z /.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

describe('web process that stops answering', () => {
  let app;
  const stopped = new Set();

  before(async () => {
    app = await launch();
    await waitForApp(app.driver);
  });

  after(() =>
    closeAll(
      () => {
        // A stopped process left by a failed step must not hold the program's close.
        for (const pid of stopped) for (const signal of ['SIGCONT', 'SIGKILL']) try { process.kill(pid, signal); } catch { /* gone */ }
      },
      () => app?.close(),
    ),
  );

  test('is ended after some seconds and the page loaded again as after a crash', async (t) => {
    await captureOnFailure('web-process-hang', t, async () => {
      const insert = await invoke(app.driver, 'plugin:sql|execute', {
        db: 'sqlite:database.db',
        query: "INSERT INTO downloads (download_id, content_title, content_type, status) VALUES ('hang', 'Film', 'movie', 'downloading')",
        values: [],
      });
      assert.equal(insert.ok, true, insert.error);
      const [first] = webProcesses(app.pid());
      assert.ok(first, 'the program has a web process among its descendants');

      const display = await ensureDisplay();
      const xdotool = (...args) =>
        spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: display.name }, encoding: 'utf8', timeout: 10_000 }).stdout.trim();
      const [windowId] = xdotool('search', '--onlyvisible', '--pid', String(app.pid()), '--name', 'Corvane Player').split('\n');
      assert.ok(windowId, 'the program window');

      // WebDriver ends its session with a page that hangs, so from here the test watches from outside.
      stopped.add(first);
      const sent = Date.now();
      process.kill(first, 'SIGSTOP');
      // WebKit notices a process that does not answer once it waits for it: a key pressed in the
      // frozen window, as a user presses one (pointer motion alone does not make it wait).
      await waitUntil(
        () => {
          xdotool('windowactivate', windowId, 'key', 'shift');
          return !running(first);
        },
        'the stopped web process ended',
        40_000,
      );
      const endedAt = Date.now() - sent;
      // The new page's start marks the row left running: it runs and reaches the host.
      await waitUntil(() => rowStatus(app.profileDir, 'hang') === 'failed', 'the reloaded page to start', 30_000);
      const backAt = Date.now() - sent;
      stopped.delete(first);
      t.diagnostic(`stopped web process ended ${endedAt} ms after SIGSTOP, the page started again at ${backAt} ms`);
      assert.ok(endedAt >= 5_000, `ended after ${endedAt} ms, before the 5 s without an answer`);

      const [next] = webProcesses(app.pid());
      assert.ok(next && next !== first, 'a new web process holds the page');
      assert.match(app.output(), /corvane: the web process has not answered for 5 s; ending it/);
      assert.match(app.output(), /corvane: the web process stopped answering; reloading the page/);
      assert.equal(await crashMessageShown(), false);
      await waitUntil(async () => centreBrightness(await app.screenshot('web-process-hang-reloaded')) < 0.3, 'the page drawn again', 20_000);
    });
  });
});
