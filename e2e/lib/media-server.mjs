// A loopback server of film files for download tests: one sent in small timed writes
// with its length declared, one that drips and never ends while the test runs.
import http from 'node:http';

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
  const sockets = new Set();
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
      const timer = setInterval(() => res.write(Buffer.alloc(DRIP_PIECE, 1)), DRIP_PAUSE_MS);
      const limit = setTimeout(() => res.destroy(), DRIP_LIMIT_MS);
      res.on('close', () => {
        clearInterval(timer);
        clearTimeout(limit);
      });
      return undefined;
    }
    res.writeHead(404).end();
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    requests,
    url: (path) => `http://127.0.0.1:${port}${path}`,
    close: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}
