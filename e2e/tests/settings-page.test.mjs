// The settings page in the real window, as a new user walks it: stored values and the version
// from a loopback service, a save that switches language, theme, player and guide source, what a
// restart keeps, and removing every playlist.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Key } from 'selenium-webdriver';

import { invoke, launch, makeProfile, pageShot, removeDir, waitForApp } from '../lib/desktop.mjs';
import { dialogOpened, settles, waitFor } from '../lib/wait.mjs';
import { captureOnFailure, stopDisplay } from '../lib/display.mjs';
import { putPlaylists, settingsInPage, storedSettings, withKeyValueStore } from '../lib/page-storage.mjs';
import { tempDir } from '../lib/temp.mjs';
import { closeAll, listenLoopback } from '../lib/teardown.mjs';

after(() => stopDisplay());

const MPV_PATH = '/usr/bin/mpv';
const CHANNEL = 'Canal Um';
const LIGHT_BACKGROUND = 'rgb(252, 248, 253)';
const DARK_BACKGROUND = 'rgb(19, 19, 22)';

/** XMLTV time text, in UTC. */
const xmltvTime = (ms) => new Date(ms).toISOString().replace(/[-:T]/g, '').slice(0, 14) + ' +0000';

function guideDocument() {
  const hour = 3_600_000;
  const start = Math.floor(Date.now() / hour) * hour - hour;
  const titles = ['Jornal da Manhã', 'Filme da Tarde', 'Noticias da Noite'];
  const programmes = titles.map(
    (title, i) =>
      `<programme channel="um" start="${xmltvTime(start + i * hour)}" stop="${xmltvTime(start + (i + 1) * hour)}"><title>${title}</title></programme>`,
  );
  return `<?xml version="1.0" encoding="UTF-8"?><tv><channel id="um"><display-name>${CHANNEL}</display-name></channel>${programmes.join('')}</tv>`;
}

function m3uRecord(title) {
  const now = new Date().toISOString();
  const item = {
    id: randomUUID(),
    name: CHANNEL,
    tvg: { id: '', name: '', logo: '', url: '', rec: '' },
    group: { title: '' },
    http: { referrer: '', 'user-agent': '' },
    url: 'http://127.0.0.1:9/1.ts',
    raw: `#EXTINF:-1,${CHANNEL}\r\nhttp://127.0.0.1:9/1.ts`,
    line: 1,
    catchup: { type: '', days: '', source: '' },
    timeshift: '',
    radio: '',
  };
  return {
    _id: randomUUID(),
    title,
    count: 1,
    playlist: { header: { attrs: {}, raw: '#EXTM3U' }, items: [item] },
    importDate: now,
    lastUsage: now,
    favorites: [],
    autoRefresh: false,
  };
}

/** One loopback server: the version service (with CORS, as the page asks from its own origin), the guide and a clip. */
async function startServices(clipFile) {
  const counts = { guide: 0 };
  const server = createServer((req, res) => {
    const cors = { 'Access-Control-Allow-Origin': req.headers.origin ?? '*', Vary: 'Origin' };
    if (req.method === 'OPTIONS') {
      res.writeHead(204, { ...cors, 'Access-Control-Allow-Headers': '*' });
      return res.end();
    }
    if (req.url === '/api/latest-version.php') {
      res.writeHead(200, { ...cors, 'Content-Type': 'application/json' });
      return res.end(JSON.stringify({ name: '2.0.1' }));
    }
    if (req.url === '/guide.xml' && req.method === 'GET') {
      counts.guide += 1;
      res.writeHead(200, { 'Content-Type': 'text/xml' });
      return res.end(guideDocument());
    }
    if (req.url === '/clip.mp4') {
      res.writeHead(200, { 'Content-Type': 'video/mp4' });
      return res.end(readFileSync(clipFile));
    }
    res.writeHead(404, cors);
    res.end();
  });
  const { url, close } = await listenLoopback(server);
  return { base: url, counts, close };
}

