// The browser edition's origin on loopback: "/api/*" answers as the companion backend would,
// everything else comes from the static server of the UI build.
import { createServer } from 'node:http';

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
 * @param {string} staticUrl the static server of the UI build
 * @param {{passStalker?: boolean, passXtream?: boolean}} options `passStalker` sends "/api/stalker" on to the
 *   portal it names, `passXtream` sends "/api/xtream" on to the Xtream Codes server it names
 * @returns {Promise<{url: string, requests: string[], close: () => Promise<void>}>}
 */
export async function startEdition(staticUrl, { passStalker = false, passXtream = false } = {}) {
  const requests = [];
  const server = createServer(async (request, response) => {
    const url = new URL(request.url ?? '/', 'http://127.0.0.1');
    if (url.pathname.startsWith('/api/')) {
      requests.push(url.pathname + url.search);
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
    const upstream = await fetch(staticUrl + request.url, { headers: { accept: request.headers.accept ?? '*/*' } });
    response.writeHead(upstream.status, { 'Content-Type': upstream.headers.get('content-type') ?? 'application/octet-stream' });
    response.end(Buffer.from(await upstream.arrayBuffer()));
  });
  const { url, close } = await listenLoopback(server);
  return { url, requests, close };
}
