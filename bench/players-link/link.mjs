// A loopback link of a fixed throughput in front of an origin: /link/NAME/PATH answers the origin's
// PATH, its body paced so that all the answers of one NAME together pass at most `bytesPerSecond`
// (each NAME is one viewer's line). It counts each line's requests, the answers cut off by the
// client before their end, and the bytes passed.
import http from 'node:http';

// Small pieces keep the pace even; a client that goes away wastes at most one.
const PIECE = 8 * 1024;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function startLink(origin, bytesPerSecond) {
  const lines = new Map();
  const lineOf = (name) => {
    if (!lines.has(name)) lines.set(name, { free: 0, requests: 0, cut: 0, bytes: 0 });
    return lines.get(name);
  };
  const server = http.createServer((req, res) => {
    const match = /^\/link\/([^/]+)(\/.*)$/.exec(req.url ?? '');
    if (!match) {
      res.writeHead(404).end();
      return;
    }
    const line = lineOf(match[1]);
    line.requests++;
    let gone = false;
    res.on('close', () => {
      if (!res.writableFinished) {
        gone = true;
        line.cut++;
      }
    });
    const headers = { ...req.headers, host: new URL(origin).host };
    const upstream = http.request(`${origin}${match[2]}`, { method: req.method, headers }, async (answer) => {
      res.writeHead(answer.statusCode ?? 502, answer.headers);
      try {
        for await (const chunk of answer) {
          for (let i = 0; i < chunk.length; i += PIECE) {
            if (gone) throw new Error('client gone');
            const piece = chunk.subarray(i, i + PIECE);
            const now = performance.now();
            // The line is busy until its last piece has passed; this one follows it.
            const at = Math.max(now, line.free);
            line.free = at + (piece.length * 1000) / bytesPerSecond;
            if (at > now) await sleep(at - now);
            if (gone) throw new Error('client gone');
            res.write(piece);
            line.bytes += piece.length;
          }
        }
        res.end();
      } catch {
        answer.destroy();
        res.destroy();
      }
    });
    upstream.on('error', () => {
      if (!res.headersSent) res.writeHead(502);
      res.end();
    });
    req.pipe(upstream);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}`;
  return {
    /** The address of `path` (e.g. "/live.m3u8") over the line `name`. */
    address: (name, path) => `${url}/link/${name}${path}`,
    stats: (name) => ({ ...lineOf(name) }),
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(() => resolve());
    }),
  };
}
