// The page's web process dying: the window reloads the page once, and asks before a second reload.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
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
