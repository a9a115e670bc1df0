// A loopback Xtream Codes server: player_api.php for several accounts, generated lists in two
// versions, per-action faults, a log of every request, and optionally live channels as an HLS clip.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';

import { resetMidBody } from './media-server.mjs';
import { serveFile } from './static-server.mjs';
import { listenLoopback } from './teardown.mjs';

const DAY_S = 86_400;

/** Base64 of UTF-8 text, as servers send short-guide titles and descriptions. */
export const b64 = (text) => Buffer.from(text, 'utf8').toString('base64');

/**
 * Generated lists of one account. Ids alternate between numbers and numeric text, `added`
 * cycles through Unix seconds, Unix milliseconds and a date text, and every `unknownEvery`-th
 * stream points at a category that does not exist (the import drops those).
 * @param {{live?: number, vod?: number, series?: number, categories?: number, version?: number,
 *          unknownEvery?: number, now?: number}} options
 */
export function makeLibrary(options = {}) {
  const { live = 60, vod = 120, series = 40, categories = 4, version = 1, unknownEvery = 20 } = options;
  const now = Math.floor((options.now ?? Date.now()) / 1000);
  const id = (n) => (n % 2 === 0 ? n : String(n));
  const added = (n) => {
    // Spread over 60 days so some titles are "recently added" and some are not.
    const seconds = now - (n % 60) * DAY_S;
    const form = n % 3;
    if (form === 0) return String(seconds);
    if (form === 1) return String(seconds * 1000);
    return new Date(seconds * 1000).toISOString().slice(0, 19).replace('T', ' ');
  };
  const cats = (base, label) =>
    Array.from({ length: categories }, (_, i) => ({ category_id: id(base + i), category_name: `${label} ${i + 1}`, parent_id: 0 }));
  const category = (base, n) => (unknownEvery && n % unknownEvery === unknownEvery - 1 ? id(9000 + n) : id(base + (n % categories)));
  // The second version drops the first tenth of every list, renames what is left and adds as many new entries.
  const shift = version === 1 ? 0 : 1;
  const range = (count) => {
    const from = shift ? Math.floor(count / 10) : 0;
    return Array.from({ length: count }, (_, i) => from + i);
  };
  const tag = version === 1 ? '' : ` v${version}`;
  return {
    live_categories: cats(100, 'Live'),
    vod_categories: cats(200, 'Films'),
    series_categories: cats(300, 'Series'),
    live_streams: range(live).map((n) => ({
      num: n + 1,
      name: `Channel ${n + 1}${tag}`,
      stream_type: 'live',
      stream_id: id(1000 + n),
      stream_icon: `http://127.0.0.1:9/logo/${n}.png`,
      epg_channel_id: `ch${n}`,
      added: added(n),
      category_id: category(100, n),
    })),
    vod_streams: range(vod).map((n) => ({
      num: n + 1,
      name: n % 50 === 7 ? '' : `Film ${n + 1}${tag}`,
      stream_type: 'movie',
      stream_id: id(50_000 + n),
      stream_icon: n % 2 ? `http://127.0.0.1:9/poster/${n}.jpg` : '',
      cover: `http://127.0.0.1:9/cover/${n}.jpg`,
      rating: n % 4 ? String((n % 10) / 2) : '',
      rating_imdb: '6.1',
      added: added(n),
      category_id: category(200, n),
      container_extension: 'mp4',
    })),
    series: range(series).map((n) => ({
      num: n + 1,
      name: `Series ${n + 1}${tag}`,
      series_id: id(70_000 + n),
      cover: `http://127.0.0.1:9/series/${n}.jpg`,
      rating: '7',
      last_modified: added(n),
      category_id: category(300, n),
    })),
  };
}

const LIST_ACTIONS = {
  get_live_categories: 'live_categories',
  get_vod_categories: 'vod_categories',
  get_series_categories: 'series_categories',
  get_live_streams: 'live_streams',
  get_vod_streams: 'vod_streams',
  get_series: 'series',
};

const REFUSED = JSON.stringify({ user_info: { auth: 0 } });

