// A loopback server of film files for download tests: one sent in small timed writes
// with its length declared, one that drips and never ends while the test runs, two
// whose end waits for the test to release them, and one whose connection is reset mid-body.
import http from 'node:http';

import { listenLoopback } from './teardown.mjs';

export const TIMED_SIZE = 2 * 1024 * 1024;
const TIMED_PIECE = 64 * 1024;
const TIMED_PAUSE_MS = 120;
const DRIP_SIZE = 64 * 1024 * 1024;
const DRIP_PIECE = 1024;
const DRIP_PAUSE_MS = 100;
// A drip ends by itself after this long, so a forgotten connection never keeps the test alive.
const DRIP_LIMIT_MS = 120_000;
export const GATED_SIZE = 2 * 1024 * 1024;
const GATED_PIECE = 64 * 1024;
// Held, a gated film still grows by a piece this often up to this many pieces, so the host
// keeps reporting it (every 2 % at most) for about 18 s; the rest waits for the release.
const GATED_PAUSE_MS = 600;
const GATED_HELD_PIECES = 30;
// A quiet film declares no length and sends one piece before its release, so the host
// reports it once and then says nothing until it ends.
export const QUIET_SIZE = 256 * 1024;
// A reset film declares this length and sends this much of it before the connection is reset.
export const RESET_SIZE = 2 * 1024 * 1024;
const RESET_SENT = 256 * 1024;

/**
 * Answers a film that breaks off: its length declared, a part of its body sent, then the
 * connection reset (a TCP RST, as a server that died mid-answer leaves it).
 */
export function resetMidBody(res) {
  res.writeHead(200, { 'Content-Type': 'video/mp4', 'Content-Length': RESET_SIZE });
  res.write(Buffer.alloc(RESET_SENT, 3), () => res.socket?.resetAndDestroy());
}

/**
 * GET /timed/<name>.mp4, /drip/<name>.mp4, /gated/<name>.mp4, /quiet/<name>.mp4 and /reset/<name>.mp4
 * (256 KiB of a declared 2 MiB, then the connection reset) on 127.0.0.1;
 * `release(name)` lets the gated or quiet film of that name end (also one not asked for yet).
 * @returns {Promise<{url: (path: string) => string, close: () => Promise<void>, requests: string[],
 *   release: (name: string) => void}>}
 */
export async function startMediaServer() {
  const requests = [];
  const released = new Set();
  const waiting = new Map();
  const release = (name) => {
    released.add(name);
    waiting.get(name)?.();
  };
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    const gated = /^\/gated\/([\w-]+)\.mp4$/.exec(req.url);
    if (gated) {
      const name = gated[1];
      res.writeHead(200, { 'Content-Type': 'video/mp4', 'Content-Length': GATED_SIZE });
      let sent = 0;
      let timer = null;
      const piece = () => {
        res.write(Buffer.alloc(GATED_PIECE, sent / GATED_PIECE));
        sent += GATED_PIECE;
      };
      const finish = () => {
        clearTimeout(timer);
        waiting.delete(name);
        if (res.destroyed) return;
        while (sent < GATED_SIZE) piece();
        res.end();
      };
      const hold = () => {
        if (res.destroyed || released.has(name)) return;
        if (sent < GATED_HELD_PIECES * GATED_PIECE) piece();
        timer = setTimeout(hold, GATED_PAUSE_MS).unref();
      };
      res.on('close', () => {
        clearTimeout(timer);
        if (waiting.get(name) === finish) waiting.delete(name);
      });
      if (released.has(name)) return finish();
      waiting.set(name, finish);
      return hold();
    }
    const quiet = /^\/quiet\/([\w-]+)\.mp4$/.exec(req.url);
    if (quiet) {
      const name = quiet[1];
      res.writeHead(200, { 'Content-Type': 'video/mp4' });
      res.write(Buffer.alloc(GATED_PIECE, 1));
      const finish = () => {
        waiting.delete(name);
        if (!res.destroyed) res.end(Buffer.alloc(QUIET_SIZE - GATED_PIECE, 2));
      };
      res.on('close', () => {
        if (waiting.get(name) === finish) waiting.delete(name);
      });
      if (released.has(name)) return finish();
      waiting.set(name, finish);
      return undefined;
    }
    if (/^\/reset\/[\w-]+\.mp4$/.test(req.url)) return resetMidBody(res);
    if (/^\/timed\/[\w-]+\.mp4$/.test(req.url)) {
      res.writeHead(200, { 'Content-Type': 'video/mp4', 'Content-Length': TIMED_SIZE });
      let sent = 0;
      const step = () => {
        if (res.destroyed) return;
        if (sent >= TIMED_SIZE) return void res.end();
        res.write(Buffer.alloc(TIMED_PIECE, sent / TIMED_PIECE));
        sent += TIMED_PIECE;
        setTimeout(step, TIMED_PAUSE_MS);
      };
      return step();
    }
    if (/^\/drip\/[\w-]+\.mp4$/.test(req.url)) {
      res.writeHead(200, { 'Content-Type': 'video/mp4', 'Content-Length': DRIP_SIZE });
      // Like the server, the drip does not keep the process alive by itself.
      const timer = setInterval(() => res.write(Buffer.alloc(DRIP_PIECE, 1)), DRIP_PAUSE_MS).unref();
      const limit = setTimeout(() => res.destroy(), DRIP_LIMIT_MS).unref();
      res.on('close', () => {
        clearInterval(timer);
        clearTimeout(limit);
      });
      return undefined;
    }
    res.writeHead(404).end();
  });
  const { url, close } = await listenLoopback(server);
  return { requests, release, url: (path) => `${url}${path}`, close };
}
