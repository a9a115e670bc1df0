// Downloads from the page: progress events in the real window, cancel.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { invoke, launch, makeProfile, paintedShot, removeDir, waitForApp } from '../lib/desktop.mjs';
import { captureOnFailure, screenshot, stopDisplay } from '../lib/display.mjs';
import { clickText, submitXtreamLogin } from '../lib/library.mjs';
import { makeMedia } from '../lib/media.mjs';
import { PROGRAM_BIN } from '../lib/paths.mjs';
import { pointServerListAt, startServerList } from '../lib/server-list.mjs';
import { closeAll, listenLoopback } from '../lib/teardown.mjs';
import { tempDir } from '../lib/temp.mjs';
import { waitFor, waitUntil } from '../lib/wait.mjs';
import { startXtreamServer } from '../lib/xtream-server.mjs';

const FILM = Buffer.alloc(1024 * 1024, 7);

function startServer() {
  const server = http.createServer((req, res) => {
    if (req.url === '/film.mp4') {
      res.writeHead(200, { 'Content-Type': 'video/mp4', 'Content-Length': FILM.length });
      // Several writes, so the page sees progress between start and end.
      let sent = 0;
      const step = () => {
        if (sent >= FILM.length) return res.end();
        res.write(FILM.subarray(sent, sent + 64 * 1024));
        sent += 64 * 1024;
        setTimeout(step, 5);
      };
      return step();
    }
    if (req.url === '/drip.mp4') {
      res.writeHead(200, { 'Content-Type': 'video/mp4', 'Content-Length': 10 * 1024 * 1024 });
      const timer = setInterval(() => res.write(Buffer.alloc(1024)), 100).unref();
      res.on('close', () => clearInterval(timer));
      return undefined;
    }
    res.writeHead(404).end();
  });
  return listenLoopback(server);
}

// Starts listening, runs one command and collects its events until the one that ends the download
// (a command's answer may come before its last event). With `cancel`, cancels once body bytes arrive.
async function downloadWithEvents(driver, args, cancel = false) {
  return driver.executeAsyncScript(
    `const [args, cancel, done] = arguments;
     const ipc = window.__CORVANE_IPC__;
     const events = [];
     const keyOrders = [];
     let cancelled = false;
     let outcome = null;
     let unlisten = () => undefined;
     const finish = () => {
       if (!outcome || !events.some((e) => e.status !== 'downloading')) return;
       unlisten();
       done({ ...outcome, events, keyOrders });
     };
     // WebDriver does not keep member order on the way back, so read it here.
     ipc.listen('download-progress', (e) => {
       events.push(e.payload);
       keyOrders.push(Object.keys(e.payload).join(','));
       if (cancel && !cancelled && e.payload.downloaded_bytes > 0) {
         cancelled = true;
         ipc.invoke('cancel_download', { downloadId: args.downloadId });
       }
       finish();
     }).then((stop) => {
       unlisten = stop;
       ipc.invoke('download_content', args).then(
         (value) => { outcome = { ok: true, value }; finish(); },
         (error) => { outcome = { ok: false, error }; finish(); });
     }, (error) => done({ ok: false, error: 'listen failed: ' + error, events }));`,
    args,
    cancel,
  );
}

after(() => stopDisplay());