/**
 * Starts the server on 127.0.0.1.
 * Each account: {username, password, status = 'Active', exp_date (Unix seconds text or null),
 * lists: {1: makeLibrary(), 2: makeLibrary({version: 2})}, version = 1, vodInfo(id), seriesInfo(id), shortEpg(id, limit)}.
 * An account whose status is not "Active", or whose exp_date has passed, answers every list with
 * {"user_info":{"auth":0}}. Wrong credentials answer the same. `answerExpired: true` answers every
 * list with {"user_info":{"status":"Expired"}} instead; `notFound: true` answers every request with 404.
 * `fault(username, action, kind)` makes an action answer 'html' (an HTML error page), 500, 'null',
 * 'object' ({} instead of a list), {delayMs} or {until} (a promise the answer waits for) until cleared with kind = null; `failStream(path, 'reset')`
 * makes a stream address break off mid-body the same way.
 * `log` holds {action, username, params, at} of every request, in arrival order.
 * `options.mediaRoot`: a folder whose files answer every other path (stream addresses), with byte ranges.
 * With `options.liveClip` (a folder from `makeHlsClip`), /live/<username>/<password>/<id>.m3u8
 * of a known account answers that clip, whose segments it serves too (with CORS, for hls.js);
 * the stream ids in `options.deadLive` answer 404 instead.
 * `options.answer(req, res, url)` answers a request itself, before the stream files, when it returns
 * true: pictures of the server's own host, say.
 */
