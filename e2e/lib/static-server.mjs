// Loopback static file server for the built UI, with the single-page-app fallback to index.html.
import { open, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import path from 'node:path';

import { WEB_DIST } from './paths.mjs';
import { listenLoopback } from './teardown.mjs';

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.map': 'application/json; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.gif': 'image/gif',
  '.webp': 'image/webp',
  '.ico': 'image/x-icon',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.ttf': 'font/ttf',
  '.otf': 'font/otf',
  '.mp4': 'video/mp4',
  '.m3u8': 'application/vnd.apple.mpegurl',
  '.ts': 'video/mp2t',
  '.aac': 'audio/aac',
};

/**
 * Serves `root` on 127.0.0.1. Paths without a file behind them fall back to
 * index.html when they look like a route (no extension, or the client wants HTML);
 * a missing asset stays a 404 so a broken reference shows. Byte ranges are answered
 * (media elements ask for them); `cors` allows every origin, for players that fetch by XHR.
 * `requests` lists every request's path and query in arrival order.
 * @returns {Promise<{url: string, port: number, requests: string[], close: () => Promise<void>}>}
 */
export async function startStaticServer(root = WEB_DIST, { port = 0, cors = false } = {}) {
  const base = path.resolve(root);
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url ?? '');
    if (cors) response.setHeader('Access-Control-Allow-Origin', '*');
    handle(base, request, response).catch((error) => {
      if (!response.headersSent) response.writeHead(500, { 'Content-Type': 'text/plain; charset=utf-8' });
      response.end(String(error?.message ?? error));
    });
  });
  const { url, port: actualPort, close } = await listenLoopback(server, port);
  return { url, port: actualPort, requests, close };
}

/** Answers one request from the files under `base` (ranges included), as the server above does. */
export async function serveFile(base, request, response) {
  return handle(path.resolve(base), request, response);
}

async function handle(base, request, response) {
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    response.writeHead(405, { Allow: 'GET, HEAD' });
    response.end();
    return;
  }
  const file = resolveInside(base, request.url ?? '/');
  if (file === null) {
    response.writeHead(400, { 'Content-Type': 'text/plain; charset=utf-8' });
    response.end('bad path');
    return;
  }

  let target = (await isFile(file)) ? file : null;
  if (target === null && (await isFile(path.join(file, 'index.html')))) target = path.join(file, 'index.html');
  if (target === null && wantsPage(request, file)) target = path.join(base, 'index.html');
  if (target === null || !(await isFile(target))) {
    response.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
    response.end('not found');
    return;
  }

  // One open file for its size and its bytes: a file the writer replaces meanwhile (ffmpeg renames
  // each new live playlist over the old one) is answered whole, the old or the new.
  const opened = await open(target).catch(() => null);
  if (opened === null) {
    response.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
    response.end('not found');
    return;
  }
  const info = await opened.stat();
  const headers = {
    'Content-Type': CONTENT_TYPES[path.extname(target).toLowerCase()] ?? 'application/octet-stream',
    'Cache-Control': 'no-store',
    'Accept-Ranges': 'bytes',
  };
  const range = byteRange(request.headers.range, info.size);
  if (range === 'unsatisfiable') {
    response.writeHead(416, { ...headers, 'Content-Range': `bytes */${info.size}` });
    response.end();
    await opened.close();
    return;
  }
  if (range) {
    response.writeHead(206, {
      ...headers,
      'Content-Length': range.end - range.start + 1,
      'Content-Range': `bytes ${range.start}-${range.end}/${info.size}`,
    });
  } else {
    response.writeHead(200, { ...headers, 'Content-Length': info.size });
  }
  if (request.method === 'HEAD') {
    response.end();
    await opened.close();
    return;
  }
  const body = opened.createReadStream(range ?? {});
  // A request given up on leaves no file open.
  response.once('close', () => body.destroy());
  body.pipe(response);
}

// One "bytes=a-b", "bytes=a-" or "bytes=-n" range; anything else is served whole.
export function byteRange(header, size) {
  const match = /^bytes=(\d*)-(\d*)$/.exec(String(header ?? '').trim());
  if (!match || (match[1] === '' && match[2] === '')) return null;
  let start;
  let end;
  if (match[1] === '') {
    start = Math.max(0, size - Number(match[2]));
    end = size - 1;
  } else {
    start = Number(match[1]);
    end = match[2] === '' ? size - 1 : Math.min(Number(match[2]), size - 1);
  }
  if (start > end || start >= size) return 'unsatisfiable';
  return { start, end };
}

// Maps a request path to a file under base, or null when it would leave base.
function resolveInside(base, url) {
  let pathname;
  try {
    pathname = decodeURIComponent(new URL(url, 'http://localhost').pathname);
  } catch {
    return null;
  }
  if (pathname.includes('\0')) return null;
  const file = path.resolve(base, `.${path.posix.normalize(`/${pathname}`)}`);
  if (file !== base && !file.startsWith(base + path.sep)) return null;
  return file;
}

function wantsPage(request, file) {
  return path.extname(file) === '' || String(request.headers.accept ?? '').includes('text/html');
}

async function isFile(file) {
  try {
    return (await stat(file)).isFile();
  } catch {
    return false;
  }
}
