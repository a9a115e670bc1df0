// A live HLS channel on loopback, as a real server's live proxy hands one out: ffmpeg writes it in
// real time with a sliding window of five 2 s segments (the media sequence rises, no end tag), and
// a small server hands it out with CORS, beside channels that fail in the ways real ones do, at
// once or after they have played.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import { serveFile } from './static-server.mjs';
import { listenLoopback } from './teardown.mjs';
import { atEnd, removeDir, tempDir } from './temp.mjs';
import { waitUntil } from './wait.mjs';

// ffmpeg stops by itself after this long, so a forgotten encoder never runs on.
const ENCODER_LIMIT_S = 1200;
const WINDOW_SEGMENTS = 5;

/**
 * Starts the encoder and the server, and resolves once the window is full (about 10 s).
 * Paths: `/live.m3u8` the live channel; `/dead-segments.m3u8` its playlist, whose segments all
 * answer 404; `/refused-segments.m3u8` the same whose 404s carry no Access-Control-Allow-Origin, as a
 * real server's error answers often do (a page sees a refused request, not the 404); `/half.m3u8` a two-rendition master whose first (best) rendition's playlist answers 404;
 * `/stops/SECONDS/NAME/live.m3u8` the live channel until SECONDS after that channel's first
 * request, then stopped: its playlist answers the last text it answered (no new segments, no end
 * tag) and each of its segments 404; every NAME is a channel with a clock of its own, and
 * `stoppedAt(NAME)` answers when it stops (ms since the epoch; undefined before its first request),
 * `stopNow(NAME)` stops it at once and answers that time; `/stops-cdn/...` the same whose 404s are
 * a CDN's, readable across origins with a short page as body;
 * `/freeze/AFTER/SECONDS/NAME/live.m3u8` the live channel whose playlist, from AFTER seconds after
 * NAME's first request or `freezeNow(NAME)`, stays at the text it had for SECONDS (`forever`: for
 * good) while the segments it lists are still served, as behind an encoder that died; then it moves on;
 * `/slow/NAME/live.m3u8` the live channel whose segments `holdSegments(NAME)` holds back, each
 * request answered once the release it answers is called, as a congested link would, while its
 * playlist goes on moving;
 * `/outage/KIND/AFTER/SECONDS/NAME/live.m3u8` the live channel that stops answering for SECONDS,
 * AFTER seconds after NAME's first request or at `outageNow(NAME)`, then answers again: KIND
 * `held` keeps every request open without an answer until the outage is over and answers it then
 * (a link that stalls), `refused` resets every connection at once (a server that is down: the page
 * sees a network error without a status, as for a refused connection);
 * `/trickle/NAME/live.m3u8` the live channel whose every segment takes 6, 7 or 8 s to arrive, its
 * bytes sent in even pieces every 100 ms (`trickleAborts(NAME)` counts the segment downloads the
 * player cut off);
 * `/ends/AFTER/NAME/live.m3u8` the live channel until AFTER seconds after NAME's first request or
 * `endNow(NAME)`, then a broadcast that ended: its playlist the last one with `#EXT-X-ENDLIST`, its
 * segments still there;
 * `/ts/KIND/AFTER/NAME/live.ts` the live channel as one progressive MPEG-TS answer (the newest
 * segment, then each new one as the encoder writes it), which the server ends AFTER seconds after
 * NAME's first request or at `closeNow(NAME)`; KIND `gone` answers every later request 404, `back`
 * a new live answer that is never closed; `/ts-garbled/AFTER/SECONDS/NAME/live.ts` the same answer,
 * never closed, whose packets come scrambled for SECONDS from AFTER seconds or `garbleNow(NAME)`;
 * every other path 404 (`/missing.m3u8` for a dead playlist). `close()` ends the encoder and the
 * server and removes the folder.
 * @returns {Promise<{url: string, requests: string[], stoppedAt: (name: string) => number | undefined, stopNow: (name: string) => number, holdSegments: (name: string) => () => void, outageNow: (name: string) => {from: number, to: number}, trickleAborts: (name: string) => number, endNow: (name: string) => number, closeNow: (name: string) => number, freezeNow: (name: string) => {from: number, to: number}, garbleNow: (name: string) => {from: number, to: number}, close: () => Promise<void>}>}
 */
