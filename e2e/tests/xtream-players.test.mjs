// The library's live screen and film dialog with each embedded player in the real window: inside
// their boxes with their controls at two window sizes, a player change taking effect at the next
// channel, ArtPlayer seeking in a 25 s film, the short guide in the user's time zone and its
// not-available text, the message of a stream that does not play, and the keyboard in the film and
// episode dialogs.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Key } from 'selenium-webdriver';

import { invoke, launch, makeProfile, pageShot, removeDir, waitForApp } from '../lib/desktop.mjs';
import { captureOnFailure, screenshot, stopDisplay } from '../lib/display.mjs';
import { clickText, libraryAddressId, submitXtreamLogin } from '../lib/library.mjs';
import { makeHlsClip, makeMedia } from '../lib/media.mjs';
import { pointServerListAt, startServerList } from '../lib/server-list.mjs';
import { painted, waitFor } from '../lib/wait.mjs';
import { b64, startXtreamServer } from '../lib/xtream-server.mjs';
import { closeAll } from '../lib/teardown.mjs';

after(() => stopDisplay());

const USER = 'e2e-players';
const PASSWORD = 'pw1';
const FILM = 1001;
const SERIES = 2001;
const EPISODES = [3001, 3002];
const [GUIDED, UNGUIDED, DEAD] = [11, 12, 13];
const NOW = Math.floor(Date.now() / 1000);
// Under Xvfb the page is drawn by Mesa's llvmpipe, whose rasterizer threads free a finished
// frame's lists while the drawing thread may still read them: with videos drawn over several
// window sizes the web process died of it (segfault in swrast_dri.so, in the compositor's or
// Skia's thread). Without those threads llvmpipe draws in the caller's thread only.
const ENV = { TZ: 'America/Sao_Paulo', LP_NUM_THREADS: '0' };

const LISTS = {
  live_categories: [{ category_id: '1', category_name: 'News' }],
  live_streams: [
    { stream_id: GUIDED, name: 'Channel Guided', category_id: '1', stream_type: 'live' },
    { stream_id: UNGUIDED, name: 'Channel Plain', category_id: '1', stream_type: 'live' },
    { stream_id: DEAD, name: 'Channel Dead', category_id: '1', stream_type: 'live' },
  ],
  vod_categories: [{ category_id: '2', category_name: 'Films' }],
  vod_streams: [{ stream_id: FILM, name: 'Short Film', category_id: '2', container_extension: 'mp4', added: String(NOW) }],
  series_categories: [{ category_id: '3', category_name: 'Shows' }],
  series: [{ series_id: SERIES, name: 'Short Show', category_id: '3', last_modified: String(NOW) }],
};
const vodInfo = () => ({ info: { name: 'Short Film', duration: '00:00:25' }, movie_data: { stream_id: FILM, name: 'Short Film', container_extension: 'mp4' } });
const episodeTitle = (n) => `Short episode ${n}`;
const seriesInfo = () => ({
  info: { name: 'Short Show', cover: '', plot: 'Two episodes.', genre: 'Drama', releaseDate: '2021-01-01', rating: '7', episode_run_time: '1' },
  seasons: [],
  episodes: { 1: EPISODES.map((id, i) => ({ id: String(id), episode_num: i + 1, season: 1, title: episodeTitle(i + 1), container_extension: 'mp4', info: { duration: '00:00:30' } })) },
});

// The server writes its own clock (UTC) into the time texts, as common servers do; the timestamps are the instants.
const serverText = (seconds) => new Date(seconds * 1000).toISOString().slice(0, 19).replace('T', ' ');
function shortEpg(streamId, limit) {
  if (Number(streamId) !== GUIDED) return [];
  const start = NOW - 600;
  return Array.from({ length: Math.min(limit, 3) }, (_, i) => ({
    title: b64(`Show ${i}`),
    description: i === 1 ? '%%not base64%%' : b64(`About show ${i}`),
    start: serverText(start + i * 1800),
    end: serverText(start + (i + 1) * 1800),
    start_timestamp: String(start + i * 1800),
    stop_timestamp: String(start + (i + 1) * 1800),
  }));
}
const hhmm = (seconds) => new Intl.DateTimeFormat('en-GB', { timeZone: ENV.TZ, hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }).format(new Date(seconds * 1000));

