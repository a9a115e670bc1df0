// The two players only the M3U live-TV page places, in the real window: DPlayer (named by a stored
// settings record) and the audio player of radio channels, each inside the page's main area with
// its controls reachable at two window sizes, playing, and saying so when a stream is dead.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launch, makeProfile, paintedShot, removeDir, waitForApp } from '../lib/desktop.mjs';
import { captureOnFailure, stopDisplay } from '../lib/display.mjs';
import { startMediaServer } from '../lib/media.mjs';
import { m3uRecord, putPlaylists, storedSettings, withKeyValueStore } from '../lib/page-storage.mjs';
import { waitFor } from '../lib/wait.mjs';
import { closeAll } from '../lib/teardown.mjs';

after(() => stopDisplay());

const TITLE = 'Players Fixture';
// Mesa's llvmpipe under Xvfb: without its rasterizer threads (see xtream-players.test.mjs).
const ENV = { LP_NUM_THREADS: '0' };
const SIZES = [
  [800, 600],
  [1280, 960],
];

/** [name, file, radio] in file order; the missing files answer 404. */
const ENTRIES = [
  ['TV One', 'clip30.mp4', ''],
  ['TV Dead', 'missing.mp4', ''],
  ['Radio Tone', 'tone.aac', 'true'],
  ['Radio Dead', 'missing.aac', 'true'],
];

const record = (base) => m3uRecord(TITLE, ENTRIES.map(([name, file, radio]) => ({ name, url: `${base}/${file}`, radio })));

const waitLong = (driver, script, check, what, timeoutMs = 40_000) => waitFor(driver, script, check, what, timeoutMs);

/**
 * The main area (below the toolbar) and the named parts of the player in it, as page rectangles,
 * with the position of its media element. `show` runs first (to bring up controls that hide).
 */
const GEOMETRY = (player, parts, show = '') => `
  const main = document.querySelector('mat-drawer-content');
  const toolbar = main?.querySelector('app-toolbar');
  const host = main?.querySelector(${JSON.stringify(player)});
  const media = host?.querySelector('video, audio');
  if (!host || !media || !toolbar) return null;
  ${show}
  const r = (e) => { const b = e.getBoundingClientRect(); return { top: b.top, bottom: b.bottom, left: b.left, right: b.right, height: b.height }; };
  const m = r(main);
  const parts = {};
  for (const [name, selector] of ${JSON.stringify(Object.entries(parts))}) {
    const el = host.querySelector(selector);
    parts[name] = el ? r(el) : null;
  }
  return { box: { ...m, top: r(toolbar).bottom }, parts, t: media.currentTime, paused: media.paused,
           moving: host.getAnimations({ subtree: true }).some((a) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity) };`;

function assertInside(g, what) {
  for (const [name, part] of Object.entries(g.parts)) {
    assert.ok(part, `${what}: no ${name}`);
    assert.ok(part.height > 0, `${what}: the ${name} not drawn`);
    for (const [edge, sign] of [['top', 1], ['left', 1], ['bottom', -1], ['right', -1]]) {
      assert.ok(sign * (part[edge] - g.box[edge]) >= -1, `${what}: the ${name}'s ${edge} (${part[edge]}) outside the box ${JSON.stringify(g.box)}`);
    }
  }
}

/** Clicks through WebDriver at the element's centre, as a pointer would; a covered element fails. */
async function pointerClick(driver, selector) {
  const element = await driver.findElement({ css: selector });
  await driver.actions().move({ origin: element }).click().perform();
}

