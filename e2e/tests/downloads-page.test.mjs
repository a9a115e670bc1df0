// The downloads page in the real window: a download's progress, completion into the stored
// list, playing the file and opening its folder through the system's default application,
// cancel, a page reload, a download running across location.reload() and one ending while the
// page holds a long transaction, a download ending while no page is open, a program restart and a kill
// during a download, a failed download (refused, broken off mid-body, or cut at 4 MiB keeping
// those bytes in its row) listed among the stored ones with its reason, apart from the running
// ones, removing an entry, and a film that ended under a page transaction before SIGTERM or a
// kill, or while another program held the database before a window close.
//
// No title page can start a download yet, so each download is started the way the host sees
// one after a reload of the page: its row is written and `download_content` is called from
// the page; the download service takes it up from its first event.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { invoke, launch, makeProfile, paintedShot, removeDir, waitForApp } from '../lib/desktop.mjs';
import { captureOnFailure, screenshot, stopDisplay } from '../lib/display.mjs';
import { GATED_SIZE, QUIET_SIZE, RESET_SIZE, startMediaServer, TIMED_SIZE } from '../lib/media-server.mjs';
import { settles, waitFor, waitUntil } from '../lib/wait.mjs';
import { closeAll, listenLoopback } from '../lib/teardown.mjs';

after(() => stopDisplay());

const DB = 'sqlite:database.db';
// The reason the host gives a download that the program's end cut short.
const INTERRUPTED = 'Download interrompido: o programa foi encerrado antes do fim';

