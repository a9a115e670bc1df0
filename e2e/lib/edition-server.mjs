// The browser edition's origin on loopback: "/api/*" answers as the companion backend would,
// everything else is the UI build's files, served as a plain static server serves them.
import { createServer } from 'node:http';

import { WEB_DIST } from './paths.mjs';
import { serveFile } from './static-server.mjs';
import { listenLoopback } from './teardown.mjs';

const PLAYLIST = { _id: 'fake-1', title: 'Fake list', filename: 'Fake list', count: 0, playlist: { header: { attrs: {}, raw: '#EXTM3U' }, items: [] } };

/** "/api/stalker": the portal request the backend makes for the page, its answer under `payload`. */
async function passStalkerRequest(url) {
  const query = new URLSearchParams(url.search);
  const target = new URL(query.get('url'));
  const macAddress = query.get('macAddress') ?? '';
  for (const [name, value] of query) if (name !== 'url' && name !== 'macAddress') target.searchParams.append(name, value);
  const answer = await fetch(target, { headers: { Cookie: `mac=${macAddress}` } });
  if (!answer.ok) return { status: answer.status, body: { status: answer.status, message: answer.statusText } };
  return { status: 200, body: { payload: await answer.json() } };
}

/** "/api/xtream": the player-API request the backend makes for the page, its answer under `payload`. */
async function passXtreamRequest(url) {
  const query = new URLSearchParams(url.search);
  const target = new URL(`${query.get('url')}/player_api.php`);
  for (const [name, value] of query) if (name !== 'url') target.searchParams.append(name, value);
  const answer = await fetch(target);
  if (!answer.ok) return { status: answer.status, body: { status: answer.status, message: answer.statusText } };
  return { status: 200, body: { payload: await answer.json() } };
}

/**
 * @param {{root?: string, passStalker?: boolean, passXtream?: boolean}} options `root` is the UI build,
 *   `passStalker` sends "/api/stalker" on to the portal it names, `passXtream` sends "/api/xtream" on to
 *   the Xtream Codes server it names
 * @returns {Promise<{url: string, requests: string[], arrivals: {path: string, at: number}[],
 *   hold: (pathname: string) => {requests: () => number, release: () => void}, close: () => Promise<void>}>}
 *   `requests` and `arrivals` list the "/api/*" requests (path and query) in arrival order, `at` from
 *   Date.now(); `hold` keeps the answers for one file back until `release` (also those asked for before)
 */
export async function startEdition({ root = WEB_DIST, passStalker = false, passXtream = false } = {}) {
  const requests = [];
  const arrivals = [];
  const held = new Map();
  const hold = (pathname) => {
    const gate = { count: 0, waiting: [] };
    held.set(pathname, gate);
    return {
      requests: () => gate.count,
      release: () => {
        if (held.get(pathname) === gate) held.delete(pathname);
        gate.waiting.splice(0).forEach((go) => go());
      },
    };
  };
  const server = createServer(async (request, response) => {
    const url = new URL(request.url ?? '/', 'http://127.0.0.1');
    const gate = held.get(url.pathname);
    if (gate) {
      gate.count++;
      await new Promise((go) => gate.waiting.push(go));
    }
    if (url.pathname.startsWith('/api/')) {
      requests.push(url.pathname + url.search);
      arrivals.push({ path: url.pathname + url.search, at: Date.now() });
      let status = 200;
      let reply;
      if (url.pathname === '/api/parse') reply = PLAYLIST;
      else if (url.pathname === '/api/xtream' && passXtream) ({ status, body: reply } = await passXtreamRequest(url).catch((error) => ({ status: 502, body: { status: 502, message: String(error) } })));
      else if (url.pathname === '/api/xtream') reply = { payload: { user_info: { status: 'Active', exp_date: null } } };
      else if (url.pathname === '/api/stalker' && passStalker) ({ status, body: reply } = await passStalkerRequest(url).catch((error) => ({ status: 502, body: { status: 502, message: String(error) } })));
      else reply = { payload: { js: { data: [] } } };
      response.writeHead(status, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(reply));
      return;
    }
    await serveFile(root, request, response).catch((error) => {
      if (!response.headersSent) response.writeHead(500, { 'Content-Type': 'text/plain; charset=utf-8' });
      response.end(String(error?.message ?? error));
    });
  });
  const { url, close } = await listenLoopback(server);
  return { url, requests, arrivals, hold, close };
}