describe('DPlayer and the audio player on the M3U live-TV page', () => {
  let media;
  let app;
  let profile;

  before(async () => {
    media = await startMediaServer();
    profile = makeProfile();
    const first = await launch(profile, ENV);
    await waitForApp(first.driver);
    assert.equal(await putPlaylists(first.driver, [record(media.url)]), 'ok');
    // The settings page no longer offers DPlayer; a record an older build stored still names it.
    await first.driver.wait(async () => (await storedSettings(first.driver)) !== undefined, 15_000, 'no settings record stored');
    const written = await withKeyValueStore(first.driver, '(store, record) => store.put(record, "settings")', { ...(await storedSettings(first.driver)), player: 'dplayer' });
    assert.equal(written.error, undefined);
    await first.close();
    app = await launch(profile, ENV);
    await waitForApp(app.driver);
  });

  after(() =>
    closeAll(
      () => app?.close(),
      () => media?.close(),
      () => profile && removeDir(profile),
    ),
  );

  // The web view's own picture once a frame is painted after the step: the picture can otherwise lag behind the page.
  const shot = (name) => paintedShot(app.driver, name);

  async function chooseChannel(name) {
    const { driver } = app;
    const index = ENTRIES.findIndex(([entry]) => entry === name) + 1;
    await waitLong(
      driver,
      `const row = [...document.querySelectorAll('.all-channels .channel-row')].find((e) => e.textContent.trim() === ${JSON.stringify(`${index}. ${name}`)});
       if (row) row.click();
       return !!row;`,
      Boolean,
      `the row of ${name}`,
    );
    await waitLong(driver, `return document.querySelector('app-toolbar .channel-name')?.textContent.trim() ?? null;`, (n) => n === name, `${name} active`);
  }

  /** Waits for the player's position to move by a second past its first sign of life. */
  async function waitPlaying(script, what) {
    const first = await waitLong(app.driver, script, (g) => g && g.t > 0.2 && !g.paused, `${what} starts`);
    return waitLong(app.driver, script, (g) => g && g.t > first.t + 1, `${what} advances`);
  }

  for (const [width, height] of SIZES) {
    test(`at ${width}×${height}: DPlayer and the audio player stay inside the main area with their controls, play, and name a dead stream`, async (t) => {
      await captureOnFailure('live-tv-players', t, async () => {
        const { driver } = app;
        await driver.manage().window().setRect({ x: 0, y: 0, width, height });
        await waitLong(driver, `return [innerWidth, innerHeight];`, ([w, h]) => Math.abs(w - width) < 40 && Math.abs(h - height) < 80, `the window at ${width}×${height}`);
        // The page reads the stored record when it opens: open it afresh from the library card.
        await driver.executeScript(`history.pushState({}, '', '/'); dispatchEvent(new PopStateEvent('popstate', { state: {} }));`);
        await waitLong(
          driver,
          `const card = [...document.querySelectorAll('app-playlist-item .playlist-card')].find((e) => e.textContent.includes(${JSON.stringify(TITLE)}));
           if (card) card.click();
           return !!card;`,
          Boolean,
          'the library card',
        );
        await waitLong(driver, `return document.querySelectorAll('.all-channels .channel-row').length;`, (n) => n === ENTRIES.length, 'the channels listed');

        await chooseChannel('TV One');
        // DPlayer hides its controls while nothing moves over it; a pointer moving there brings them back.
        const dplayer = GEOMETRY('app-d-player', { frame: '.dplayer', controls: '.dplayer-controller', play: '.dplayer-play-icon' },
          `host.querySelector('.dplayer')?.dispatchEvent(new MouseEvent('mousemove', { bubbles: true }));`);
        await waitPlaying(dplayer, 'DPlayer');
        const shown = await waitLong(driver, dplayer, (g) => g && !g.moving, 'DPlayer\'s controls shown');
        assertInside(shown, `DPlayer ${width}×${height}`);
        await shot(`live-tv-players-dplayer-${width}x${height}`);
        await pointerClick(driver, 'app-d-player .dplayer-play-icon');
        await waitLong(driver, dplayer, (g) => g?.paused === true, 'DPlayer paused from its play button');

        await chooseChannel('TV Dead');
        await waitLong(driver, `return document.querySelector('app-d-player .playback-failed')?.textContent.trim() ?? null;`,
          (text) => text === 'Não foi possível reproduzir este conteúdo.', 'DPlayer\'s message for a dead stream');
        const failed = await driver.executeScript(GEOMETRY('app-d-player', { message: '.playback-failed' }));
        assertInside(failed, `DPlayer's message ${width}×${height}`);
        await shot(`live-tv-players-dplayer-dead-${width}x${height}`);

        await chooseChannel('Radio Tone');
        const audio = GEOMETRY('app-audio-player', { logo: '.logo', controls: '.controls', pause: '.controls .pause', volume: '.volume-panel' });
        const playing = await waitPlaying(audio, 'the audio player');
        assertInside(playing, `audio player ${width}×${height}`);
        const look = await driver.executeScript(`const style = (selector) => getComputedStyle(document.querySelector('app-audio-player ' + selector));
          return { activity: document.querySelector('app-audio-player .activity').classList.contains('playing'),
                   knob: style('.mdc-slider__thumb-knob').borderTopLeftRadius, track: style('.mdc-slider__track--inactive').backgroundColor };`);
        // A round knob on a drawn track, as a volume slider looks.
        assert.ok(look.activity && look.knob !== '0px' && look.track !== 'rgba(0, 0, 0, 0)', JSON.stringify(look));
        await shot(`live-tv-players-audio-${width}x${height}`);
        await pointerClick(driver, 'app-audio-player .controls .pause');
        await waitLong(driver, audio, (g) => g?.paused === true && g.parts.pause === null, 'the audio paused from its button');
        await pointerClick(driver, 'app-audio-player .mute');
        await waitLong(driver, `return document.querySelector('app-audio-player .mute')?.textContent.trim() ?? null;`, (icon) => icon === 'volume_off', 'the audio muted from its button');
        await shot(`live-tv-players-audio-muted-${width}x${height}`);

        await chooseChannel('Radio Dead');
        const dead = await waitLong(driver, GEOMETRY('app-audio-player', { controls: '.controls', error: '.error', volume: '.volume-panel' }),
          (g) => g?.parts.error !== null, 'the audio player\'s message for a dead stream');
        assert.equal(await driver.executeScript(`return document.querySelector('app-audio-player .error').textContent.trim();`), 'Não foi possível reproduzir esta rádio');
        assertInside(dead, `audio player's message ${width}×${height}`);
        await shot(`live-tv-players-audio-dead-${width}x${height}`);
      });
    });
  }
});