/** Sends the page's version request to the loopback service and records every toast shown. */
function instrumentPage(driver, base) {
  return driver.executeScript(
    `const base = arguments[0];
     const open = XMLHttpRequest.prototype.open;
     XMLHttpRequest.prototype.open = function (method, url, ...rest) {
       const target = String(url).endsWith('/api/latest-version.php') ? base + '/api/latest-version.php' : url;
       return open.call(this, method, target, ...rest);
     };
     window.__toasts = [];
     new MutationObserver(() => {
       for (const label of document.querySelectorAll('.mat-mdc-snack-bar-label')) {
         const text = label.textContent.trim();
         if (text && window.__toasts[window.__toasts.length - 1] !== text) window.__toasts.push(text);
       }
     }).observe(document.body, { subtree: true, childList: true, characterData: true });`,
    base,
  );
}

const text = (selector) => `return document.querySelector(${JSON.stringify(selector)})?.textContent?.replace(/\\s+/g, ' ').trim() ?? null;`;
const bodyTheme = (driver) =>
  driver.executeScript('return { dark: document.body.classList.contains("dark-theme"), background: getComputedStyle(document.body).backgroundColor };');

async function click(driver, css) {
  await driver.wait(async () => (await driver.findElements({ css })).length > 0, 10_000, `no ${css}`);
  await (await driver.findElement({ css })).click();
}

/** True once the option panel is open and none of its animations runs. */
const PANEL_STILL = `const panel = document.querySelector('.mat-mdc-select-panel');
  return !!panel && panel.getAnimations({ subtree: true }).every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().endTime === Infinity);`;

/** Opens a select and picks the option with the given text. */
async function choose(driver, selectCss, label) {
  await click(driver, selectCss);
  const xpath = `//mat-option[normalize-space(.)=${JSON.stringify(label)}]`;
  await driver.wait(async () => (await driver.findElements({ xpath })).length > 0, 10_000, `no option ${label}`);
  // Options take clicks only once the panel's opening animation is over.
  await waitFor(driver, PANEL_STILL, Boolean, 'the open option panel');
  await (await driver.findElement({ xpath })).click();
  await waitFor(driver, text(selectCss), (v) => v === label, `${label} chosen`);
  // The panel closes with an animation that would swallow the next click.
  await driver.wait(async () => (await driver.findElements({ css: '.mat-mdc-select-panel' })).length === 0, 5_000);
}

/** Clicks a button of a dialog once its opening animation is over. */
async function clickInDialog(driver, css) {
  await driver.wait(async () => (await driver.findElements({ css })).length > 0, 10_000, `no ${css}`);
  await dialogOpened(driver, css);
  await click(driver, css);
}

async function openSettingsFromHome(driver) {
  await click(driver, 'app-header .settings-button');
  await waitFor(driver, `return !!document.querySelector('app-settings .save-button');`, Boolean, 'the settings page');
}