export async function startLiveHls() {
  const dir = tempDir('corvane-e2e-live-');
  const encoder = spawn(
    'ffmpeg',
    [
      ...['-hide_banner', '-loglevel', 'error', '-re'],
      ...['-f', 'lavfi', '-i', 'testsrc=size=640x360:rate=25', '-f', 'lavfi', '-i', 'sine=frequency=440', '-t', String(ENCODER_LIMIT_S)],
      ...['-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-g', '50', '-c:a', 'aac'],
      ...['-f', 'hls', '-hls_time', '2', '-hls_list_size', String(WINDOW_SEGMENTS), '-hls_flags', 'delete_segments+temp_file', 'live.m3u8'],
    ],
    { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] },
  );
  let stderr = '';
  encoder.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => encoder.once('exit', resolve));
  const cancelKill = atEnd(() => encoder.kill('SIGKILL'));

  const requests = [];
  const playlist = () => readFileSync(path.join(dir, 'live.m3u8'), 'utf8');
  // The channels that stop, by name: when they stop, and the playlist text they last answered.
  const stopping = new Map();
  // The slow channels, by name: the segment answers held back until the channel's release.
  const held = new Map();
  // Channels with a fault to come, by name: when it comes (ms since the epoch) and what it keeps.
  const outages = new Map();
  const ends = new Map();
  const closes = new Map();
  const trickleAborts = new Map();
  const freezes = new Map();
  const garbles = new Map();
  // Timers that answer later; the process may end without them.
  const later = (fn, ms) => setTimeout(fn, Math.max(0, ms)).unref();
  const clock = (map, name, seconds, extra = {}) => {
    if (!map.has(name)) map.set(name, { at: Date.now() + Number(seconds) * 1000, ...extra });
    return map.get(name);
  };
  const segment = (file) => {
    try {
      return readFileSync(path.join(dir, file));
    } catch {
      // The encoder has already dropped it from the window.
      return null;
    }
  };
  const listed = (text) => text.match(/^live\d+\.ts$/gm) ?? [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    const headers = { 'Access-Control-Allow-Origin': '*', 'Cache-Control': 'no-store' };
    for (const [name, value] of Object.entries(headers)) res.setHeader(name, value);
    const m3u8 = { ...headers, 'Content-Type': 'application/vnd.apple.mpegurl' };
    const pathname = new URL(req.url, 'http://localhost').pathname;
    if (pathname === '/dead-segments.m3u8') {
      return res.writeHead(200, m3u8).end(playlist().replace(/^(live\d+\.ts)$/gm, 'gone/$1'));
    }
    if (pathname === '/refused-segments.m3u8') {
      return res.writeHead(200, m3u8).end(playlist().replace(/^(live\d+\.ts)$/gm, 'refused/$1'));
    }
    if (pathname.startsWith('/refused/')) {
      res.removeHeader('Access-Control-Allow-Origin');
      return res.writeHead(404).end();
    }
    if (pathname === '/half.m3u8') {
      // The dead one first and best, so that the engines try it before the other.
      const master = [
        '#EXTM3U',
        '#EXT-X-STREAM-INF:BANDWIDTH=1800000,RESOLUTION=1280x720,CODECS="avc1.64001f,mp4a.40.2"',
        'gone/live.m3u8',
        '#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=640x360,CODECS="avc1.64001e,mp4a.40.2"',
        'live.m3u8',
      ];
      return res.writeHead(200, m3u8).end(`${master.join('\n')}\n`);
    }
    if (pathname === '/live.m3u8' || /^\/live\d+\.ts$/.test(pathname)) return void serveFile(dir, req, res).catch(() => res.destroy());
    const slow = /^\/slow\/([\w-]+)(\/live(?:\d+\.ts|\.m3u8))$/.exec(pathname);
    if (slow) {
      const [, name, file] = slow;
      const send = () => {
        req.url = file;
        serveFile(dir, req, res).catch(() => res.destroy());
      };
      return void (file.endsWith('.ts') && held.has(name) ? held.get(name).push(send) : send());
    }
    const stops = /^\/stops(-cdn)?\/(\d+)\/([\w-]+)\/(live(?:\d+\.ts|\.m3u8))$/.exec(pathname);
    if (stops) {
      const [, cdn, seconds, name, file] = stops;
      const gone = () => (cdn ? notFound(res) : res.writeHead(404).end());
      if (!stopping.has(name)) stopping.set(name, { at: Date.now() + Number(seconds) * 1000, text: '' });
      const channel = stopping.get(name);
      const stopped = Date.now() >= channel.at;
      if (file === 'live.m3u8') {
        if (!stopped) channel.text = playlist();
        return res.writeHead(200, m3u8).end(channel.text);
      }
      if (stopped) return gone();
      try {
        return res.writeHead(200, { 'Content-Type': 'video/mp2t' }).end(readFileSync(path.join(dir, file)));
      } catch {
        // The encoder has already dropped it from the window.
        return gone();
      }
    }
    const freeze = /^\/freeze\/(\d+)\/(\d+|forever)\/([\w-]+)\/(live(?:\d+\.ts|\.m3u8))$/.exec(pathname);
    if (freeze) {
      const [, after, seconds, name, file] = freeze;
      const channel = clock(freezes, name, after, { seconds: seconds === 'forever' ? Infinity : Number(seconds), text: '', kept: new Map() });
      const now = Date.now();
      const frozen = now >= channel.at && now < channel.at + channel.seconds * 1000;
      if (frozen && !channel.text) keepWindow(channel);
      if (!frozen) channel.text = '';
      if (file === 'live.m3u8') return res.writeHead(200, m3u8).end(channel.text || playlist());
      const bytes = channel.kept.get(file) ?? segment(file);
      if (!bytes) return notFound(res);
      return res.writeHead(200, { 'Content-Type': 'video/mp2t' }).end(bytes);
    }
    const outage = /^\/outage\/(held|refused)\/(\d+)\/(\d+)\/([\w-]+)(\/live(?:\d+\.ts|\.m3u8))$/.exec(pathname);
    if (outage) {
      const [, kind, after, seconds, name, file] = outage;
      const channel = clock(outages, name, after, { seconds: Number(seconds) });
      const now = Date.now();
      const send = () => {
        req.url = file;
        serveFile(dir, req, res).catch(() => res.destroy());
      };
      if (now < channel.at || now >= channel.at + channel.seconds * 1000) return send();
      if (kind === 'refused') return void req.socket.destroy();
      return void later(send, channel.at + channel.seconds * 1000 - now);
    }
    const trickle = /^\/trickle\/([\w-]+)\/(live(\d+)?\.(?:ts|m3u8))$/.exec(pathname);
    if (trickle) {
      const [, name, file, sequence] = trickle;
      if (sequence === undefined) return res.writeHead(200, m3u8).end(playlist());
      const bytes = segment(file);
      if (!bytes) return res.writeHead(404).end();
      const pieces = (6 + (Number(sequence) % 3)) * 10;
      const size = Math.ceil(bytes.length / pieces);
      res.writeHead(200, { 'Content-Type': 'video/mp2t', 'Content-Length': bytes.length });
      let sent = 0;
      const timer = setInterval(() => {
        res.write(bytes.subarray(sent, sent + size));
        sent += size;
        if (sent >= bytes.length) {
          clearInterval(timer);
          res.end();
        }
      }, 100);
      timer.unref();
      res.on('close', () => {
        clearInterval(timer);
        if (sent < bytes.length) trickleAborts.set(name, (trickleAborts.get(name) ?? 0) + 1);
      });
      return;
    }
    const ending = /^\/ends\/(\d+)\/([\w-]+)\/(live(?:\d+\.ts|\.m3u8))$/.exec(pathname);
    if (ending) {
      const [, after, name, file] = ending;
      const channel = clock(ends, name, after, { text: '', kept: new Map() });
      if (Date.now() >= channel.at && !channel.text) endChannel(channel);
      if (file === 'live.m3u8') return res.writeHead(200, m3u8).end(channel.text || playlist());
      const bytes = channel.kept.get(file) ?? segment(file);
      if (!bytes) return res.writeHead(404).end();
      return res.writeHead(200, { 'Content-Type': 'video/mp2t' }).end(bytes);
    }
    const ts = /^\/ts\/(gone|back)\/(\d+)\/([\w-]+)\/live\.ts$/.exec(pathname);
    const garbled = /^\/ts-garbled\/(\d+)\/(\d+)\/([\w-]+)\/live\.ts$/.exec(pathname);
    if (ts || garbled) {
      const [, kind, after, name] = ts ?? ['', 'garbled', garbled[1], garbled[3]];
      const channel = ts ? clock(closes, name, after, { answers: new Set() }) : { at: Infinity, answers: new Set() };
      const garbling = garbled && clock(garbles, name, after, { seconds: Number(garbled[2]) });
      const closed = Date.now() >= channel.at;
      if (closed && kind === 'gone') return notFound(res);
      res.writeHead(200, { 'Content-Type': 'video/mp2t' });
      const answer = { res, last: -1, closes: !closed };
      const now = () => garbling && Date.now() >= garbling.at && Date.now() < garbling.at + garbling.seconds * 1000;
      channel.answers.add(answer);
      const feed = () => {
        if (answer.closes && Date.now() >= channel.at) {
          channel.answers.delete(answer);
          clearInterval(timer);
          return void res.end();
        }
        let files;
        try {
          files = listed(playlist());
        } catch {
          return;
        }
        // The newest segment first, then each one after it as it is listed.
        if (answer.last < 0) answer.last = Number(/\d+/.exec(files.at(-1))[0]) - 1;
        for (const file of files) {
          const n = Number(/\d+/.exec(file)[0]);
          if (n <= answer.last) continue;
          const bytes = segment(file);
          if (bytes) res.write(now() ? scrambled(bytes) : bytes);
          answer.last = n;
        }
      };
      const timer = setInterval(feed, 200);
      timer.unref();
      res.on('close', () => {
        clearInterval(timer);
        channel.answers.delete(answer);
      });
      return void feed();
    }
    res.writeHead(404).end();
  });
  // The playlist as it stands, with its segments kept past the encoder's window.
  const keepWindow = (channel) => {
    const text = playlist();
    for (const file of listed(text)) {
      const bytes = segment(file);
      if (bytes) channel.kept.set(file, bytes);
    }
    channel.text = text;
  };
  // The broadcast ends: its last playlist with the end tag.
  const endChannel = (channel) => {
    keepWindow(channel);
    channel.text = `${channel.text.trimEnd()}\n#EXT-X-ENDLIST\n`;
  };
  const { url, close } = await listenLoopback(server);

  const stop = async () => {
    cancelKill();
    if (encoder.exitCode === null && encoder.signalCode === null) encoder.kill('SIGTERM');
    await exited;
    await close();
    removeDir(dir);
  };
  try {
    await waitUntil(
      () => {
        if (encoder.exitCode !== null) throw new Error(`ffmpeg ended (${encoder.exitCode}): ${stderr}`);
        try {
          return (playlist().match(/^live\d+\.ts$/gm) ?? []).length >= WINDOW_SEGMENTS;
        } catch {
          return false;
        }
      },
      'the live window to fill',
      60_000,
    );
  } catch (error) {
    await stop();
    throw error;
  }
  const stopNow = (name) => {
    const channel = stopping.get(name);
    assert.ok(channel, `no request yet for the channel ${name}`);
    channel.at = Math.min(channel.at, Date.now());
    return channel.at;
  };
  const holdSegments = (name) => {
    held.set(name, []);
    return () => {
      const waiting = held.get(name) ?? [];
      held.delete(name);
      for (const send of waiting) send();
    };
  };
  const faultNow = (map, name) => {
    const channel = map.get(name);
    assert.ok(channel, `no request yet for the channel ${name}`);
    channel.at = Math.min(channel.at, Date.now());
    return channel;
  };
  const outageNow = (name) => {
    const channel = faultNow(outages, name);
    return { from: channel.at, to: channel.at + channel.seconds * 1000 };
  };
  const endNow = (name) => {
    const channel = faultNow(ends, name);
    if (!channel.text) endChannel(channel);
    return channel.at;
  };
  const garbleNow = (name) => {
    const channel = faultNow(garbles, name);
    return { from: channel.at, to: channel.at + channel.seconds * 1000 };
  };
  const freezeNow = (name) => {
    const channel = faultNow(freezes, name);
    return { from: channel.at, to: channel.at + channel.seconds * 1000 };
  };
  const closeNow = (name) => {
    const channel = faultNow(closes, name);
    for (const answer of channel.answers) answer.res.end();
    channel.answers.clear();
    return channel.at;
  };
  return {
    url,
    requests,
    stoppedAt: (name) => stopping.get(name)?.at,
    stopNow,
    holdSegments,
    outageNow,
    trickleAborts: (name) => trickleAborts.get(name) ?? 0,
    endNow,
    closeNow,
    freezeNow,
    garbleNow,
    close: stop,
  };
}