describe('downloads from the page', () => {
  let app;
  let server;
  let folder;
  let base;

  before(async () => {
    server = await startServer();
    base = server.url;
    folder = tempDir('corvane-downloads-');
    app = await launch();
    await waitForApp(app.driver);
    await app.driver.manage().setTimeouts({ script: 60_000 });
  });

  after(() =>
    closeAll(
      () => app?.close(),
      () => server?.close(),
      () => folder && removeDir(folder),
    ),
  );

  test('reports progress and completes with the saved path', async (t) => {
    try {
      const result = await downloadWithEvents(app.driver, {
        url: `${base}/film.mp4`, downloadId: 'd1', folderPath: folder, title: 'Film One',
      });
      assert.equal(result.ok, true, String(result.error));
      const saved = path.join(folder, 'Film One.mp4');
      assert.equal(result.value, saved);
      const [first, ...rest] = result.events;
      for (const order of result.keyOrders)
        assert.equal(order, 'download_id,progress,downloaded_bytes,total_bytes,status,file_path,error');
      assert.deepEqual(first, {
        download_id: 'd1', progress: 0, downloaded_bytes: 0, total_bytes: null, status: 'downloading', file_path: saved, error: null,
      });
      const last = rest.at(-1);
      assert.equal(last.status, 'completed');
      assert.equal(last.progress, 100);
      assert.equal(last.total_bytes, FILM.length);
      assert.equal(last.file_path, saved);
      assert.ok(rest.filter((e) => e.status === 'downloading').length >= 1, 'no progress between start and end');
      assert.equal(statSync(saved).size, FILM.length);
      assert.deepEqual(readdirSync(folder).filter((f) => f.endsWith('.part')), []);
    } catch (error) {
      await screenshot(`download-${t.name.replace(/\W+/g, '_')}`);
      throw error;
    }
  });

  test('cancel stops a running download and leaves no file', async () => {
    const result = await downloadWithEvents(
      app.driver,
      { url: `${base}/drip.mp4`, downloadId: 'd2', folderPath: folder, title: 'Slow' },
      true,
    );
    assert.equal(result.ok, false);
    assert.equal(result.error, 'Download cancelado');
    assert.equal(result.events.at(-1).status, 'cancelled');
    assert.equal(existsSync(path.join(folder, 'Slow.mp4')), false);
    assert.equal(existsSync(path.join(folder, 'Slow.mp4.part')), false);
  });

  test('a folder inside the program\'s own is refused and the next download still works', async (t) => {
    const own = path.join(app.profileDir, 'config', 'com.halbryn.dev');
    const inside = path.join(own, 'download-files.tmp');
    try {
      // Refused before any event, as the page's own call sees it.
      const refused = await invoke(app.driver, 'download_content', {
        url: `${base}/film.mp4`, downloadId: 'd3', folderPath: inside, title: 'Inside',
      });
      assert.equal(refused.ok, false);
      assert.equal(refused.error, `Pasta não permitida para downloads: ${inside} (pasta do próprio programa)`);
      assert.equal(existsSync(inside), false);
      const next = await downloadWithEvents(app.driver, {
        url: `${base}/film.mp4`, downloadId: 'd4', folderPath: folder, title: 'After',
      });
      assert.equal(next.ok, true, String(next.error));
      assert.equal(statSync(path.join(folder, 'After.mp4')).size, FILM.length);
    } finally {
      await screenshot(`download-${t.name.replace(/\W+/g, '_')}`);
    }
  });
});