describe('settings page', () => {
  let profile;
  let services;
  let workDir;

  before(async () => {
    workDir = tempDir('corvane-settings-');
    const clip = path.join(workDir, 'clip.mp4');
    execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=25', '-f', 'lavfi', '-i', 'sine',
      '-t', '3', '-c:v', 'libx264', '-g', '25', '-c:a', 'aac', '-movflags', '+faststart', '-y', clip], { timeout: 60_000 });
    services = await startServices(clip);
    profile = makeProfile();
    // mpv reads this before it plays: no window, no sound, and it plays until it is closed.
    mkdirSync(path.join(profile, 'config', 'mpv'), { recursive: true });
    writeFileSync(path.join(profile, 'config', 'mpv', 'mpv.conf'), 'vo=null\nao=null\nloop-file=inf\n');

    // A user who has used the program before: a playlist and a few settings of their own.
    const first = await launch(profile);
    try {
      await waitForApp(first.driver);
      await first.driver.wait(async () => (await storedSettings(first.driver))?.theme === 'DARK_THEME', 15_000, 'start-up stored no theme');
      const written = await withKeyValueStore(first.driver, '(store, record) => store.put(record, "settings")', {
        player: 'artplayer', streamFormat: 'ts', language: 'pt', showCaptions: true, theme: 'DARK_THEME',
        mpvPlayerPath: '', vlcPlayerPath: '', remoteControl: false, remoteControlPort: 3000, epgUrl: [],
      });
      assert.equal(written.error, undefined);
      assert.equal(await putPlaylists(first.driver, [m3uRecord('Lista da Sala')]), 'ok');
    } finally {
      await first.close();
    }
  });

  after(() =>
    closeAll(
      () => profile && removeDir(profile),
      () => workDir && rmSync(workDir, { recursive: true, force: true }),
      () => services?.close(),
    ),
  );

  test('shows the stored values and the new version, then saves and applies a new language, theme, player and guide', async (t) => {
    const app = await launch(profile);
    try {
      await captureOnFailure('settings-page', t, async () => {
        const { driver } = app;
        await waitForApp(driver);
        await waitFor(driver, text('app-playlist-item .card-title'), (v) => v === 'Lista da Sala', 'the stored playlist on Home');
        await instrumentPage(driver, services.base);
        await openSettingsFromHome(driver);

        await waitFor(driver, text('app-settings .version-message'), (v) => v === 'Há uma nova versão disponível: 2.0.1', 'the version message');
        // The form is filled from the stored record and the version row from the version answer:
        // either may come first.
        await settles(
          () => driver.executeScript(`const t = (s) => document.querySelector(s)?.textContent?.replace(/\\s+/g, ' ').trim() ?? null;
            return { running: t('app-settings .running-version'), format: t('app-settings .stream-format-select'),
                     captions: document.querySelector('app-settings .captions-checkbox input')?.checked ?? null,
                     player: t('app-settings .player-select'), saveDisabled: document.querySelector('app-settings .save-button')?.disabled ?? null };`),
          { running: '2.0.0', format: 'ts', captions: true, player: 'ArtPlayer', saveDisabled: true },
          'the stored values in the form',
        );
        await pageShot(driver, 'settings-page-dark');

        await choose(driver, 'app-settings .language-select', 'Inglês');
        await choose(driver, 'app-settings .theme-select', 'Tema claro');
        await choose(driver, 'app-settings .player-select', 'MPV Player');
        await (await driver.findElement({ css: 'app-settings .mpv-path-row input' })).sendKeys(MPV_PATH);
        await click(driver, 'app-settings .add-epg');
        const before = services.counts.guide;
        // Enter in a text field submits the form through the enabled save button.
        await (await driver.findElement({ css: 'app-settings .epg-source:last-of-type input' })).sendKeys(`${services.base}/guide.xml`, Key.ENTER);

        // English was not loaded before the save: the saved toast waits for its texts and speaks English.
        const toasts = await waitFor(driver, 'return window.__toasts;', (v) => v.includes('Success! Configuration was saved.'), 'the saved toast');
        assert.ok(!toasts.includes('Sucesso! A configuração foi salva.'), JSON.stringify(toasts));
        // The guide's own toast replaces it when the fetch ends; the picture shows whichever is up.
        await pageShot(driver, 'settings-page-saved-toast');
        await waitFor(driver, text('app-settings .save-button'), (v) => v === 'save Save changes', 'English texts');
        assert.equal(await driver.executeScript('return document.documentElement.lang;'), 'en', 'the document speaks English');
        assert.deepEqual(await bodyTheme(driver), { dark: false, background: LIGHT_BACKGROUND });
        await waitFor(driver, 'return null;', () => services.counts.guide > before, 'a GET of the guide', 10_000).catch((error) => {
          throw new Error(`${error.message}; guide GETs ${services.counts.guide}`);
        });
        assert.equal(await driver.executeScript(`return document.querySelector('app-settings .save-button').disabled;`), true);
        const saved = await storedSettings(driver);
        assert.deepEqual(saved, {
          player: 'mpv', epgUrl: [`${services.base}/guide.xml`], streamFormat: 'ts', language: 'en', showCaptions: true,
          theme: 'LIGHT_THEME', mpvPlayerPath: MPV_PATH, vlcPlayerPath: '', remoteControl: false, remoteControlPort: 3000,
        });
        // Key order as the page stored it (the WebDriver answer does not keep it).
        const keys = await driver.executeAsyncScript(`(${settingsInPage})().then((record) => arguments[0](Object.keys(record)));`);
        assert.deepEqual(keys, ['player', 'epgUrl', 'streamFormat', 'language', 'showCaptions', 'theme', 'mpvPlayerPath', 'vlcPlayerPath', 'remoteControl', 'remoteControlPort']);
        await pageShot(driver, 'settings-page-light');
      });
    } finally {
      await app.close();
    }
  });

  test('a restart keeps language, theme, player, path and guide; the guide and mpv use them', async (t) => {
    const guideBefore = services.counts.guide;
    const app = await launch(profile);
    try {
      await captureOnFailure('settings-page', t, async () => {
        const { driver } = app;
        await waitForApp(driver);
        await waitFor(driver, 'return null;', () => services.counts.guide > guideBefore, 'the start-up GET of the guide');
        assert.deepEqual(await bodyTheme(driver), { dark: false, background: LIGHT_BACKGROUND });
        await openSettingsFromHome(driver);
        await waitFor(driver, text('app-settings .player-select'), (v) => v === 'MPV Player', 'MPV chosen');
        // The stored language's file may still be on its way when the page shows.
        await waitFor(driver, text('app-settings .save-button'), (v) => v === 'save Save changes', 'English texts');
        assert.equal(await driver.executeScript('return document.documentElement.lang;'), 'en', 'the stored language names the document');
        assert.equal(await driver.executeScript(`return document.querySelector('app-settings .mpv-path-row input').value;`), MPV_PATH);
        assert.deepEqual(
          await driver.executeScript(`return [...document.querySelectorAll('app-settings .epg-source input')].map((i) => i.value);`),
          [`${services.base}/guide.xml`],
        );

        const programmes = await invoke(driver, 'get_channel_programs', { channelId: CHANNEL });
        assert.equal(programmes.ok, true, JSON.stringify(programmes));
        assert.deepEqual(programmes.value.map((p) => p.title), ['Jornal da Manhã', 'Filme da Tarde', 'Noticias da Noite']);

        // No channel list opens a stream yet; play the fixture channel with the path the settings hold.
        const { mpvPlayerPath } = await storedSettings(driver);
        const started = await invoke(driver, 'open_in_mpv', { url: `${services.base}/clip.mp4`, path: mpvPlayerPath, title: CHANNEL });
        assert.equal(started.ok, true, JSON.stringify(started));
        const listed = await invoke(driver, 'get_active_mpv_processes');
        assert.ok(listed.value.some((p) => p.id === started.value && p.title === CHANNEL), JSON.stringify(listed));
        await invoke(driver, 'close_mpv_process', { processId: started.value });
      });
    } finally {
      await app.close();
    }
  });

  test('remove playlists: cancel keeps them, confirm empties Home and keeps the settings', async (t) => {
    const app = await launch(profile);
    try {
      await captureOnFailure('settings-page', t, async () => {
        const { driver } = app;
        await waitForApp(driver);
        await waitFor(driver, text('app-playlist-item .card-title'), (v) => v === 'Lista da Sala', 'the playlist on Home');
        await openSettingsFromHome(driver);

        await click(driver, 'app-settings .remove-all');
        await waitFor(driver, text('mat-dialog-container'), (v) => v?.includes('Are you sure you want to delete all playlist'), 'the confirmation');
        await clickInDialog(driver, '.confirm-dialog-cancel');
        await click(driver, 'app-settings .back-button');
        await waitFor(driver, text('app-playlist-item .card-title'), (v) => v === 'Lista da Sala', 'the playlist after cancelling');

        await openSettingsFromHome(driver);
        await click(driver, 'app-settings .remove-all');
        await clickInDialog(driver, '.confirm-dialog-confirm');
        await waitFor(driver, text('.mat-mdc-snack-bar-label'), (v) => v === 'All playlists were removed.', 'the removal toast');
        assert.ok(await driver.executeScript(`return !!document.querySelector('app-settings');`), 'the settings page stays');
        // The toast covers the back button in this small window until it goes.
        await waitFor(driver, `return document.querySelector('.mat-mdc-snack-bar-label') === null;`, Boolean, 'the toast to go');
        await click(driver, 'app-settings .back-button');
        await waitFor(driver, `return document.querySelectorAll('app-playlist-item').length;`, (n) => n === 0, 'an empty Home');
        assert.equal((await storedSettings(driver)).player, 'mpv');
      });
    } finally {
      await app.close();
    }
  });
});