export async function startXtreamServer(accounts = [], options = {}) {
  const { mediaRoot } = options;
  const byName = new Map();
  const log = [];
  const faults = new Map();
  const streamFaults = new Map();
  const bodies = new Map();

  const addAccount = (account) => {
    const entry = { status: 'Active', exp_date: null, version: 1, ...account };
    entry.lists ??= { 1: makeLibrary() };
    byName.set(entry.username, entry);
    return entry;
  };
  accounts.forEach(addAccount);

  const usable = (account) => {
    if (account.status !== 'Active') return false;
    return account.exp_date == null || Number(account.exp_date) * 1000 > Date.now();
  };

  // Big lists are serialised once per account, version and list.
  const listBody = (account, key) => {
    const cacheKey = `${account.username}\n${account.version}\n${key}`;
    if (!bodies.has(cacheKey)) {
      const lists = account.lists[account.version] ?? {};
      bodies.set(cacheKey, Buffer.from(JSON.stringify(lists[key] ?? [])));
    }
    return bodies.get(cacheKey);
  };

  const accountInfo = (account) => ({
    user_info: {
      username: account.username,
      password: account.password,
      message: 'Welcome',
      auth: 1,
      status: account.status,
      exp_date: account.exp_date,
      is_trial: '0',
      active_cons: '0',
      created_at: '1700000000',
      max_connections: '1',
      allowed_output_formats: ['m3u8', 'ts'],
    },
    server_info: { url: '127.0.0.1', port: '80', https_port: '443', server_protocol: 'http', rtmp_port: '0', timezone: 'UTC', time_now: new Date().toISOString() },
  });

  const send = (res, status, body, type = 'application/json') => {
    res.writeHead(status, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(body) });
    res.end(body);
  };

  const sendLive = (res, pathname) => {
    const cors = { 'Access-Control-Allow-Origin': '*' };
    const live = /^\/live\/([^/]+)\/([^/]+)\/(\d+)\.m3u8$/.exec(pathname);
    if (live) {
      const account = byName.get(decodeURIComponent(live[1]));
      if (!account || account.password !== decodeURIComponent(live[2])) return send(res, 403, 'forbidden', 'text/plain');
      if (options.deadLive?.includes(Number(live[3]))) return send(res, 404, 'not found', 'text/plain');
      const index = readFileSync(path.join(options.liveClip, 'index.m3u8'), 'utf8').replace(/^(?!#)(\S+)$/gm, '/live-clip/$1');
      res.writeHead(200, { ...cors, 'Content-Type': 'application/vnd.apple.mpegurl' });
      return res.end(index);
    }
    const segment = /^\/live-clip\/([\w.-]+\.ts)$/.exec(pathname);
    if (!segment) return send(res, 404, 'not found', 'text/plain');
    const body = readFileSync(path.join(options.liveClip, segment[1]));
    res.writeHead(200, { ...cors, 'Content-Type': 'video/mp2t', 'Content-Length': body.length });
    res.end(body);
  };

  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    req.socket.lastPath = url.pathname;
    req.socket.answered = false;
    res.on('finish', () => (req.socket.answered = true));
    const params = Object.fromEntries(url.searchParams);
    const action = params.action ?? null;
    log.push({ path: url.pathname, action, username: params.username ?? null, params: [...url.searchParams.keys()], at: Date.now() });
    if (options.answer?.(req, res, url)) return;
    if (options.liveClip && (url.pathname.startsWith('/live/') || url.pathname.startsWith('/live-clip/'))) return sendLive(res, url.pathname);
    if (!url.pathname.endsWith('/player_api.php')) {
      // Stream addresses (/movie/…, /series/…) come from the media folder, when there is one.
      // CORS too, so a page of another origin may fetch HLS playlists and segments.
      if (mediaRoot) res.setHeader('Access-Control-Allow-Origin', '*');
      if (streamFaults.get(url.pathname) === 'reset') return resetMidBody(res);
      return mediaRoot ? serveFile(mediaRoot, req, res) : send(res, 404, 'not found', 'text/plain');
    }

    const account = byName.get(params.username);
    const known = account && account.password === params.password;
    const fault = known ? faults.get(`${account.username}\n${action}`) : undefined;
    if (fault?.delayMs) await new Promise((resolve) => setTimeout(resolve, fault.delayMs));
    if (fault?.until) await fault.until;
    if (fault === 'html') return send(res, 200, '<!DOCTYPE html><html><body><h1>Access denied</h1></body></html>', 'text/html');
    if (fault === 500) return send(res, 500, 'Internal Server Error', 'text/plain');
    if (fault === 'null') return send(res, 200, 'null');
    if (fault === 'object') return send(res, 200, '{}');

    if (account?.notFound) return send(res, 404, 'not found', 'text/plain');
    if (!known) return send(res, 200, REFUSED);
    if (action === null || action === 'get_account_info') return send(res, 200, JSON.stringify(accountInfo(account)));
    if (account.answerExpired) return send(res, 200, JSON.stringify({ user_info: { status: 'Expired', auth: 1 } }));
    if (!usable(account)) return send(res, 200, REFUSED);
    if (LIST_ACTIONS[action]) return send(res, 200, listBody(account, LIST_ACTIONS[action]));
    if (action === 'get_vod_info') return send(res, 200, JSON.stringify(account.vodInfo?.(params.vod_id) ?? { info: {}, movie_data: {} }));
    if (action === 'get_series_info') return send(res, 200, JSON.stringify(account.seriesInfo?.(params.series_id) ?? { info: {}, seasons: [], episodes: {} }));
    if (action === 'get_short_epg') {
      const listings = account.shortEpg?.(params.stream_id, Number(params.limit)) ?? [
        { title: b64('Now on air\n'), description: b64('Live from the studio'), start: '2026-01-01 10:00:00', end: '2026-01-01 11:00:00' },
      ];
      return send(res, 200, JSON.stringify({ epg_listings: listings }));
    }
    send(res, 200, '[]');
  });
  const { url, port, sockets, close } = await listenLoopback(server);

  return {
    url,
    port,
    log,
    addAccount,
    account: (username) => byName.get(username),
    /** Serves the given version of an account's lists from now on. */
    useVersion(username, version) {
      byName.get(username).version = version;
    },
    fault(username, action, kind) {
      const key = `${username}\n${action}`;
      if (kind === null || kind === undefined) faults.delete(key);
      else faults.set(key, kind);
    },
    /** Makes a stream address answer 'reset' (part of its body, then the connection reset) until cleared with null. */
    failStream(pathname, kind) {
      if (kind === null || kind === undefined) streamFaults.delete(pathname);
      else streamFaults.set(pathname, kind);
    },
    /** The paths of the requests still being answered (a media element reading a file holds one). */
    pending: () => [...sockets].filter((socket) => socket.lastPath && !socket.answered).map((socket) => socket.lastPath),
    /** Requests made by one account, optionally only of one action. */
    requests(username, action) {
      return log.filter((entry) => entry.username === username && (action === undefined || entry.action === action));
    },
    close,
  };
}
