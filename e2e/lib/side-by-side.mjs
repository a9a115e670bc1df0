// Several players at once on one page: the check page in a frame each, side by side, read together
// in one page call, with every appearance of a player's message recorded as it happens, so that a
// message shown for a moment between two reads is seen too.
import assert from 'node:assert/strict';

import { CHECK_STATE } from './live-hls.mjs';
import { waitUntil } from './wait.mjs';

/** The embedded engines of the check page. */
export const ENGINES = ['art', 'html5', 'dplayer', 'vjs'];

// Each frame's document gets a recorder of its message: every change, with its time (ms since the epoch).
const RECORDER = `
  const record = (doc) => {
    if (doc.__messages) return;
    const log = (doc.__messages = []);
    let last = null;
    const look = () => {
      const overlay = doc.querySelector('app-player-check app-playback-failed');
      const text = overlay?.textContent.trim() || null;
      const now = text && { reason: overlay.dataset.reason || 'failed', text };
      if ((now && now.reason + now.text) !== (last && last.reason + last.text)) log.push({ at: Date.now(), ...(now ?? { reason: null }) });
      last = now;
    };
    new MutationObserver(look).observe(doc, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['data-reason'] });
    look();
    // What the player logs (its supervisor's states and reasons), the newest 100 lines, for a failure's account.
    const lines = (doc.__console = []);
    const console = doc.defaultView.console;
    for (const level of ['info', 'warn', 'error']) {
      const write = console[level].bind(console);
      console[level] = (...parts) => {
        lines.push(new Date().toISOString().slice(14, 23) + ' ' + parts.map((x) => (typeof x === 'string' ? x : x instanceof Error ? x.message : JSON.stringify(x) ?? String(x))).join(' ').slice(0, 160));
        if (lines.length > 100) lines.shift();
        write(...parts);
      };
    }
  };`;

const FRAMES = `[...document.querySelectorAll('#side-by-side iframe')]`;

// Each engine's own play and pause buttons.
const PRESS = `
  const BUTTONS = {
    art: { play: '.art-control-playAndPause .art-icon-play', pause: '.art-control-playAndPause .art-icon-pause' },
    dplayer: { play: '.dplayer-play-icon', pause: '.dplayer-play-icon' },
    vjs: { play: '.vjs-play-control', pause: '.vjs-play-control' },
  };
  const press = (frame, m, action) => {
    const button = BUTTONS[frame.dataset.element] && frame.contentDocument.querySelector(BUTTONS[frame.dataset.element][action]);
    const target = button ?? m;
    const view = frame.contentWindow;
    for (const type of ['pointerdown', 'mousedown', 'pointerup', 'mouseup']) {
      const Event = type.startsWith('pointer') ? view.PointerEvent : view.MouseEvent;
      target.dispatchEvent(new Event(type, { bubbles: true, cancelable: true, composed: true, button: 0, isPrimary: true, pointerType: 'mouse' }));
    }
    if (button) return void button.dispatchEvent(new view.MouseEvent('click', { bubbles: true, cancelable: true, composed: true, button: 0 }));
    if (action === 'pause') m.pause();
    else m.play().catch(() => undefined);
  };`;

/**
 * A board of check pages in frames on the page `run` drives: `run(script)` runs a function body in
 * the top page and answers its value (WebDriver's executeScript, or a playwright page's evaluate).
 * `open(players)` ([{key, element, url}]) lays them out anew and waits until each page is ready;
 * `read()` → {key: CHECK_STATE}; `seek(seconds)` sets every frame's position; `userPause()` (→ the keys it
 * paused) and `userPlay()` press pause or play, where the player plays or stands paused, as its controls do; `messages()` → {key: [{at, reason, text}]}, every change of the
 * message since the frame opened (reason null: gone); `console()` → {key: [line]}, what each player logged last; `close()` removes the frames.
 */