/** A 404 as a CDN or nginx sends it: readable across origins, with a short page as its body. */
function notFound(res) {
  res.writeHead(404, { 'Content-Type': 'text/html' }).end('<html><head><title>404 Not Found</title></head><body><h1>404 Not Found</h1></body></html>\n');
}

// The packet ids ffmpeg gives its streams (from 0x100); the tables below them stay readable.
const FIRST_STREAM_PID = 0x100;
const PMT_PID = 0x1000;

/**
 * MPEG-TS as a scrambled channel sends it: every packet in place with its sync byte, the tables in
 * the clear, each stream's packets marked scrambled (even key) with their payloads turned to noise.
 */
function scrambled(bytes) {
  const out = Buffer.from(bytes);
  for (let i = 0; i + 188 <= out.length; i += 188) {
    if (out[i] !== 0x47) continue;
    const pid = ((out[i + 1] & 0x1f) << 8) | out[i + 2];
    if (pid < FIRST_STREAM_PID || pid === PMT_PID || pid === 0x1fff) continue;
    const control = (out[i + 3] >> 4) & 0x3;
    if (!(control & 0x1)) continue;
    out[i + 3] = (out[i + 3] & 0x3f) | 0x80;
    // The payload starts after the adaptation field, where there is one.
    const start = i + 4 + (control & 0x2 ? 1 + out[i + 4] : 0);
    for (let j = start; j < i + 188; j++) out[j] = (out[j] * 167 + 91 + j) & 0xff;
  }
  return out;
}

