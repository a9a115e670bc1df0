// Host services in the real program: fullscreen commands, the open dialog's test seam, window geometry across a restart.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { invoke, launch, makeProfile, waitForApp } from '../lib/desktop.mjs';
import { stopDisplay, captureOnFailure } from '../lib/display.mjs';
import { waitUntil } from '../lib/wait.mjs';
import { closeAll } from '../lib/teardown.mjs';

const STATE_FILE = path.join('config', 'com.halbryn.dev', '.window-state.json');
// The display of lib/display.mjs.
const SCREEN = { width: 1280, height: 1024 };

after(() => stopDisplay());

describe('fullscreen and dialogs', () => {
  let app;
  let profileDir;
  let answerFile;

  before(async () => {
    profileDir = makeProfile();
    answerFile = path.join(profileDir, 'dialog-answer');
    app = await launch(profileDir, { CORVANE_DIALOG_ANSWER_FILE: answerFile });
    await waitForApp(app.driver);
  });

  after(() =>
    closeAll(
      () => app?.close(),
      () => profileDir && rmSync(profileDir, { recursive: true, force: true }),
    ),
  );

  test('is_fullscreen reads back what set_fullscreen asked for, at once', async (t) => {
    await capture(t, async () => {
      assert.deepEqual(await invoke(app.driver, 'set_fullscreen', { fullscreen: true }), { ok: true, value: null });
      // Asked right after the answer, before GTK reports the change.
      assert.deepEqual(await invoke(app.driver, 'is_fullscreen'), { ok: true, value: true });
      await waitUntil(async () => {
        const rect = await app.driver.manage().window().getRect();
        return rect.width === SCREEN.width && rect.height === SCREEN.height;
      }, 'the window to cover the screen');
      assert.deepEqual(await invoke(app.driver, 'set_fullscreen', { fullscreen: true }), { ok: true, value: null });
      assert.deepEqual(await invoke(app.driver, 'set_fullscreen', { fullscreen: false }), { ok: true, value: null });
      assert.deepEqual(await invoke(app.driver, 'is_fullscreen'), { ok: true, value: false });
      await waitUntil(async () => (await app.driver.manage().window().getRect()).width < SCREEN.width, 'the window to leave fullscreen');
    });
  });

  test('an open dialog is answered through the test seam', async (t) => {
    await capture(t, async () => {
      const playlist = path.join(profileDir, 'home', 'Lists', 'news.m3u');
      mkdirSync(path.dirname(playlist), { recursive: true });
      writeFileSync(playlist, '\uFEFF#EXTM3U\n#EXTINF:-1,News\nhttp://127.0.0.1:9/news\n');
      writeFileSync(answerFile, `${playlist}\n`);
      const picked = await invoke(app.driver, 'plugin:dialog|open', {
        filters: [{ name: 'Playlist files', extensions: ['m3u', 'm3u8'] }],
      });
      assert.deepEqual(picked, { ok: true, value: playlist });
      assert.equal(existsSync(answerFile), false, 'the answer file is used once');

      // The page then reads the chosen file through the file service.
      const text = await invoke(app.driver, 'plugin:fs|read_text_file', { path: picked.value });
      assert.deepEqual(text, { ok: true, value: '#EXTM3U\n#EXTINF:-1,News\nhttp://127.0.0.1:9/news\n' });

      // Folder mode, and a cancelled dialog.
      writeFileSync(answerFile, path.dirname(playlist));
      assert.deepEqual(await invoke(app.driver, 'plugin:dialog|open', { directory: true, title: 'Pasta de downloads' }), {
        ok: true,
        value: path.dirname(playlist),
      });
      writeFileSync(answerFile, '');
      assert.deepEqual(await invoke(app.driver, 'plugin:dialog|save', { defaultPath: 'news.m3u' }), { ok: true, value: null });
    });
  });
});

describe('window geometry', () => {
  let profileDir;

  before(() => {
    profileDir = makeProfile();
  });

  after(() => {
    if (profileDir) rmSync(profileDir, { recursive: true, force: true });
  });

  test('size and position come back after a restart', async (t) => {
    const first = await launch(profileDir);
    let before;
    try {
      await waitForApp(first.driver);
      await capture(t, async () => {
        await first.driver.manage().window().setRect({ x: 160, y: 120, width: 900, height: 640 });
        await waitUntil(async () => {
          const rect = await first.driver.manage().window().getRect();
          return rect.width === 900 && rect.height === 640;
        }, 'the window to take the new size');
        before = await first.driver.manage().window().getRect();
      });
    } finally {
      await first.close();
    }
    const saved = JSON.parse(readFileSync(path.join(profileDir, STATE_FILE), 'utf8'));
    assert.equal(saved.main.width, 900);
    assert.equal(saved.main.height, 640);
    assert.equal(saved.main.fullscreen, false);

    const second = await launch(profileDir);
    try {
      await waitForApp(second.driver);
      await capture(t, async () => {
        await waitUntil(async () => {
          const rect = await second.driver.manage().window().getRect();
          return rect.width === before.width && rect.height === before.height && rect.x === before.x && rect.y === before.y;
        }, `the window to come back at ${JSON.stringify(before)}`);
      });
    } finally {
      await second.close();
    }
  });

  test('a window closed in fullscreen keeps its normal size and reopens windowed', async (t) => {
    const fresh = makeProfile();
    try {
      const first = await launch(fresh);
      try {
        await waitForApp(first.driver);
        await capture(t, async () => {
          assert.deepEqual(await invoke(first.driver, 'set_fullscreen', { fullscreen: true }), { ok: true, value: null });
          await waitUntil(async () => (await first.driver.manage().window().getRect()).width === SCREEN.width, 'fullscreen');
        });
      } finally {
        await first.close();
      }
      const saved = JSON.parse(readFileSync(path.join(fresh, STATE_FILE), 'utf8'));
      assert.equal(saved.main.fullscreen, true);
      assert.deepEqual([saved.main.width, saved.main.height], [800, 600]);

      const second = await launch(fresh);
      try {
        await waitForApp(second.driver);
        await capture(t, async () => {
          assert.deepEqual(await invoke(second.driver, 'is_fullscreen'), { ok: true, value: false });
          const rect = await second.driver.manage().window().getRect();
          assert.deepEqual([rect.width, rect.height], [800, 600]);
        });
      } finally {
        await second.close();
      }
    } finally {
      rmSync(fresh, { recursive: true, force: true });
    }
  });

  test('a position off every monitor restores only the size', async (t) => {
    mkdirSync(path.dirname(path.join(profileDir, STATE_FILE)), { recursive: true });
    writeFileSync(
      path.join(profileDir, STATE_FILE),
      JSON.stringify({
        main: { width: 700, height: 500, x: 5000, y: 4000, prev_x: 0, prev_y: 0, maximized: false, visible: true, decorated: true, fullscreen: true },
      }),
    );
    const app = await launch(profileDir);
    try {
      await waitForApp(app.driver);
      await capture(t, async () => {
        await waitUntil(async () => {
          const rect = await app.driver.manage().window().getRect();
          return rect.width === 700 && rect.height === 500;
        }, 'the saved size');
        const rect = await app.driver.manage().window().getRect();
        assert.ok(rect.x < SCREEN.width && rect.y < SCREEN.height, `the window is on screen: ${JSON.stringify(rect)}`);
        // Fullscreen is never restored.
        assert.ok(rect.width < SCREEN.width);
      });
    } finally {
      await app.close();
    }
  });
});

const capture = (t, body) => captureOnFailure('services', t, body);