const waitLong = (driver, script, check, what, timeoutMs = 40_000) => waitFor(driver, script, check, what, timeoutMs);
/** How long after the click on a dead channel its message may take. */
const DEAD_MESSAGE_MS = 5_000;
const TEXT = (selector) => `return [...document.querySelectorAll(${JSON.stringify(selector)})].map((e) => e.textContent.replace(/\\s+/g, ' ').trim());`;
const click = (driver, selector) =>
  waitLong(driver, `const el = document.querySelector(${JSON.stringify(selector)}); if (el) el.click(); return !!el;`, Boolean, `a click on ${selector}`);

/** The player's box, its video and its controls (the native ones are the video's own), as page rectangles. */
const GEOMETRY = (box) => `
  const box = document.querySelector(${JSON.stringify(box)});
  const view = box?.querySelector('app-web-player-view');
  const video = view?.querySelector('video');
  if (!box || !video) return null;
  // The engine's own frame (ArtPlayer sizes its video element inside it and clips it there).
  const frame = view.querySelector('.art-video-player, .video-js') ?? video;
  const controls = view.querySelector('.art-bottom, .vjs-control-bar') ?? video;
  const r = (e) => { const b = e.getBoundingClientRect(); return { top: b.top, bottom: b.bottom, left: b.left, right: b.right, height: b.height }; };
  const buffered = video.buffered.length ? video.buffered.end(video.buffered.length - 1) : 0;
  return { box: r(box), video: r(frame), controls: r(controls), t: video.currentTime, duration: video.duration, paused: video.paused, ready: video.readyState, buffered,
           tag: view.firstElementChild?.tagName.toLowerCase() };`;

/** Check on GEOMETRY: the engine `tag` plays (not paused, enough data, past its first half second). */
const playingIn = (tag) => (g) => g?.tag === tag && g.t > 0.5 && !g.paused && g.ready >= 3;

function assertInside(g, what) {
  for (const part of ['video', 'controls']) {
    for (const [edge, sign] of [['top', 1], ['left', 1], ['bottom', -1], ['right', -1]]) {
      assert.ok(sign * (g[part][edge] - g.box[edge]) >= -1, `${what}: the ${part}'s ${edge} (${g[part][edge]}) outside the box ${JSON.stringify(g.box)}`);
    }
  }
  assert.ok(g.controls.height > 0, `${what}: controls drawn`);
}

const PLAYERS = [
  ['artplayer', 'ArtPlayer', 'app-art-player'],
  ['html5', 'HTML5 Video Player', 'app-html-video-player'],
  ['videojs', 'VideoJs Player', 'app-vjs-player'],
];