/**
 * Page script: the check page's video (position, paused, ended, address), whether its player shows its
 * message (`failed`, also for a broadcast that ended), and which: `reason` "failed" or "ended" (the
 * overlay's data-reason; "failed" where it names none), `message` its text.
 */
export const CHECK_STATE = `
  const m = document.querySelector('app-player-check video');
  if (!m) return null;
  const overlay = document.querySelector('app-player-check app-playback-failed');
  const message = overlay?.textContent.trim() || null;
  return { t: m.currentTime, paused: m.paused, ended: m.ended, readyState: m.readyState, src: m.currentSrc,
           failed: !!message, reason: message ? overlay.dataset.reason || 'failed' : null, message };`;

/** Page script: hands the check page's player another address, as a click in the channel list would. */
export const switchTo = (url) => `
  const query = new URLSearchParams(location.search);
  query.set('url', ${JSON.stringify(url)});
  history.pushState({}, '', location.pathname + '?' + query);
  dispatchEvent(new PopStateEvent('popstate', { state: {} }));`;

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Reads `read()` (CHECK_STATE in the page) until the position, once moving, has advanced by
 * `seconds` of media across at least as much wall time; fails on the failure message, on no start
 * within 40 s, on a position that stands still for 15 s, and after `seconds` + 60 s in all.
 * Answers the media seconds played and the wall seconds taken.
 */