describe('a downloads folder whose name is not UTF-8', () => {
  // The command channel carries text: HOME under a folder named with the bytes \xff\xfe reached the page
  // with U+FFFD in their place, and a download into that made a new tree beside the real home and saved
  // the film there, recorded as completed.
  const USER = 'e2e-bytes';
  const PASSWORD = 'pw1';
  const FILM_ID = 1001;
  const REFUSED =
    'A pasta de downloads tem um nome que não é texto UTF-8 válido e não pode ser usada: escolha outra pasta para os downloads';
  let server;
  let list;
  let media;
  let profile;
  let app;

  before(async () => {
    media = makeMedia();
    const films = path.join(media, 'movie', USER, PASSWORD);
    mkdirSync(films, { recursive: true });
    writeFileSync(path.join(films, `${FILM_ID}.mp4`), FILM);
    const lists = {
      live_categories: [],
      live_streams: [],
      vod_categories: [{ category_id: '1', category_name: 'Films' }],
      vod_streams: [{ stream_id: FILM_ID, name: 'Byte Film', category_id: '1', container_extension: 'mp4', added: '1700000000' }],
      series_categories: [],
      series: [],
    };
    const vodInfo = () => ({
      info: { name: 'Byte Film', movie_image: '', releasedate: '2020-02-02', duration: '00:00:30', plot: 'A film.' },
      movie_data: { stream_id: FILM_ID, name: 'Byte Film', container_extension: 'mp4' },
    });
    server = await startXtreamServer([{ username: USER, password: PASSWORD, exp_date: null, lists: { 1: lists }, vodInfo }], { mediaRoot: media });
    list = await startServerList([{ name: 'Loopback TV', url: server.url, active: true }]);
    profile = makeProfile();
  });

  after(() =>
    closeAll(
      () => app?.close(),
      () => profile && removeDir(profile),
      () => server?.close(),
      () => list?.close(),
      () => media && removeDir(media),
    ),
  );

  test('refuses the folder with its reason as a toast and writes nothing anywhere', async (t) => {
    // Node's environment holds text only: a small launcher sets HOME to the bytes itself.
    const bytes = (text) => Buffer.from(text);
    const home = Buffer.concat([bytes(`${profile}/`), Buffer.from([0xff, 0xfe]), bytes('/home')]);
    const downloads = Buffer.concat([home, bytes('/Downloads')]);
    mkdirSync(downloads, { recursive: true, mode: 0o700 });
    const launcher = path.join(profile, 'launch-with-byte-home');
    writeFileSync(launcher, `#!/bin/sh\nHOME="$(printf '%s/\\377\\376/home' "${profile}")" exec "${PROGRAM_BIN}" "$@"\n`);
    chmodSync(launcher, 0o755);
    // What the profile holds before: the downloads page, the real folder, and no tree named with U+FFFD.
    const topLevel = () => readdirSync(profile).sort();
    const before = topLevel();

    app = await launch(profile, {}, { bin: launcher });
    await captureOnFailure('download-not-utf8', t, async () => {
      const { driver } = app;
      await waitForApp(driver);
      assert.deepEqual(await invoke(driver, 'get_downloads_folder', {}), { ok: false, bare: true, error: REFUSED });

      await pointServerListAt(driver, list.url);
      await submitXtreamLogin(driver, USER, PASSWORD);
      await waitFor(driver, `return !!document.querySelector('app-xtream-shell') && !document.querySelector('app-loading-overlay');`, Boolean, 'the library', 40_000);
      await driver.executeScript(`document.querySelector('app-navigation [data-content-type="vod"]').click();`);
      await clickText(driver, 'app-xtream-main-container .category-entry', 'Films');
      await clickText(driver, 'app-grid-list .card .title', 'Byte Film');
      await waitFor(driver, `const b = document.querySelector('.film-details .download'); return b && !b.disabled ? true : null;`, Boolean, 'the film page', 40_000);
      await driver.executeScript(`document.querySelector('.film-details .download').click();`);
      const toast = await waitFor(
        driver,
        `return document.querySelector('simple-snack-bar [matsnackbarlabel]')?.textContent.trim() || null;`,
        Boolean,
        'the toast',
      );
      assert.equal(toast, REFUSED);
      await paintedShot(driver, 'download-folder-not-utf8-refused');

      // Nothing recorded, nothing sent, nothing written: not in the real folder, not beside the home.
      const loaded = await invoke(driver, 'plugin:sql|load', { db: 'sqlite:database.db' });
      const rows = await invoke(driver, 'plugin:sql|select', { db: loaded.value, query: 'SELECT count(*) AS n FROM downloads', values: [] });
      assert.deepEqual(rows, { ok: true, value: [{ n: 0 }] });
      assert.equal(server.log.some((entry) => entry.path.startsWith('/movie/')), false, 'the film was asked for');
      assert.deepEqual(readdirSync(downloads), []);
      assert.deepEqual(topLevel(), before);
      await waitUntil(() => !existsSync(path.join(profile, '\ufffd\ufffd')), 'no tree named with U+FFFD');
    });
  });
});
