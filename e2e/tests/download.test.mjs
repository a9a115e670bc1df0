// Downloads from the page: progress events in the real window, cancel.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, statSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { invoke, launch, removeDir, waitForApp } from '../lib/desktop.mjs';
import { screenshot, stopDisplay } from '../lib/display.mjs';
import { closeAll, listenLoopback } from '../lib/teardown.mjs';
import { tempDir } from '../lib/temp.mjs';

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