/** A stand-in default application for films and folders that logs what it is asked to open. */
function installRecorder(profile) {
  const log = path.join(profile, 'opened.log');
  const script = path.join(profile, 'record.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(path.join(profile, 'data', 'applications'), { recursive: true });
  writeFileSync(
    path.join(profile, 'data', 'applications', 'corvane-recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${script} %f\nMimeType=video/mp4;inode/directory;\n`,
  );
  writeFileSync(
    path.join(profile, 'config', 'mimeapps.list'),
    '[Default Applications]\nvideo/mp4=corvane-recorder.desktop\ninode/directory=corvane-recorder.desktop\n',
  );
  return () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
}

async function sql(driver, kind, query, values = []) {
  const loaded = await invoke(driver, 'plugin:sql|load', { db: DB });
  assert.equal(loaded.ok, true, String(loaded.error));
  const result = await invoke(driver, `plugin:sql|${kind}`, { db: DB, query, values });
  assert.equal(result.ok, true, String(result.error));
  return result.value;
}

const rowOf = async (driver, downloadId) =>
  (await sql(driver, 'select', 'SELECT status, file_path, total_bytes FROM downloads WHERE download_id = ?', [downloadId]))[0] ?? null;

/** Writes the row and starts the host's transfer without waiting for it. */
async function startDownload(driver, { downloadId, title, url, folder }) {
  await sql(
    driver,
    'execute',
    "INSERT INTO downloads (download_id, playlist_id, content_title, content_type, poster_url, status) VALUES (?, '', ?, 'movie', '', 'downloading')",
    [downloadId, title],
  );
  await driver.executeScript(
    `window.__CORVANE_IPC__.invoke('download_content', arguments[0]).catch(() => undefined);`,
    { url, downloadId, folderPath: folder, title },
  );
}

/** What the page shows, read in one go. */
const PAGE_STATE = `
    const text = (el) => (el?.textContent ?? '').replace(/\\s+/g, ' ').trim();
    const page = document.querySelector('app-downloads');
    if (!page) return null;
    return {
      folder: text(page.querySelector('.current-folder')),
      headings: [...page.querySelectorAll('.section-title')].map((h) => text(h).replace(/^(sync|check_circle|error)/, '')),
      active: [...page.querySelectorAll('.active-card')].map((c) => ({
        id: c.dataset.downloadId,
        title: text(c.querySelector('.card-title')),
        line: text(c.querySelector('.progress-line')),
        reason: text(c.querySelector('.error-line')).replace(/^error_outline/, ''),
        failed: c.classList.contains('failed'),
        cancel: !!c.querySelector('.cancel-button'),
      })),
      saved: [...page.querySelectorAll('.saved-card')].map((c) => ({
        id: c.dataset.downloadId,
        section: c.closest('.failed-section') ? 'failed' : 'stored',
        title: text(c.querySelector('.card-title')),
        badge: text(c.querySelector('.status-badge')).replace(/^(check_circle|error|cancel)/, ''),
        file: text(c.querySelector('.file-line')).replace(/^insert_drive_file/, ''),
        size: text(c.querySelector('.size-line')),
        reason: text(c.querySelector('.error-line')).replace(/^error_outline/, ''),
        date: text(c.querySelector('.date-line')),
      })),
      empty: text(page.querySelector('.empty-text')),
    };`;

const pageState = (driver) => driver.executeScript(PAGE_STATE);

/** Waits until what the page shows passes `check`. */
const waitForPage = (driver, check, what) => waitFor(driver, PAGE_STATE, check, what);

const click = (driver, selector) => driver.executeScript(`document.querySelector(arguments[0]).click();`, selector);

async function openDownloadsFromHome(driver) {
  await driver.wait(async () => driver.executeScript(`return !!document.querySelector('.shortcut-downloads');`), 20_000);
  await click(driver, '.shortcut-downloads');
  await waitForPage(driver, (s) => s && s.folder && s.folder !== 'Carregando...', 'the downloads page with its folder');
}

/** The flock entries of /proc/locks on the file with inode `ino`: who holds it, who waits. */
function flocksOn(ino) {
  return readFileSync('/proc/locks', 'utf8')
    .split('\n')
    .map((line) => line.trim().split(/\s+/))
    .filter((fields) => fields.length > 5)
    .map((fields) => (fields[1] === '->' ? { waits: true, fields: fields.slice(2) } : { waits: false, fields: fields.slice(1) }))
    .filter(({ fields }) => fields[0] === 'FLOCK' && Number(fields[4].split(':').pop()) === ino)
    .map(({ waits, fields }) => ({ waits, pid: Number(fields[3]) }));
}

/** Holds the host's lock on its record of download files until `release` is called. */
async function holdRecordLock(profile) {
  const lock = path.join(profile, 'config', 'com.halbryn.dev', 'download-files.lock');
  const holder = spawn('flock', [lock, 'cat'], { stdio: ['pipe', 'ignore', 'ignore'] });
  await waitUntil(() => existsSync(lock) && flocksOn(statSync(lock).ino).some((l) => !l.waits), 'the lock held');
  return {
    waiting: (pid) => flocksOn(statSync(lock).ino).some((l) => l.waits && l.pid === pid),
    release: () => new Promise((resolve) => (holder.exitCode !== null ? resolve() : (holder.once('exit', resolve), holder.stdin.end()))),
  };
}

/** From the downloads page back to the start page, then location.reload(): a new document there. */
async function reloadFromHome(driver) {
  await click(driver, '.back-button');
  await driver.wait(async () => driver.executeScript(`return !!document.querySelector('.shortcut-downloads');`), 20_000);
  await driver.executeScript('window.__old_page = true; setTimeout(() => location.reload(), 0);');
  await waitUntil(
    () =>
      driver
        .executeScript("return !window.__old_page && document.readyState === 'complete' && !!document.querySelector('.shortcut-downloads');")
        .catch(() => false),
    'the reloaded page',
    30_000,
  );
}

// 8 MiB announced, 4 MiB sent, then the connection is reset once `reset()` is called.
const CUT_SENT = 4 * 1024 * 1024;
function startResettingServer() {
  let held = null;
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'video/mp4', 'Content-Length': 2 * CUT_SENT });
    res.write(Buffer.alloc(CUT_SENT, 3));
    held = res;
  });
  return listenLoopback(server).then((listening) => ({
    ...listening,
    // A reset drops what the host has not read yet, so the test calls it once the bytes are in the file.
    reset: () => held?.socket?.resetAndDestroy(),
  }));
}

const percent = (line) => Number(/^(\d+)%/.exec(line)?.[1] ?? NaN);