describe('Embedded players in the library', () => {
  let server;
  let list;
  let media;
  let clip;
  let profile;
  let app;
  let playlistId;

  before(async () => {
    media = makeMedia();
    clip = makeHlsClip(30);
    const dir = path.join(media, 'movie', USER, PASSWORD);
    mkdirSync(dir, { recursive: true });
    copyFileSync(path.join(media, 'clip25.mp4'), path.join(dir, `${FILM}.mp4`));
    const episodes = path.join(media, 'series', USER, PASSWORD);
    mkdirSync(episodes, { recursive: true });
    for (const id of EPISODES) copyFileSync(path.join(media, 'clip30.mp4'), path.join(episodes, `${id}.mp4`));
    server = await startXtreamServer([{ username: USER, password: PASSWORD, exp_date: null, lists: { 1: LISTS }, vodInfo, seriesInfo, shortEpg }], {
      mediaRoot: media,
      liveClip: clip,
      deadLive: [DEAD],
    });
    list = await startServerList([{ name: 'Loopback TV', url: server.url, active: true }]);
    profile = makeProfile();
    app = await launch(profile, ENV);
    await waitForApp(app.driver);
    await pointServerListAt(app.driver, list.url);
    await submitXtreamLogin(app.driver, USER, PASSWORD);
    playlistId = await libraryAddressId(app.driver);
    await app.driver.executeScript(`window.__mediaLog = [];
      for (const name of ['loadstart', 'loadedmetadata', 'loadeddata', 'canplay', 'canplaythrough', 'play', 'playing', 'pause', 'seeking', 'seeked', 'waiting', 'stalled', 'suspend', 'emptied', 'abort', 'error', 'ended'])
        document.addEventListener(name, (e) => { if (e.target instanceof HTMLMediaElement) window.__mediaLog.push([name, Math.round(e.target.currentTime * 100) / 100, e.target.readyState, Math.round(performance.now())]); }, true);`);
    await waitLong(app.driver, `return !!document.querySelector('app-xtream-shell') && !document.querySelector('app-loading-overlay');`, Boolean, 'the import done');
  });

  after(() =>
    closeAll(
      () => app?.close(),
      () => profile && removeDir(profile),
      () => server?.close(),
      () => list?.close(),
      () => media && removeDir(media),
      () => clip && removeDir(clip),
    ),
  );

  /** The web view's own picture of the step: the X screen may still show the step before. */
  const shot = (name) => pageShot(app.driver, name);

  /** Waits for playback; a failure names the requests the server is still answering (a stuck engine holds them). */
  async function waitPlaying(script, check, what, timeoutMs) {
    try {
      return await waitLong(app.driver, script, check, what, timeoutMs);
    } catch (error) {
      const state = await app.driver
        .executeScript(
          `return { videos: [...document.querySelectorAll('video')].map((v) => ({ t: v.currentTime, paused: v.paused, seeking: v.seeking, ready: v.readyState, net: v.networkState, autoplay: v.autoplay, preload: v.preload, muted: v.muted, err: v.error?.code ?? null, src: v.currentSrc, buffered: [...Array(v.buffered.length).keys()].map((i) => [v.buffered.start(i), v.buffered.end(i)]), cls: v.closest('.video-js, .art-video-player')?.className ?? null })), log: (window.__mediaLog ?? []).slice(-60) };`,
        )
        .catch((e) => String(e));
      error.message += `; DIAG ${JSON.stringify(state)}`;
      error.message += `; still answering ${JSON.stringify(server.pending())}; last requests ${JSON.stringify(server.log.slice(-8).map((r) => [r.path, r.at % 100000]))}; now ${Date.now() % 100000}; output ${app.output().slice(-600)}`;
      throw error;
    }
  }

  /** Picks a player in the settings dialog of the library; a save closes the dialog, an unchanged choice leaves through its back button. */
  async function choosePlayer(label) {
    const { driver } = app;
    await click(driver, 'app-navigation .settings-button');
    // The form is filled from the stored record after the dialog opens; a choice made before would be overwritten.
    await waitLong(driver, TEXT('mat-dialog-container app-settings .player-select'), (v) => v.length === 1 && v[0] !== '', 'the settings dialog filled');
    await click(driver, 'app-settings .player-select');
    await clickText(driver, 'mat-option', label);
    await waitLong(driver, TEXT('app-settings .player-select'), (v) => v[0] === label, `${label} chosen`);
    await waitLong(driver, `return !document.querySelector('.mat-mdc-select-panel');`, Boolean, 'the option list closed');
    const changed = await driver.executeScript(`return document.querySelector('app-settings .save-button').disabled === false;`);
    await click(driver, changed ? 'app-settings .save-button' : 'app-settings .back-button');
    await waitLong(driver, `return !document.querySelector('mat-dialog-container');`, Boolean, 'the settings dialog closed');
  }

  /** Opens the live screen's "News" channels, going back from a channel list the screen kept open. */
  async function openLive() {
    const { driver } = app;
    await click(driver, 'app-navigation [data-content-type="live"]');
    // One script acts on what the screen shows now: the screen may still be changing between two reads.
    await waitLong(
      driver,
      `const entry = [...document.querySelectorAll('app-live-stream-layout .category-entry')].find((e) => e.textContent.trim().startsWith('News'));
       if (entry) { entry.click(); return true; }
       document.querySelector('app-live-stream-layout .back-button')?.click();
       return false;`,
      Boolean,
      'the News channels opened',
    );
    await waitLong(driver, `return document.querySelectorAll('app-portal-channels-list .channel-row').length;`, (n) => n === 3, 'the three channels listed');
  }

  async function playChannel(id) {
    await click(app.driver, `app-portal-channels-list .channel-row[data-stream-id="${id}"]`);
    await waitLong(app.driver, `return document.querySelector('app-portal-channels-list .channel-row.active')?.dataset.streamId ?? null;`, (v) => v === String(id), `channel ${id} marked`);
  }

  test('the short guide shows the channel row\'s times in the user\'s zone, "No description" for a bad text, the not-available text for none', async (t) => {
    await captureOnFailure('xtream-players', t, async () => {
      const { driver } = app;
      await openLive();
      const row = await waitLong(driver, `const r = document.querySelector('app-portal-channels-list .channel-row[data-stream-id="${GUIDED}"]');
        return r?.querySelector('.program-time.end')?.textContent.trim() ? [...r.querySelectorAll('.program-time')].map((e) => e.textContent.trim()) : null;`, Boolean, 'the row times');
      const start = NOW - 600;
      assert.deepEqual(row, [hhmm(start), hhmm(start + 1800)]);
      await playChannel(GUIDED);
      const guide = await waitLong(driver, TEXT('app-live-stream-layout app-epg-view .item'), (rows) => rows.length === 3, 'three guide entries');
      assert.ok(guide[0].startsWith(`Show 0About show 0${row[0]} - ${row[1]} (`), guide[0]);
      assert.ok(guide[1].startsWith(`Show 1No description${hhmm(start + 1800)} - ${hhmm(start + 3600)}`), guide[1]);
      await shot('xtream-players-guide');
      await playChannel(UNGUIDED);
      await waitLong(driver, TEXT('app-live-stream-layout .guide-area .not-available'), (v) => v[0] === 'Ops, EPG não está disponível para este canal.', 'the not-available text');
      await shot('xtream-players-guide-not-available');
    });
  });

  for (const [player, label, tag] of PLAYERS) {
    test(`${label} stays inside its box with its controls on the live screen and in the film dialog, at 800×600 and 1280×960`, async (t) => {
      await captureOnFailure('xtream-players', t, async () => {
        const { driver } = app;
        await choosePlayer(label);
        for (const [width, height] of [
          [800, 600],
          [1280, 960],
        ]) {
          await driver.manage().window().setRect({ x: 0, y: 0, width, height });
          await waitLong(driver, `return [innerWidth, innerHeight];`, ([w, h]) => Math.abs(w - width) < 40 && Math.abs(h - height) < 80, `the window at ${width}×${height}`);
          await openLive();
          await playChannel(GUIDED);
          const live = await waitPlaying(GEOMETRY('app-live-stream-layout .player-area'), playingIn(tag), `${player} playing on the live screen`);
          assertInside(live, `${player} live ${width}×${height}`);
          await shot(`xtream-players-live-${player}-${width}x${height}`);

          await click(driver, 'app-navigation [data-content-type="vod"]');
          await clickText(driver, 'app-xtream-main-container .category-entry', 'Films');
          await clickText(driver, 'app-grid-list .card .title', 'Short Film');
          await waitLong(driver, TEXT('.film-details .title'), (x) => x[0] === 'Short Film', 'the film page');
          // Once a position is kept the page offers "Continuar" in the place of the play button.
          await click(driver, '.film-details .continue, .film-details .play');
          const dialog = await waitPlaying(GEOMETRY('mat-dialog-container .player-area'), playingIn(tag), `${player} playing in the film dialog`);
          assertInside(dialog, `${player} dialog ${width}×${height}`);
          // A resumed film starts past 0.5 s already: only a position moving on shows it plays.
          await waitPlaying(GEOMETRY('mat-dialog-container .player-area'), (g) => g && !g.paused && g.t >= dialog.t + 0.5, `${player} advancing in the film dialog from ${dialog.t}`);
          const dialogBox = await driver.executeScript(`const b = document.querySelector('mat-dialog-container').getBoundingClientRect(); return { bottom: b.bottom, right: b.right };`);
          assert.ok(dialogBox.bottom <= height && dialog.controls.bottom <= dialogBox.bottom + 1, `${player} dialog controls reachable ${JSON.stringify(dialogBox)}`);
          await shot(`xtream-players-dialog-${player}-${width}x${height}`);
          await click(driver, '.player-dialog-close');
          await waitLong(driver, `return !document.querySelector('mat-dialog-container');`, Boolean, 'the dialog closed');
        }
      });
    });
  }

  test('ArtPlayer plays the 25 s film with its real duration and seeks in it', async (t) => {
    await captureOnFailure('xtream-players', t, async () => {
      const { driver } = app;
      await choosePlayer('ArtPlayer');
      await click(driver, 'app-navigation [data-content-type="vod"]');
      await clickText(driver, 'app-xtream-main-container .category-entry', 'Films');
      await clickText(driver, 'app-grid-list .card .title', 'Short Film');
      await waitLong(driver, TEXT('.film-details .title'), (x) => x[0] === 'Short Film', 'the film page');
      await click(driver, '.film-details .continue, .film-details .play');
      const shown = `const v = document.querySelector('mat-dialog-container app-art-player video');
        const time = document.querySelector('mat-dialog-container .art-control-time')?.textContent.trim() ?? null;
        return v ? { t: v.currentTime, d: v.duration, time } : null;`;
      const playing = await waitPlaying(shown, (s) => s && s.t > 0.5 && /\/ 00:25$/.test(s.time ?? ''), 'the real duration shown');
      assert.ok(Math.abs(playing.d - 25) < 0.5, JSON.stringify(playing));
      await driver.executeScript(`document.querySelector('mat-dialog-container app-art-player video').currentTime = 20;`);
      await waitLong(driver, shown, (s) => s && s.t >= 20 && s.t < 25, 'the position at 20 s');
      await shot('xtream-players-artplayer-seek');
      // The web view's picture may lack the frame after a seek; the screen shows it (and the time) once drawn.
      await app.driver.executeAsyncScript(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
      await screenshot('xtream-players-artplayer-seek-screen');
      await click(driver, '.player-dialog-close');
      await waitLong(driver, `return !document.querySelector('mat-dialog-container');`, Boolean, 'the dialog closed');
      assert.ok(playlistId);
    });
  });

  test('a player change takes effect at the next channel, with nothing left of the engine before', async (t) => {
    await captureOnFailure('xtream-players', t, async () => {
      const { driver } = app;
      await choosePlayer('HTML5 Video Player');
      await openLive();
      await playChannel(GUIDED);
      await waitPlaying(GEOMETRY('app-live-stream-layout .player-area'), playingIn('app-html-video-player'), 'HTML5 playing');
      await choosePlayer('VideoJs Player');
      assert.equal(await driver.executeScript(`return document.querySelector('app-web-player-view').firstElementChild.tagName.toLowerCase();`), 'app-html-video-player');
      const asked = server.log.length;
      await playChannel(UNGUIDED);
      await waitPlaying(GEOMETRY('app-live-stream-layout .player-area'), playingIn('app-vjs-player'), 'VideoJs playing the next channel', 60_000);
      assert.ok(server.log.slice(asked).some((r) => r.path.endsWith(`/${UNGUIDED}.m3u8`)), 'the next channel asked for');
      assert.deepEqual(await driver.executeScript(`return [...document.querySelectorAll('video')].length;`), 1);
      await playChannel(GUIDED);
      await waitPlaying(`const v = document.querySelector('app-web-player-view video'); return v ? v.currentTime : null;`, (time) => time > 0.5, 'VideoJs playing a third channel', 60_000);
      await shot('xtream-players-switched-videojs');
    });
  });

  /**
   * The element that holds the keyboard for each engine in a dialog, and whether the engine acts on
   * Space and the arrows there by itself: ArtPlayer does; WebKitGTK's own video controls and VideoJs
   * (its hot keys are off unless asked for) take no keys on the focused player.
   */
  const KEYBOARD = {
    artplayer: { target: '.artplayer-container', keys: true },
    html5: { target: 'video#video-player', keys: false },
    videojs: { target: 'div.video-js', keys: false },
  };

  /** The dialog's heading, its video and where the keyboard is: 'player' (the engine's element), a button's classes, or a tag. */
  const DIALOG = (target) => `
    const dialog = document.querySelector('mat-dialog-container');
    const video = dialog?.querySelector('app-web-player-view video');
    if (!dialog || !video) return null;
    const active = document.activeElement;
    const focus = active?.matches(${JSON.stringify(target)}) && active.closest('app-web-player-view') ? 'player'
      : active?.tagName === 'BUTTON' ? active.className : active?.tagName.toLowerCase() ?? null;
    return { title: dialog.querySelector('.player-dialog-title')?.textContent.trim(), src: video.currentSrc, t: video.currentTime,
             paused: video.paused, focus, keys: window.__keys.length };`;

  /** Presses one key on what holds the focus, and waits until the page has had it. */
  async function press(key) {
    const before = await app.driver.executeScript(`return window.__keys.length;`);
    await app.driver.actions().sendKeys(key).perform();
    await waitLong(app.driver, `return window.__keys.length;`, (n) => n > before, 'the key handled');
  }

  /** Tabs through the dialog until `selector` holds the focus. */
  async function tabTo(selector) {
    for (let presses = 0; presses < 40; presses++) {
      await press(Key.TAB);
      if (await app.driver.executeScript(`return document.activeElement?.matches(arguments[0]) ?? false;`, selector)) return;
    }
    assert.fail(`40 presses of Tab did not reach ${selector}`);
  }

  /** Space on the player: ArtPlayer pauses and plays again; an engine without keys goes on, and the dialog stays as it was. */
  async function spaceOnPlayer(player, expected) {
    const { driver } = app;
    const { target, keys } = KEYBOARD[player];
    await press(Key.SPACE);
    if (keys) await waitLong(driver, DIALOG(target), (s) => s?.paused, `${player} paused by Space`);
    // Then the page at rest: a press of a button would have started a close or a new title by then.
    await painted(driver);
    const state = await driver.executeScript(DIALOG(target));
    assert.ok(state, `${player}: the dialog still open after Space`);
    assert.equal(state.title, expected.title, `${player}: Space changed the title`);
    assert.ok(state.src.endsWith(expected.file), `${player}: Space changed the stream to ${state.src}`);
    assert.equal(state.paused, keys, `${player}: paused after Space`);
    return state;
  }

  for (const [player, label] of PLAYERS) {
    test(`${label} in the dialogs: the keyboard starts on the player, Space never presses a button, Tab reaches them`, async (t) => {
      await captureOnFailure('xtream-players', t, async () => {
        const { driver } = app;
        const { target, keys } = KEYBOARD[player];
        await driver.executeScript(`if (!window.__keys) { window.__keys = []; document.addEventListener('keydown', (e) => window.__keys.push(e.key), true); }`);
        // From their beginnings: a film the tests before left near its end would end before the keys.
        for (const [table, column, id] of [['movie_progress', 'movie_id', FILM], ['episode_progress', 'series_id', SERIES]]) {
          const done = await invoke(driver, 'plugin:sql|execute', { db: 'sqlite:database.db', query: `DELETE FROM ${table} WHERE ${column} = ?`, values: [id] });
          assert.ok(done.ok, done.error);
        }
        await choosePlayer(label);

        await click(driver, 'app-navigation [data-content-type="vod"]');
        await clickText(driver, 'app-xtream-main-container .category-entry', 'Films');
        await clickText(driver, 'app-grid-list .card .title', 'Short Film');
        await waitLong(driver, TEXT('.film-details .title'), (x) => x[0] === 'Short Film', 'the film page');
        await click(driver, '.film-details .continue, .film-details .play');
        const film = await waitPlaying(DIALOG(target), (s) => s && !s.paused && s.t > 0.5 && s.focus === 'player', `${player} playing in the film dialog with the keyboard`);
        t.diagnostic(`${player}: the film playing at ${film.t} s`);
        await spaceOnPlayer(player, { title: 'Short Film', file: `/${FILM}.mp4` });
        // The screen, since the web view's own picture may lack a paused video's frame.
        await screenshot(`xtream-players-keys-film-${player}`);
        await tabTo('.player-dialog-close');
        await press(Key.SPACE);
        await waitLong(driver, `return !document.querySelector('mat-dialog-container');`, Boolean, 'the film dialog closed by Space on Fechar');

        await click(driver, 'app-navigation [data-content-type="series"]');
        await clickText(driver, 'app-xtream-main-container .category-entry', 'Shows');
        await clickText(driver, 'app-grid-list .card .title', 'Short Show');
        await click(driver, '.season-card');
        await click(driver, '.episode[data-episode-num="1"] .play');
        await waitPlaying(DIALOG(target), (s) => s?.title === episodeTitle(1) && !s.paused && s.t > 0.5 && s.focus === 'player', `${player} playing the first episode with the keyboard`);
        assert.deepEqual(await driver.executeScript(TEXT('mat-dialog-container mat-dialog-actions button')), ['skip_nextPróximo Episódio', 'Fechar']);
        await spaceOnPlayer(player, { title: episodeTitle(1), file: `/${EPISODES[0]}.mp4` });
        await screenshot(`xtream-players-keys-episode-${player}`);
        if (keys) {
          await press(Key.SPACE);
          const again = await waitLong(driver, DIALOG(target), (s) => s && !s.paused, `${player} playing again after a second Space`);
          await press(Key.ARROW_RIGHT);
          // The engine seeks 5 s forward (the episode lasts 30 s).
          await waitLong(driver, DIALOG(target), (s) => s && s.t >= again.t + 4.5, `${player} 5 s further after the right arrow, from ${again.t}`);
        }
        await tabTo('.next-episode');
        await press(Key.SPACE);
        await waitLong(driver, DIALOG(target), (s) => s?.title === episodeTitle(2) && s.src.endsWith(`/${EPISODES[1]}.mp4`), 'the next episode after Space on Próximo Episódio');
        await click(driver, '.player-dialog-close');
        await waitLong(driver, `return !document.querySelector('mat-dialog-container');`, Boolean, 'the episode dialog closed');
      });
    });
  }

  test('a stream that does not play shows a short message instead of the spinner, in every player', async (t) => {
    await captureOnFailure('xtream-players', t, async () => {
      const { driver } = app;
      for (const [player, label] of PLAYERS) {
        await choosePlayer(label);
        await openLive();
        const clicked = Date.now();
        await playChannel(DEAD);
        // Each engine reports a playlist answered 404 at once, about a second after the click: the
        // bound leaves a slow machine room, not the 20 s of the time-out.
        await waitFor(
          driver,
          TEXT('app-live-stream-layout .player-area .playback-failed'),
          (v) => v[0] === 'Não foi possível reproduzir este conteúdo.',
          `${player}'s message within 5 s of the click`,
          Math.max(1, DEAD_MESSAGE_MS - (Date.now() - clicked)),
        );
        t.diagnostic(`${player}: the message ${Date.now() - clicked} ms after the click`);
        // The message stands in place of the spinner: an engine's spinner still drawn lies under it, hidden.
        const seen = await driver.executeScript(`
          const message = document.querySelector('app-live-stream-layout .player-area .playback-failed');
          // The message and the spinners let clicks through; for this look only they are targets of their own.
          const spinners = [...document.querySelectorAll('app-live-stream-layout .player-area :is(.art-loading, .vjs-loading-spinner)')];
          for (const e of [message, ...spinners]) e.style.pointerEvents = 'auto';
          const found = spinners
            .filter((s) => s.getClientRects().length && getComputedStyle(s).visibility !== 'hidden' && getComputedStyle(s).display !== 'none')
            .map((s) => { const b = s.getBoundingClientRect(); const at = document.elementsFromPoint(b.left + b.width / 2, b.top + b.height / 2);
                          return { covered: at[0] === message, background: getComputedStyle(message).backgroundColor }; });
          for (const e of [message, ...spinners]) e.style.pointerEvents = '';
          return found;`);
        for (const spinner of seen) assert.ok(spinner.covered && spinner.background === 'rgb(0, 0, 0)', `${player}: a spinner shows through the message ${JSON.stringify(spinner)}`);
        await shot(`xtream-players-failed-${player}`);
        await playChannel(GUIDED);
        await waitPlaying(`const v = document.querySelector('app-web-player-view video'); return v && !document.querySelector('.playback-failed') ? v.currentTime : null;`, (time) => time > 0.5, `${player} playing again`);
      }
    });
  });
});
