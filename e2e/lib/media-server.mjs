// A loopback server of film files for download tests: one sent in small timed writes
// with its length declared, one that drips and never ends while the test runs.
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

/**
 * GET /timed/<name>.mp4 and /drip/<name>.mp4 on 127.0.0.1.
 * @returns {Promise<{url: (path: string) => string, close: () => Promise<void>, requests: string[]}>}
 */
export async function startMediaServer() {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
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
  return { requests, url: (path) => `${url}${path}`, close };
}
