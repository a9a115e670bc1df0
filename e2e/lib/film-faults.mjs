// Films that go wrong as real servers and files do, played in several engines at once on one board
// (side-by-side.mjs): an answer cut in the middle and then refused for a while, damaged samples in
// the middle of the file, and a proxying server that hands the film out in bursts. Every answer
// carries CORS, and every error a short body, as a CDN's do.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import http from 'node:http';

import { makeMp4Film } from './media.mjs';
import { follow, longestStand, playedSince } from './side-by-side.mjs';
import { byteRange } from './static-server.mjs';
import { listenLoopback } from './teardown.mjs';
import { removeDir, tempDir } from './temp.mjs';
import { spawnSync } from 'node:child_process';

const FILM_SECONDS = 60;
const BURST_BYTES = 1024 * 1024;
const BURST_EVERY_MS = 11_000;
const REFUSED_MS = 10_000;

const s = (ms) => (ms / 1000).toFixed(1);
const later = (fn, ms) => setTimeout(fn, ms).unref();

/** A 60 s film at about 2 Mbit/s (so that a 1 MB burst is about 4 s of it), index first. */
function makeFilm(dir) {
  const result = spawnSync('ffmpeg', [
    ...['-hide_banner', '-loglevel', 'error', '-y'],
    ...['-f', 'lavfi', '-i', 'testsrc=size=640x360:rate=25', '-f', 'lavfi', '-i', 'sine', '-t', String(FILM_SECONDS)],
    // Noise keeps the encoder at its rate.
    ...['-vf', 'noise=alls=12:allf=t', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-g', '25', '-b:v', '2M', '-maxrate', '2M', '-bufsize', '2M', '-c:a', 'aac'],
    ...['-movflags', '+faststart', 'film.mp4'],
  ], { cwd: dir, timeout: 120_000 });
  if (result.status !== 0) return readFileSync(makeMp4Film(dir, FILM_SECONDS));
  return readFileSync(`${dir}/film.mp4`);
}

/** The sample data's span in an MP4 (index first): [start, end) of its `mdat` box's body. */
function mdatSpan(mp4) {
  for (let at = 0; at + 8 <= mp4.length; ) {
    let size = mp4.readUInt32BE(at);
    const type = mp4.toString('latin1', at + 4, at + 8);
    let header = 8;
    if (size === 1) [size, header] = [Number(mp4.readBigUInt64BE(at + 8)), 16];
    if (size === 0) size = mp4.length - at;
    if (type === 'mdat') return [at + header, at + size];
    at += size;
  }
  throw new Error('no mdat box in the film');
}

/** A short error page, readable across origins, as a CDN answers. */
function refuse(res, status, text) {
  res.writeHead(status, { 'Content-Type': 'text/html' }).end(`<html><head><title>${status} ${text}</title></head><body><h1>${status} ${text}</h1></body></html>\n`);
}

/**
 * Starts the film server: `/cut/NAME/film.mp4` the film, whose first answer breaks off after half
 * its bytes (sent a quarter faster than the film plays), and then every request 503 for 10 s, then
 * answered again (`cutAt(NAME)`: when it broke off; `refusals(NAME)`: the 503s); `/damaged/film.mp4` the film with noise over 256 KiB of its samples at the middle
 * (`damagedAt`: the position in seconds there); `/bursts/film.mp4` the film, each answer sent in
 * bursts of 1 MB, the first at once and then one every 11 s. Byte ranges everywhere.
 * @returns {Promise<{url: string, seconds: number, damagedAt: number, cutAt: (name: string) => number | undefined, refusals: (name: string) => number, requests: string[], close: () => Promise<void>}>}
 */
export async function startFilmFaults() {
  const dir = tempDir('corvane-e2e-film-');
  const film = makeFilm(dir);
  const [start, end] = mdatSpan(film);
  const middle = Math.floor((start + end) / 2);
  const damaged = Buffer.from(film);
  randomBytes(256 * 1024).copy(damaged, middle);
  // The samples lie in time order, so the share of the data before the damage is about its position.
  const damagedAt = ((middle - start) / (end - start)) * FILM_SECONDS;
  const cuts = new Map();
  // A quarter faster than the film plays: little is ahead of the position when the answer breaks off.
  const perTick = Math.ceil((film.length / FILM_SECONDS) * 1.25 / 10);
  const requests = [];
  const refused = new Map();
  const timers = new Set();

  const server = http.createServer((req, res) => {
    requests.push(`${req.url} ${req.headers.range ?? ''}`.trim());
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.setHeader('Cache-Control', 'no-store');
    const cut = /^\/cut\/([\w-]+)\/film\.mp4$/.exec(req.url);
    if (cut) {
      const name = cut[1];
      const at = cuts.get(name);
      if (at === undefined) {
        cuts.set(name, Infinity);
        // An answer the player drops before the cut leaves the next request the first.
        res.on('close', () => cuts.get(name) === Infinity && cuts.delete(name));
        return void answer(film, req, res, { cutAfter: Math.floor(film.length / 2), onCut: () => cuts.set(name, Date.now()), perTick });
      }
      if (at === Infinity || Date.now() < at + REFUSED_MS) {
        refused.set(name, (refused.get(name) ?? 0) + 1);
        return refuse(res, 503, 'Service Unavailable');
      }
      return void answer(film, req, res);
    }
    if (req.url === '/damaged/film.mp4') return void answer(damaged, req, res);
    if (req.url === '/bursts/film.mp4') return void answer(film, req, res, { bursts: true });
    refuse(res, 404, 'Not Found');
  });

  // Answers the range asked of `body`: at once, broken off at byte `cutAfter` of the body, or in bursts.
  function answer(body, req, res, { cutAfter, onCut, perTick, bursts } = {}) {
    const asked = byteRange(req.headers.range, body.length);
    if (asked === 'unsatisfiable') return void res.writeHead(416, { 'Content-Range': `bytes */${body.length}` }).end();
    const { start: from, end: to } = asked ?? { start: 0, end: body.length - 1 };
    const headers = { 'Content-Type': 'video/mp4', 'Accept-Ranges': 'bytes', 'Content-Length': to - from + 1 };
    res.writeHead(asked ? 206 : 200, asked ? { ...headers, 'Content-Range': `bytes ${from}-${to}/${body.length}` } : headers);
    if (req.method === 'HEAD') return void res.end();
    if (cutAfter !== undefined && from < cutAfter && to >= cutAfter) {
      let at = from;
      const tick = () => {
        if (res.destroyed) return;
        const next = Math.min(at + perTick, cutAfter);
        res.write(body.subarray(at, next));
        at = next;
        if (at < cutAfter) return void later(tick, 100);
        onCut();
        res.destroy();
      };
      return void tick();
    }
    if (!bursts) return void res.end(body.subarray(from, to + 1));
    let at = from;
    const burst = () => {
      timers.delete(timer);
      if (res.destroyed) return;
      const next = Math.min(at + BURST_BYTES, to + 1);
      res.write(body.subarray(at, next));
      at = next;
      if (at > to) return void res.end();
      timer = later(burst, BURST_EVERY_MS);
      timers.add(timer);
    };
    let timer = null;
    burst();
    res.on('close', () => timer && clearTimeout(timer));
  }

  const { url, close } = await listenLoopback(server);
  return {
    url,
    seconds: FILM_SECONDS,
    damagedAt,
    requests,
    refusals: (name) => refused.get(name) ?? 0,
    cutAt: (name) => {
      const at = cuts.get(name);
      return at === Infinity ? undefined : at;
    },
    close: async () => {
      for (const timer of timers) clearTimeout(timer);
      await close();
      removeDir(dir);
    },
  };
}

/**
 * Page script run in each frame's document: the engine's own error text where it shows one and
 * the program's message does not cover it (VideoJs's error box, an ArtPlayer or DPlayer notice).
 */
export const ENGINE_TEXT = `
  const seen = (el) => el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden' && Number(getComputedStyle(el).opacity) > 0;
  const vjs = document.querySelector('.vjs-error-display:not(.vjs-hidden) .vjs-modal-dialog-content');
  if (seen(vjs) && vjs.textContent.trim()) return vjs.textContent.trim();
  for (const notice of document.querySelectorAll('.art-notice, .dplayer-notice')) {
    const text = notice.textContent.trim();
    if (seen(notice) && /fail|error|erro|falh|support/i.test(text)) return text;
  }
  return null;`;

/** Reads each frame's engine error text ({key: text | null}) through the board's `run`. */
export function engineTexts(run) {
  return run(`const textOf = (document) => { ${ENGINE_TEXT} };
    return Object.fromEntries([...document.querySelectorAll('#side-by-side iframe')].map((f) => [f.dataset.key, f.contentDocument ? textOf(f.contentDocument) : null]));`);
}

/**
 * The longest stretch (ms) in which a player stood paused, not ended, without the message: a
 * pause nobody but the user may make, and the user made none here.
 */
export function longestSilentPause(list, since = 0) {
  let longest = 0;
  let from = null;
  for (const x of list) {
    if (x.at < since) continue;
    if (x.paused && !x.ended && !x.failed) from ??= x.at;
    else from = null;
    if (from !== null) longest = Math.max(longest, x.at - from);
  }
  return longest;
}

// A pause this long with no message is the player waiting for a user who never paused.
const SILENT_PAUSE_MS = 3000;
const players = (engines, url) => engines.map((engine) => ({ key: engine, element: engine, url: url(engine) }));

/**
 * A film whose answer breaks off at half its bytes, after which the server answers 503 for 10 s:
 * every engine plays on from where it stood, or shows the message; never a silent pause, never
 * from 0 again.
 */
export async function cutThenRefused({ t, board, films, engines, name, run }) {
  const names = Object.fromEntries(engines.map((e) => [e, `${name}-${e}`]));
  const opened = Date.now();
  await board.open(players(engines, (e) => `${films.url}/cut/${names[e]}/film.mp4`));
  const texts = {};
  const samples = await follow(
    board,
    (all) => {
      const cuts = engines.map((e) => films.cutAt(names[e]));
      if (cuts.some((x) => x === undefined)) return Date.now() - opened > 80_000;
      const open = Math.max(...cuts) + REFUSED_MS;
      return Date.now() > open + 40_000 || (Date.now() > open && engines.every((e) => all[e].at(-1).failed || playedSince(all[e], open) >= 5));
    },
    'the cut film: every engine plays on or tells',
    140_000,
  );
  Object.assign(texts, await engineTexts(run));
  const problems = [];
  for (const engine of engines) {
    const list = samples[engine];
    const cut = films.cutAt(names[engine]);
    if (cut === undefined) {
      problems.push(`${engine}: the film's answer never broke off (${JSON.stringify(list.at(-1))})`);
      continue;
    }
    const open = cut + REFUSED_MS;
    const stood = Math.max(0, ...list.filter((x) => x.at <= open && !x.ended).map((x) => x.t ?? 0));
    // Where it plays from: an element loading its source anew shows no place of its own yet.
    const after = list.filter((x) => x.at > open && !x.failed && x.readyState >= 2);
    const back = Math.min(...after.map((x) => x.t ?? 0));
    const told = list.find((x) => x.failed);
    const played = playedSince(list, open);
    const silent = longestSilentPause(list, opened);
    t.diagnostic(
      `film cut at half then 503 for 10 s, ${engine}: cut ${s(cut - opened)} s after it opened, ${films.refusals(names[engine])} request(s) refused, stood at ${stood.toFixed(1)} s; ` +
        (told ? `the message ${s(told.at - cut)} s after the cut` : `${played.toFixed(1)} s played after the 503s, from ${after.length ? back.toFixed(1) : '-'} s`) +
        `; longest pause without message ${s(silent)} s, longest stand ${s(longestStand(list, cut))} s${texts[engine] ? `; the engine says "${texts[engine]}"` : ''}; last ${JSON.stringify(list.at(-1))}`,
    );
    if (silent >= SILENT_PAUSE_MS) problems.push(`${engine}: paused ${s(silent)} s without the message, the user never paused`);
    if (!told && list.at(-1).ended && stood < films.seconds - 1) problems.push(`${engine}: ended at ${list.at(-1).t.toFixed(1)} s without the message, the film standing at ${stood.toFixed(1)} s before`);
    else if (!told && played < 5) problems.push(`${engine}: neither plays on nor tells (${played.toFixed(1)} s played after the 503s)`);
    if (!told && after.length && back < stood - 2) problems.push(`${engine}: played on from ${back.toFixed(1)} s, not from ${stood.toFixed(1)} s where it stood`);
    if (texts[engine] && !list.at(-1).failed) problems.push(`${engine}: shows its own error text "${texts[engine]}"`);
  }
  assert.deepEqual(problems, [], 'the film cut at half, then refused');
}

/**
 * A film with damaged samples in its middle: every engine plays past the damage or shows the
 * program's message; never a silent pause, never from 0 again, never the engine's own error text.
 */
export async function damagedFilm({ t, board, films, engines, run }) {
  const damage = films.damagedAt;
  await board.open(players(engines, () => `${films.url}/damaged/film.mp4`));
  const opened = Date.now();
  let texts = {};
  const samples = await follow(
    board,
    (all) => {
      if (Date.now() - opened > damage * 1000 + 40_000) return true;
      return engines.every((e) => all[e].at(-1).failed || (all[e].at(-1).t ?? 0) >= damage + 5);
    },
    'the damaged film: every engine past the damage or tells',
    damage * 1000 + 60_000,
  );
  texts = await engineTexts(run);
  const problems = [];
  for (const engine of engines) {
    const list = samples[engine];
    const reached = Math.max(0, ...list.map((x) => x.t ?? 0));
    // From 0 again: playing near the start once it had played well past it (an element the engine
    // took back to 0 under the program's message does not play there; one loaded afresh that stands
    // there paused and is then sought back to its place does not either: that is a jump, not play).
    const restart = list.find(
      (x, i) =>
        (x.t ?? 0) < 2 && !x.failed && !x.paused && x.readyState >= 2 && list.slice(0, i).some((y) => (y.t ?? 0) > 5) &&
        list.slice(i + 1).some((y) => y.at <= x.at + 3000 && !y.failed && y.t > x.t + 0.2 && y.t - x.t <= (y.at - x.at) / 1000 + 1),
    );
    const told = list.find((x) => x.failed);
    const silent = longestSilentPause(list, opened);
    t.diagnostic(
      `film damaged at ${damage.toFixed(1)} s, ${engine}: reached ${reached.toFixed(1)} s; ` +
        (told ? `the message at ${(told.t ?? 0).toFixed(1)} s` : reached >= damage + 5 ? 'played past the damage' : 'neither past nor told') +
        (restart ? `; from 0 again ${s(restart.at - opened)} s after it opened` : '') +
        `; longest pause without message ${s(silent)} s${texts[engine] ? `; the engine says "${texts[engine]}"` : ''}; last ${JSON.stringify(list.at(-1))}`,
    );
    if (silent >= SILENT_PAUSE_MS) problems.push(`${engine}: paused ${s(silent)} s without the message, the user never paused`);
    if (restart) problems.push(`${engine}: started again from 0 after it had reached ${Math.max(...list.filter((x) => x.at < restart.at).map((x) => x.t ?? 0)).toFixed(1)} s`);
    if (!told && reached < damage + 5) problems.push(`${engine}: neither played past the damage nor told (${JSON.stringify(list.at(-1))})`);
    if (texts[engine] && !list.at(-1).failed) problems.push(`${engine}: shows its own error text "${texts[engine]}"`);
  }
  assert.deepEqual(problems, [], 'the damaged film');
}