export async function keepsPlaying(read, what, seconds = 30) {
  const began = Date.now();
  let first = null;
  let last = null;
  let moved = 0;
  for (;;) {
    const state = await read();
    const now = Date.now();
    const fail = (why) => assert.fail(`${what}: ${why}; last seen ${JSON.stringify(state)}`);
    if (state?.failed) fail('the failure message shows');
    if (!first && state && state.t > 0 && !state.paused) {
      first = { t: state.t, at: now };
      last = state;
      moved = now;
    }
    // A new source starts from its own position: the time before it does not count.
    if (first && (!state || state.t < last.t - 0.5)) first = null;
    else if (first) {
      if (state.t > last.t) moved = now;
      last = state;
      const played = state.t - first.t;
      if (played >= seconds && now - first.at >= seconds * 1000) return { played, wall: (now - first.at) / 1000 };
      if (now - moved > 15_000) fail(`stood still at ${state.t} s for 15 s after ${played.toFixed(1)} s played`);
    } else if (now - began > 40_000) fail('did not start within 40 s');
    if (now - began > (seconds + 60) * 1000) fail(`played only ${first ? (last.t - first.t).toFixed(1) : 0} s in ${seconds + 60} s`);
    await pause(250);
  }
}

/** Reads `read()` until the failure message shows and answers the milliseconds since `since`; fails after `withinMs`. */
export async function failsWithin(read, since, withinMs, what) {
  let state;
  while (Date.now() - since <= withinMs) {
    state = await read();
    if (state?.failed) return Date.now() - since;
    await pause(100);
  }
  assert.fail(`${what}: no failure message within ${withinMs} ms; last seen ${JSON.stringify(state)}`);
}