describe('downloads page', () => {
  let app;
  let profile;
  let server;
  let answerFile;
  let downloads;
  let films;
  let opened;
  const env = () => ({ XDG_DOWNLOAD_DIR: downloads, CORVANE_DIALOG_ANSWER_FILE: answerFile });

  before(async () => {
    server = await startMediaServer();
    profile = makeProfile();
    downloads = path.join(profile, 'home', 'Downloads');
    films = path.join(profile, 'home', 'Films');
    mkdirSync(downloads);
    answerFile = path.join(profile, 'dialog-answer');
    opened = installRecorder(profile);
    app = await launch(profile, env());
    await waitForApp(app.driver);
  });

  after(() =>
    closeAll(
      () => app?.close(),
      () => server?.close(),
      () => profile && removeDir(profile),
    ),
  );

  test('opens from the home page empty, and "Mudar pasta" takes the picked folder', async (t) => {
    await captureOnFailure('downloads-page', t, async () => {
      await openDownloadsFromHome(app.driver);
      const state = await pageState(app.driver);
      assert.equal(state.folder, downloads);
      assert.equal(state.empty, 'Nenhum conteúdo baixado ainda.');
      assert.deepEqual(state.headings, []);

      writeFileSync(answerFile, `${films}\n`);
      await click(app.driver, '.change-folder');
      await waitForPage(app.driver, (s) => s.folder === films, 'the picked folder in the header');
    });
  });

  test('a running download rises, then moves to the stored list; its file and folder open', async (t) => {
    await captureOnFailure('downloads-page', t, async () => {
      await startDownload(app.driver, { downloadId: 'e2e-first', title: 'Primeiro Filme', url: server.url('/timed/first.mp4'), folder: films });
      const first = await waitForPage(app.driver, (s) => s.active.length === 1 && percent(s.active[0].line) > 0, 'a running card with a share');
      assert.equal(first.headings[0], 'Em andamento (1)');
      assert.match(first.active[0].line, /^\d+% • [\d.]+ (KB|MB) \/ 2 MB$/);
      const later = await waitForPage(app.driver, (s) => s.active.length === 1 && percent(s.active[0].line) > percent(first.active[0].line), 'the share to rise');
      assert.ok(percent(later.active[0].line) <= 100);

      const done = await waitForPage(app.driver, (s) => s.active.length === 0 && s.saved.length === 1, 'the card among the stored ones');
      const saved = path.join(films, 'Primeiro Filme.mp4');
      assert.deepEqual(
        { ...done.saved[0], date: undefined },
        { id: 'e2e-first', section: 'stored', title: 'Primeiro Filme', badge: 'Concluído', file: 'Primeiro Filme.mp4', size: '2 MB', reason: '', date: undefined },
      );
      assert.match(done.saved[0].date, /^\d{1,2} [A-Z][a-z]{2} \d{4}, \d{2}:\d{2}$/);
      assert.equal(statSync(saved).size, TIMED_SIZE);
      assert.deepEqual(await rowOf(app.driver, 'e2e-first'), { status: 'completed', file_path: saved, total_bytes: TIMED_SIZE });

      await click(app.driver, '.saved-card .play-button');
      await waitUntil(() => opened().includes(`${saved}\n`), 'the stand-in to open the film');
      await click(app.driver, '.saved-card .file-folder-button');
      await waitUntil(() => opened().includes(`${films}\n`), 'the stand-in to open the folder');
    });
  });

  test('a cancelled download leaves no card, no row and no file', async (t) => {
    await captureOnFailure('downloads-page', t, async () => {
      await startDownload(app.driver, { downloadId: 'e2e-drip', title: 'Gota', url: server.url('/drip/drop.mp4'), folder: films });
      await waitForPage(app.driver, (s) => s.active.some((c) => c.id === 'e2e-drip'), 'the dripping download to run');
      await waitUntil(() => existsSync(path.join(films, 'Gota.mp4.part')), 'the partial file');
      await click(app.driver, '.active-card .cancel-button');
      await waitForPage(app.driver, (s) => s.active.length === 0, 'the card to go');
      await waitUntil(() => !readdirSync(films).some((name) => name.startsWith('Gota')), 'the partial and reserved files to go');
      // The host's "cancelled" event takes the card away before the page has deleted the row.
      await settles(() => rowOf(app.driver, 'e2e-drip'), null, 'the cancelled row deleted');
      assert.deepEqual((await pageState(app.driver)).saved.map((c) => c.id), ['e2e-first']);
    });
  });

  test('a new start of the interface finds the running download again and follows it to the end', async (t) => {
    await captureOnFailure('downloads-page', t, async () => {
      // Held back until the new page follows it, so it cannot end during the reload.
      await startDownload(app.driver, { downloadId: 'e2e-third', title: 'Terceiro', url: server.url('/gated/third.mp4'), folder: films });
      await waitForPage(app.driver, (s) => s.active.length === 1 && percent(s.active[0].line) > 0, 'the third download to run');
      await screenshot('downloads-page-running-and-stored');
      // A new document, as a reload gives one: the interface and its service start anew. The
      // window's own start address is loaded, since the shell does not reload a route's address.
      await app.driver.executeScript('window.__before_reload = true;');
      await app.driver.get('app://localhost/index.html');
      await waitForApp(app.driver);
      assert.equal(await app.driver.executeScript('return window.__before_reload ?? null;'), null, 'a new document');
      await openDownloadsFromHome(app.driver);
      const back = await waitForPage(app.driver, (s) => s?.active.some((c) => c.id === 'e2e-third'), 'the download under "Em andamento" again');
      assert.equal(back.headings[0], 'Em andamento (1)');
      server.release('third');
      const done = await waitForPage(app.driver, (s) => s.active.length === 0 && s.saved.some((c) => c.id === 'e2e-third'), 'the end');
      assert.equal(done.saved.find((c) => c.id === 'e2e-third').badge, 'Concluído');
      assert.equal((await rowOf(app.driver, 'e2e-third')).status, 'completed');
    });
  });

  test('a download that ends while no page is open reads as completed in the next one', async (t) => {
    await captureOnFailure('downloads-page', t, async () => {
      await startDownload(app.driver, { downloadId: 'e2e-unheard', title: 'Sem Ouvinte', url: server.url('/gated/unheard.mp4'), folder: films });
      await waitForPage(app.driver, (s) => s.active.some((c) => c.id === 'e2e-unheard'), 'the gated download to run');
      // No document of the interface hears the completion event, and the next one starts after
      // the film is whole on disk; the host writes its row right after claiming the final name.
      const saved = path.join(films, 'Sem Ouvinte.mp4');
      await app.driver.get('about:blank');
      server.release('unheard');
      await waitUntil(() => existsSync(saved) && statSync(saved).size === GATED_SIZE, 'the whole film on disk');
      await app.driver.get('app://localhost/index.html');
      await waitForApp(app.driver);
      // The new page's clean-up has run by now; the row must still say the download ended.
      await settles(() => rowOf(app.driver, 'e2e-unheard'), { status: 'completed', file_path: saved, total_bytes: GATED_SIZE }, 'the completed row');
      await openDownloadsFromHome(app.driver);
      const done = await waitForPage(app.driver, (s) => s.saved.some((c) => c.id === 'e2e-unheard'), 'the film among the stored ones');
      assert.deepEqual(done.active, []);
      assert.deepEqual(
        { ...done.saved.find((c) => c.id === 'e2e-unheard'), date: undefined },
        { id: 'e2e-unheard', section: 'stored', title: 'Sem Ouvinte', badge: 'Concluído', file: 'Sem Ouvinte.mp4', size: '2 MB', reason: '', date: undefined },
      );
      await screenshot('downloads-page-completed-unheard');
    });
  });

  test('a download running across location.reload() never reads "Falhou" on the new page, and ends completed', async (t) => {
    await captureOnFailure('downloads-page', t, async () => {
      if (!(await pageState(app.driver))) await openDownloadsFromHome(app.driver);
      // Reported once, so the new page hears nothing of it until it ends.
      await startDownload(app.driver, { downloadId: 'e2e-quiet', title: 'Quieto', url: server.url('/quiet/quiet.mp4'), folder: films });
      await waitForPage(app.driver, (s) => s.active.some((c) => c.id === 'e2e-quiet'), 'the quiet download to run');
      await reloadFromHome(app.driver);
      await openDownloadsFromHome(app.driver);
      // The new page's clean-up has run before its list was read; the host still runs the download.
      const shown = await waitForPage(app.driver, (s) => s.saved.some((c) => c.id === 'e2e-quiet'), 'the running row on the new page');
      assert.equal(shown.saved.find((c) => c.id === 'e2e-quiet').badge, '');
      assert.equal((await rowOf(app.driver, 'e2e-quiet')).status, 'downloading');
      await screenshot('downloads-page-running-after-reload');

      server.release('quiet');
      const done = await waitForPage(
        app.driver,
        (s) => s.active.length === 0 && s.saved.find((c) => c.id === 'e2e-quiet')?.badge === 'Concluído',
        'the download to end on the new page',
      );
      assert.equal(done.saved.find((c) => c.id === 'e2e-quiet').file, 'Quieto.mp4');
      assert.deepEqual(await rowOf(app.driver, 'e2e-quiet'), { status: 'completed', file_path: path.join(films, 'Quieto.mp4'), total_bytes: QUIET_SIZE });
    });
  });

  test('a download that ends while the page holds a long transaction reads "Concluído" after the page reloads', async (t) => {
    await captureOnFailure('downloads-page', t, async () => {
      if (!(await pageState(app.driver))) await openDownloadsFromHome(app.driver);
      const saved = path.join(films, 'Longa Espera.mp4');
      await startDownload(app.driver, { downloadId: 'e2e-held', title: 'Longa Espera', url: server.url('/gated/held.mp4'), folder: films });
      await waitForPage(app.driver, (s) => s.active.some((c) => c.id === 'e2e-held'), 'the gated download to run');
      // As an import does: the page's connection holds a write transaction across the download's
      // end. The page's own completion write runs inside it and goes with the page.
      await sql(app.driver, 'execute', 'BEGIN TRANSACTION');
      await sql(app.driver, 'execute', "UPDATE downloads SET progress = progress WHERE download_id = 'e2e-held'");
      server.release('held');
      await waitUntil(() => existsSync(saved) && statSync(saved).size === GATED_SIZE, 'the whole film on disk');
      // The page has heard the end: the film has moved to its stored list, read inside the transaction.
      await waitForPage(
        app.driver,
        (s) => !s.active.some((c) => c.id === 'e2e-held') && s.saved.find((c) => c.id === 'e2e-held')?.badge === 'Concluído',
        'the completion on the page',
      );
      // Held for longer than the host used to wait for the database before giving its write up.
      await new Promise((resolve) => setTimeout(resolve, 6_000));
      await reloadFromHome(app.driver);
      await settles(() => rowOf(app.driver, 'e2e-held'), { status: 'completed', file_path: saved, total_bytes: GATED_SIZE }, 'the completed row');
      await openDownloadsFromHome(app.driver);
      const done = await waitForPage(app.driver, (s) => s.saved.some((c) => c.id === 'e2e-held'), 'the film among the stored ones');
      assert.equal(done.saved.find((c) => c.id === 'e2e-held').badge, 'Concluído');
      await screenshot('downloads-page-completed-after-held-transaction');
    });
  });

  test('closing the program during a download leaves nothing of it, and it reads "Falhou" after the restart', async (t) => {
    await captureOnFailure('downloads-page', t, async () => {
      await startDownload(app.driver, { downloadId: 'e2e-closed', title: 'Fechado', url: server.url('/drip/closed.mp4'), folder: films });
      await waitForPage(app.driver, (s) => s.active.some((c) => c.id === 'e2e-closed'), 'the fourth download to run');
      await waitUntil(() => existsSync(path.join(films, 'Fechado.mp4.part')), 'its partial file');
      const exit = await app.close('window');
      assert.equal(exit.exitStatus, 0, exit.output.slice(-2000));
      assert.deepEqual(readdirSync(films).filter((name) => name.startsWith('Fechado')), []);

      app = await launch(profile, env());
      await waitForApp(app.driver);
      await openDownloadsFromHome(app.driver);
      const state = await waitForPage(app.driver, (s) => s.saved.length === 6, 'the stored list after the restart');
      // Nothing runs: the failed row stands apart all the same.
      assert.deepEqual(state.headings, ['Concluídos', 'Falharam (1)']);
      assert.deepEqual(
        state.saved.map((c) => [c.id, c.section, c.badge, c.reason]),
        [
          ['e2e-held', 'stored', 'Concluído', ''],
          ['e2e-quiet', 'stored', 'Concluído', ''],
          ['e2e-unheard', 'stored', 'Concluído', ''],
          ['e2e-third', 'stored', 'Concluído', ''],
          ['e2e-first', 'stored', 'Concluído', ''],
          ['e2e-closed', 'failed', 'Falhou', INTERRUPTED],
        ],
      );
    });
  });

  test('a program killed while the host records its partial file leaves nothing the next start misses', async (t) => {
    await captureOnFailure('downloads-page', t, async () => {
      // The worst moment, on purpose: the host waits for its record while the test holds its lock.
      const lock = await holdRecordLock(profile);
      try {
        await startDownload(app.driver, { downloadId: 'e2e-early', title: 'Cedo', url: server.url('/drip/early.mp4'), folder: films });
        await waitUntil(() => lock.waiting(app.pid()), 'the host waiting to record the partial file');
        assert.deepEqual(readdirSync(films).filter((name) => name.startsWith('Cedo')), []);
        process.kill(app.pid(), 'SIGKILL');
        assert.equal((await app.close('quit')).signal, 'SIGKILL');
      } finally {
        await lock.release();
      }
      app = await launch(profile, env());
      await waitForApp(app.driver);
      assert.deepEqual(readdirSync(films).filter((name) => name.startsWith('Cedo')), []);
      assert.equal((await rowOf(app.driver, 'e2e-early')).status, 'failed');
    });
  });

  test('a program killed during a download never leaves a file under the final name, and the card says why after the restart', async (t) => {
    await captureOnFailure('downloads-page', t, async () => {
      await startDownload(app.driver, { downloadId: 'e2e-killed', title: 'Morto', url: server.url('/drip/killed.mp4'), folder: films });
      await waitUntil(() => existsSync(path.join(films, 'Morto.mp4.part')), 'its partial file');
      assert.deepEqual(readdirSync(films).filter((name) => name.startsWith('Morto')), ['Morto.mp4.part']);
      process.kill(app.pid(), 'SIGKILL');
      const exit = await app.close('quit');
      assert.equal(exit.signal, 'SIGKILL');

      app = await launch(profile, env());
      await waitForApp(app.driver);
      assert.deepEqual(readdirSync(films).filter((name) => name.startsWith('Morto')), []);
      await openDownloadsFromHome(app.driver);
      const state = await waitForPage(app.driver, (s) => s.saved.some((c) => c.id === 'e2e-killed'), 'the killed download among the stored ones');
      const card = state.saved.find((c) => c.id === 'e2e-killed');
      assert.deepEqual([card.badge, card.reason], ['Falhou', INTERRUPTED]);
      await screenshot('downloads-page-killed-reason');
    });
  });

  test('a download the server refuses or breaks off leaves "Em andamento" for the stored list with the host\'s reason, and its removal deletes the row', async (t) => {
    await captureOnFailure('downloads-page', t, async () => {
      await startDownload(app.driver, { downloadId: 'e2e-running', title: 'Correndo', url: server.url('/drip/running.mp4'), folder: films });
      await waitForPage(app.driver, (s) => s.active.some((c) => c.id === 'e2e-running'), 'the running download');
      // A refused one brings nothing and declares nothing; a reset one shows what arrived of the
      // 256 KiB sent (the reset drops what the host had not read yet) beside the declared size.
      const arrived = (bytes) => {
        assert.ok(bytes > 0 && bytes <= 256 * 1024, `${bytes} bytes arrived`);
        return `${bytes < 1024 ? `${bytes} B` : `${Math.round((bytes / 1024) * 10) / 10} KB`} / ${RESET_SIZE / 1024 ** 2} MB`;
      };
      for (const [id, title, url, reason, size] of [
        ['e2e-missing', 'Sumido', '/nothing/here.mp4', /^Stream não encontrado \(404\) — o link pode ter expirado$/, () => ''],
        ['e2e-reset', 'Partido', '/reset/broken.mp4', /.+/, arrived],
      ]) {
        await startDownload(app.driver, { downloadId: id, title, url: server.url(url), folder: films });
        const state = await waitForPage(app.driver, (s) => s.saved.some((c) => c.id === id && c.reason), `the failed "${title}" among the stored ones with its reason`);
        // Only the running download is running; the failed ones stand apart from the completed ones.
        assert.deepEqual(state.active.map((c) => c.id), ['e2e-running']);
        const failed = state.saved.filter((c) => c.badge === 'Falhou');
        assert.deepEqual(state.headings, ['Em andamento (1)', 'Concluídos', `Falharam (${failed.length})`]);
        assert.deepEqual(state.saved.map((c) => c.section), state.saved.map((c) => (c.badge === 'Falhou' ? 'failed' : 'stored')));
        assert.ok(state.saved.some((c) => c.badge === 'Concluído'), 'completed cards beside them');
        const card = state.saved.find((c) => c.id === id);
        const stored = (await sql(app.driver, 'select', 'SELECT status, downloaded_bytes FROM downloads WHERE download_id = ?', [id]))[0];
        assert.deepEqual([card.title, card.badge, card.file, card.size], [title, 'Falhou', '', size(stored.downloaded_bytes)]);
        assert.match(card.reason, reason);
        assert.equal(stored.status, 'failed');
        assert.equal(readdirSync(films).some((name) => name.startsWith(title)), false, `no file of "${title}" left`);
      }
      for (const [width, height] of [
        [800, 600],
        [1280, 960],
      ]) {
        await app.driver.manage().window().setRect({ x: 0, y: 0, width, height });
        await waitFor(app.driver, 'return [innerWidth, innerHeight];', ([w, h]) => Math.abs(w - width) < 40 && Math.abs(h - height) < 80, `the window at ${width}×${height}`);
        // The failed ones, apart below the completed ones, from their heading on.
        await app.driver.executeScript(`document.querySelector('app-downloads .failed-section').scrollIntoView({ block: 'start' });`);
        await paintedShot(app.driver, `downloads-page-failed-stored-${width}x${height}`);
      }
      await app.driver.manage().window().setRect({ x: 0, y: 0, width: 800, height: 600 });

      await click(app.driver, '.saved-card[data-download-id="e2e-missing"] .remove-button');
      await waitForPage(app.driver, (s) => !s.saved.some((c) => c.id === 'e2e-missing'), 'the failed card to go');
      await settles(() => rowOf(app.driver, 'e2e-missing'), null, 'the failed row deleted');
      await click(app.driver, '.saved-card[data-download-id="e2e-reset"] .remove-button');
      await settles(() => rowOf(app.driver, 'e2e-reset'), null, 'the broken-off row deleted');
      await click(app.driver, '.active-card[data-download-id="e2e-running"] .cancel-button');
      await waitForPage(app.driver, (s) => s.active.length === 0, 'the running card to go');
      await settles(() => rowOf(app.driver, 'e2e-running'), null, 'the cancelled row deleted');
    });
  });

  test('a download the server resets at 4 MiB keeps the 4 MiB that arrived in its row', async (t) => {
    const cutting = await startResettingServer();
    try {
      await captureOnFailure('downloads-page', t, async () => {
        await startDownload(app.driver, { downloadId: 'e2e-cut', title: 'Cortado', url: `${cutting.url}/cut.mp4`, folder: films });
        const part = path.join(films, 'Cortado.mp4.part');
        await waitUntil(() => existsSync(part) && statSync(part).size >= CUT_SENT, 'the 4 MiB written', 30_000);
        cutting.reset();
        const state = await waitForPage(
          app.driver,
          (s) => s.saved.some((c) => c.id === 'e2e-cut' && c.reason),
          'the cut download with its reason among the stored ones',
        );
        assert.equal(state.active.some((c) => c.id === 'e2e-cut'), false);
        const cut = state.saved.find((c) => c.id === 'e2e-cut');
        assert.match(cut.reason, /^Erro ao receber dados: /);
        assert.deepEqual([cut.section, cut.size], ['failed', '4 MB / 8 MB']);
        // The page writes the failure it heard with the bytes; the host's write keeps them too.
        await settles(
          async () => (await sql(app.driver, 'select', 'SELECT status, downloaded_bytes, total_bytes FROM downloads WHERE download_id = ?', ['e2e-cut']))[0],
          { status: 'failed', downloaded_bytes: CUT_SENT, total_bytes: 2 * CUT_SENT },
          'the failed row with the bytes that arrived',
        );
        assert.equal(existsSync(part), false);
        await app.driver.executeScript(`document.querySelector('.saved-card[data-download-id="e2e-cut"]').scrollIntoView({ block: 'end' });`);
        await paintedShot(app.driver, 'downloads-page-cut-at-4-mib');
        await click(app.driver, '.saved-card[data-download-id="e2e-cut"] .remove-button');
        await waitForPage(app.driver, (s) => !s.saved.some((c) => c.id === 'e2e-cut'), 'the cut card to go');
      });
    } finally {
      await cutting.close();
    }
  });

  test('"Remover da lista" deletes a completed entry with its file', async (t) => {
    await captureOnFailure('downloads-page', t, async () => {
      const file = path.join(films, 'Primeiro Filme.mp4');
      assert.equal(existsSync(file), true);
      await app.driver.executeScript(
        `document.querySelector('.saved-card[data-download-id="e2e-first"] .remove-button').click();`,
      );
      await waitForPage(app.driver, (s) => !s.saved.some((c) => c.id === 'e2e-first'), 'the entry to go');
      await waitUntil(() => !existsSync(file), 'the file to go');
      assert.equal(await rowOf(app.driver, 'e2e-first'), null);
    });
  });

  /**
   * Lets a gated film end while the page's connection holds a write transaction, so the host's
   * "completed" write waits behind it; resolves once the page has heard the end.
   */
  async function endUnderHeldTransaction(downloadId, title) {
    if (!(await pageState(app.driver))) await openDownloadsFromHome(app.driver);
    const saved = path.join(films, `${title}.mp4`);
    await startDownload(app.driver, { downloadId, title, url: server.url(`/gated/${downloadId}.mp4`), folder: films });
    await waitForPage(app.driver, (s) => s.active.some((c) => c.id === downloadId), 'the gated download to run');
    await sql(app.driver, 'execute', 'BEGIN TRANSACTION');
    await sql(app.driver, 'execute', 'UPDATE downloads SET progress = progress WHERE download_id = ?', [downloadId]);
    server.release(downloadId);
    await waitUntil(() => existsSync(saved) && statSync(saved).size === GATED_SIZE, 'the whole film on disk');
    // The host sends the end after it has recorded the film and queued its row's write.
    await waitForPage(app.driver, (s) => s.saved.find((c) => c.id === downloadId)?.badge === 'Concluído', 'the completion on the page');
    return saved;
  }

  /** The row as the database file holds it, read beside the program (after its end). */
  const storedRow = (downloadId) =>
    spawnSync('sqlite3', ['-cmd', '.timeout 5000', path.join(profile, 'config', 'com.halbryn.dev', 'database.db'),
      `SELECT status, total_bytes FROM downloads WHERE download_id = '${downloadId}'`], { encoding: 'utf8' }).stdout.trim();

  async function restartOnDownloads() {
    app = await launch(profile, env());
    await waitForApp(app.driver);
    await openDownloadsFromHome(app.driver);
  }

  test('SIGTERM ends the program as a window close: a film that ended under a page transaction reads "Concluído"', async (t) => {
    await captureOnFailure('downloads-page', t, async () => {
      // One still running at the signal, which ends as at a window close.
      if (!(await pageState(app.driver))) await openDownloadsFromHome(app.driver);
      await startDownload(app.driver, { downloadId: 'e2e-sigterm-cut', title: 'Cortado', url: server.url('/drip/cut.mp4'), folder: films });
      await waitUntil(() => existsSync(path.join(films, 'Cortado.mp4.part')), 'its partial file');
      const saved = await endUnderHeldTransaction('e2e-sigterm', 'Sinal');
      process.kill(app.pid(), 'SIGTERM');
      // A second signal while the program closes changes nothing.
      process.kill(app.pid(), 'SIGINT');
      const exit = await app.close('quit');
      assert.deepEqual([exit.exitStatus, exit.signal], [0, null], exit.output.slice(-2000));
      // Written on the way out, once the page's transaction had gone with its window.
      assert.equal(storedRow('e2e-sigterm'), `completed|${GATED_SIZE}`);
      assert.deepEqual(readdirSync(films).filter((name) => name.startsWith('Cortado')), []);

      await restartOnDownloads();
      const state = await waitForPage(
        app.driver,
        (s) => s.saved.some((c) => c.id === 'e2e-sigterm') && s.saved.some((c) => c.id === 'e2e-sigterm-cut'),
        'both among the stored ones',
      );
      const card = (id) => state.saved.find((c) => c.id === id);
      assert.deepEqual([card('e2e-sigterm').badge, card('e2e-sigterm').file], ['Concluído', 'Sinal.mp4']);
      assert.deepEqual([card('e2e-sigterm-cut').badge, card('e2e-sigterm-cut').reason], ['Falhou', INTERRUPTED]);
      assert.equal(statSync(saved).size, GATED_SIZE);
      await screenshot('downloads-page-completed-after-sigterm');
    });
  });

  test('a program killed after a film ended under a page transaction finds it "Concluído" at the next start', async (t) => {
    await captureOnFailure('downloads-page', t, async () => {
      const saved = await endUnderHeldTransaction('e2e-kill-done', 'Fim Morto');
      process.kill(app.pid(), 'SIGKILL');
      assert.equal((await app.close('quit')).signal, 'SIGKILL');
      // The write never landed: the start-up cleaning has only the host's record to go by.
      assert.equal(storedRow('e2e-kill-done'), 'downloading|');

      await restartOnDownloads();
      const state = await waitForPage(app.driver, (s) => s.saved.some((c) => c.id === 'e2e-kill-done'), 'the film among the stored ones');
      const card = state.saved.find((c) => c.id === 'e2e-kill-done');
      assert.deepEqual([card.badge, card.reason, card.file], ['Concluído', '', 'Fim Morto.mp4']);
      assert.deepEqual(await rowOf(app.driver, 'e2e-kill-done'), { status: 'completed', file_path: saved, total_bytes: GATED_SIZE });
      await screenshot('downloads-page-completed-after-kill');
    });
  });

  test('a film that ended while another program held the database reads "Concluído" after a window close and a restart', async (t) => {
    await captureOnFailure('downloads-page', t, async () => {
      if (!(await pageState(app.driver))) await openDownloadsFromHome(app.driver);
      const saved = path.join(films, 'Trancado.mp4');
      await startDownload(app.driver, { downloadId: 'e2e-locked', title: 'Trancado', url: server.url('/gated/e2e-locked.mp4'), folder: films });
      await waitForPage(app.driver, (s) => s.active.some((c) => c.id === 'e2e-locked'), 'the gated download to run');
      // Another program holds the database's write lock across the film's end and the close.
      const holder = spawn('sqlite3', [path.join(profile, 'config', 'com.halbryn.dev', 'database.db')], { stdio: ['pipe', 'pipe', 'ignore'] });
      let heard = '';
      holder.stdout.on('data', (chunk) => (heard += chunk));
      holder.stdin.write("BEGIN IMMEDIATE;\nSELECT 'held';\n");
      const ended = new Promise((resolve) => holder.once('exit', resolve));
      try {
        await waitUntil(() => heard.includes('held'), 'the write lock held');
        server.release('e2e-locked');
        await waitUntil(() => existsSync(saved) && statSync(saved).size === GATED_SIZE, 'the whole film on disk');
        // The page has heard the end (the row it reads back still says running).
        await waitForPage(
          app.driver,
          (s) => !s.active.some((c) => c.id === 'e2e-locked') && s.saved.some((c) => c.id === 'e2e-locked'),
          'the completion on the page',
        );
        const exit = await app.close('window');
        assert.equal(exit.exitStatus, 0, exit.output.slice(-2000));
      } finally {
        holder.stdin.end();
        await ended;
      }
      // The host's write found the lock still held on its way out.
      assert.equal(storedRow('e2e-locked'), 'downloading|');

      await restartOnDownloads();
      const state = await waitForPage(app.driver, (s) => s.saved.some((c) => c.id === 'e2e-locked'), 'the film among the stored ones');
      assert.deepEqual(state.saved.find((c) => c.id === 'e2e-locked').badge, 'Concluído');
      assert.deepEqual(await rowOf(app.driver, 'e2e-locked'), { status: 'completed', file_path: saved, total_bytes: GATED_SIZE });
      await screenshot('downloads-page-completed-after-held-lock');
    });
  });
});