export function sideBySide(run) {
  return {
    async open(players) {
      await run(`
        const players = ${JSON.stringify(players)};
        document.getElementById('side-by-side')?.remove();
        const box = document.createElement('div');
        box.id = 'side-by-side';
        const columns = Math.ceil(Math.sqrt(players.length));
        box.style.cssText = 'position:fixed;inset:0;z-index:100000;background:#000;display:grid;gap:2px;' +
          'grid-template-columns:repeat(' + columns + ',1fr);grid-auto-rows:1fr';
        for (const { key, element, url } of players) {
          const frame = document.createElement('iframe');
          frame.dataset.key = key;
          frame.dataset.element = element;
          frame.style.cssText = 'border:0;width:100%;height:100%';
          frame.src = '/__player-check?' + new URLSearchParams({ element, url });
          box.append(frame);
        }
        document.body.append(box);`);
      await waitUntil(
        () => run(`${RECORDER}
          const ready = ${FRAMES}.map((f) => f.contentDocument?.querySelector('app-player-check')?.dataset.ready === 'true' && f);
          if (!ready.every(Boolean)) return false;
          for (const frame of ready) record(frame.contentDocument);
          return true;`),
        'the check pages in their frames',
        30_000,
      );
    },
    read: () => run(`const stateOf = (document) => { ${CHECK_STATE} };
      return Object.fromEntries(${FRAMES}.map((f) => [f.dataset.key, f.contentDocument ? stateOf(f.contentDocument) : null]));`),
    messages: () => run(`return Object.fromEntries(${FRAMES}.map((f) => [f.dataset.key, f.contentDocument?.__messages ?? []]));`),
    /** {key: [line]}: the newest lines each frame's player logged, each with its minute-less time. */
    console: () => run(`return Object.fromEntries(${FRAMES}.map((f) => [f.dataset.key, f.contentDocument?.__console ?? []]));`),
    /** Sets every frame's video to `seconds`, as an engine's progress bar does. */
    seek: (seconds) => run(`for (const f of ${FRAMES}) { const m = f.contentDocument?.querySelector('app-player-check video'); if (m) m.currentTime = ${Number(seconds)}; }`),
    // The engine's own play or pause button, pressed as a pointer does (the plain element's are
    // the browser's own controls, out of a page's reach: a press on it, then its pause or play).
    // A pause answers the keys whose element it paused (one its engine paused shows a play button).
    userPause: () => run(`${PRESS}
      return ${FRAMES}.filter((f) => {
        const m = f.contentDocument?.querySelector('app-player-check video');
        if (!m || m.paused) return false;
        press(f, m, 'pause');
        return true;
      }).map((f) => f.dataset.key);`),
    // As a user does: play is pressed only where the player stands paused (a toggle pressed on a
    // player already playing again would pause it).
    userPlay: () => run(`${PRESS}
      for (const f of ${FRAMES}) {
        const m = f.contentDocument?.querySelector('app-player-check video');
        if (m?.paused) press(f, m, 'play');
      }`),
    close: () => run(`document.getElementById('side-by-side')?.remove();`),
  };
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Reads the board every 200 ms and keeps each player's samples ({at, ...CHECK_STATE}) until
 * `done(samples)` holds ({key: sample[]}), and answers them; fails naming `what` after `timeoutMs`
 * with each player's last sample.
 */
export async function follow(board, done, what, timeoutMs) {
  const samples = {};
  const began = Date.now();
  for (;;) {
    const states = await board.read();
    const at = Date.now();
    for (const [key, state] of Object.entries(states)) (samples[key] ??= []).push({ at, ...(state ?? {}) });
    if (done(samples)) return samples;
    if (at - began > timeoutMs) {
      const last = Object.fromEntries(Object.entries(samples).map(([key, list]) => [key, list.at(-1)]));
      assert.fail(`${what}: not within ${timeoutMs} ms; last seen ${JSON.stringify(last)}`);
    }
    await pause(200);
  }
}

/**
 * Media seconds a player's samples advanced from `since` on: the sum of its forward steps, each
 * counted up to 2 s (a jump further is a seek or a new source, not playback).
 */
export function playedSince(list, since = 0) {
  let played = 0;
  for (let i = 1; i < list.length; i++) {
    if (list[i - 1].at < since) continue;
    const step = (list[i].t ?? 0) - (list[i - 1].t ?? 0);
    if (step > 0 && !list[i].failed) played += Math.min(step, 2);
  }
  return played;
}

/** The longest stretch (ms) from `since` on in which the position did not move. */
export function longestStand(list, since = 0) {
  let longest = 0;
  let moved = null;
  for (let i = 0; i < list.length; i++) {
    if (list[i].at < since) continue;
    if (moved === null || list[i].t !== list[i - 1]?.t) moved = list[i].at;
    longest = Math.max(longest, list[i].at - moved);
  }
  return longest;
}

/** The time (ms since the epoch) of the last sample before `before` at which the position moved. */
export function lastMove(list, before = Infinity) {
  let at = list[0]?.at ?? 0;
  for (let i = 1; i < list.length && list[i].at <= before; i++) if (list[i].t !== list[i - 1].t) at = list[i].at;
  return at;
}

/** Waits until every player of the board has played `seconds` of media with no message; answers the samples. */
export function allPlaying(board, keys, seconds, what, timeoutMs = 60_000) {
  return follow(
    board,
    (samples) => {
      const shown = keys.filter((key) => samples[key]?.at(-1)?.failed);
      if (shown.length) assert.fail(`${what}: the message shows in ${shown.join(', ')} before the fault: ${JSON.stringify(shown.map((key) => samples[key].at(-1)))}`);
      return keys.every((key) => playedSince(samples[key] ?? []) >= seconds);
    },
    what,
    timeoutMs,
  );
}

/**
 * Runs a step on the board; when it fails, its error ends with the last lines each player named in
 * it logged, so that a run's log says what the supervisor saw and did.
 */
export async function withPlayerLog(board, body) {
  try {
    await body();
  } catch (error) {
    const logs = await board.console().catch(() => ({}));
    const named = Object.keys(logs).filter((key) => new RegExp(`\\b${key}:`).test(error.message));
    for (const key of named) error.message += `\n${key} logged: ${logs[key].slice(-12).join(' | ')}`;
    throw error;
  }
}