/**
 * Reads `read()` (CHECK_STATE) from `since`, the moment a channel stopped, until the failure
 * message shows; fails after `withinMs`. Answers the ms from the stop to the message and from the
 * last advance of the position (the stand) to the message.
 */
export async function failsAfterStop(read, since, withinMs, what) {
  let state = await read();
  let last = state?.t ?? 0;
  let moved = Date.now();
  while (Date.now() - since <= withinMs) {
    if (state?.failed) return { fromStop: Date.now() - since, fromStand: Date.now() - moved };
    await pause(100);
    state = await read();
    if (state && state.t > last) [last, moved] = [state.t, Date.now()];
  }
  assert.fail(`${what}: no failure message within ${withinMs} ms of the stop; last seen ${JSON.stringify(state)}, the position last moved ${Date.now() - moved} ms ago`);
}

/**
 * Reads `read()` (CHECK_STATE) until the position has stood still for `ms` without the failure
 * message, not paused unless ended (VideoJs's element ends where a live source's data runs out), and
 * answers how long it stood; fails after `withinMs`.
 */
export async function standsStill(read, ms, withinMs, what) {
  const began = Date.now();
  let state = await read();
  let last = state?.t;
  let moved = Date.now();
  while (Date.now() - began <= withinMs) {
    if (state?.failed) assert.fail(`${what}: the failure message shows; last seen ${JSON.stringify(state)}`);
    if (state && (!state.paused || state.ended) && Date.now() - moved >= ms) return Date.now() - moved;
    await pause(100);
    state = await read();
    if (state?.t !== last) [last, moved] = [state?.t, Date.now()];
  }
  assert.fail(`${what}: the position never stood still for ${ms} ms within ${withinMs} ms; last seen ${JSON.stringify(state)}`);
}

/** Page script: the check page's video's volume and mute, with what shows whether a new source plays. */
const SOUND_STATE = `
  const m = document.querySelector('app-player-check video');
  return m && { volume: m.volume, muted: m.muted, src: m.currentSrc, t: m.currentTime, paused: m.paused };`;

/**
 * Sets the check page's player to volume 0.3 and muted, on its element as the engines' controls do,
 * then zaps: hands it each of `addresses` in turn (`switchTo`), each once its source before plays,
 * the first once the player is up. `run(script)` runs a page script (a function body) and answers its
 * value. Answers the volume and mute after each zap, read once the new source plays.
 * @returns {Promise<{volume: number, muted: boolean}[]>}
 */
export async function zapsAfterMuting(run, addresses, what) {
  const playing = (since) =>
    waitUntil(
      async () => {
        const state = await run(SOUND_STATE);
        return state && state.src && state.src !== since && state.t > 0.2 && !state.paused && state;
      },
      `${what}: the new source plays`,
      30_000,
    );
  let state = await playing(null);
  await run(`const m = document.querySelector('app-player-check video'); m.volume = 0.3; m.muted = true;`);
  const heard = [];
  for (const address of addresses) {
    const before = (await run(SOUND_STATE)).src;
    await run(switchTo(address));
    state = await playing(before);
    heard.push({ volume: Math.round(state.volume * 100) / 100, muted: state.muted });
  }
  return heard;
}
