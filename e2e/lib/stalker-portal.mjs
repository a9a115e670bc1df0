// A loopback Stalker portal: portal.php answers the actions the client sends (and the handshake and
// profile a portal also has), only for the subscriber's "mac" cookie, and logs every query.
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import path from 'node:path';

import { startStaticServer } from './static-server.mjs';
import { listenLoopback } from './teardown.mjs';
import { removeDir, tempDir } from './temp.mjs';

export const LIVE_GENRE = { id: 'g-news', title: 'News' };
export const LIVE_CHANNELS = 30;
export const LIVE_PAGE = 14;
export const FILM_CATEGORY = { id: '10', title: 'Action' };
export const SERIES_CATEGORY = { id: '20', title: 'Dramas' };
/** Season commands hold what a query must not cut ("&", "=", "#", "?"). */
export const SEASONS = [
  { id: '501:10', name: 'Season 10', cmd: 'eyJ0eXBlIjoic2VyaWVzIn0=&s=10', series: [1, 2] },
  { id: '501:2', name: 'Season 2', cmd: 'season?id=2#s2&x=1', series: [1, 2, 3] },
  { id: '501:0', name: 'Specials', cmd: 'specials', series: [1] },
];

const channels = Array.from({ length: LIVE_CHANNELS }, (_, i) => ({
  id: String(1000 + i),
  // Numbered backwards, so the portal's order is not the sorted one.
  name: `Channel ${String(LIVE_CHANNELS - i).padStart(2, '0')}`,
  cmd: `ffrt http://localhost/ch/${1000 + i}`,
  logo: '',
  tv_genre_id: LIVE_GENRE.id,
}));
const films = [
  { id: '301', name: 'Silent Harbour', cmd: '/media/301.mpg', year: '2019', genres_str: 'Action', director: 'A. Director', description: 'A film about a harbour.' },
  { id: '302', name: 'Iron Meadow', cmd: '/media/302.mpg', year: '2021', genres_str: 'Action', director: 'B. Director', description: 'A film about a meadow.' },
].map((film) => ({ ...film, category_id: FILM_CATEGORY.id, screenshot_uri: '' }));
// A category of more films than one page of the portal holds.
export const LONG_CATEGORY = { id: '11', title: 'Drama', films: 30 };
films.push(
  ...Array.from({ length: LONG_CATEGORY.films }, (_, i) => ({
    id: String(400 + i),
    name: `Drama Film ${String(i + 1).padStart(2, '0')}`,
    cmd: `/media/${400 + i}.mpg`,
    category_id: LONG_CATEGORY.id,
    screenshot_uri: '',
  })),
);
const serials = [
  { id: '501', name: 'Serial Dreams', cmd: '/media/501.mpg', description: 'A serial.', category_id: SERIES_CATEGORY.id, screenshot_uri: '' },
  { id: '502', name: 'Serene Nights', cmd: '/media/502.mpg', description: 'Another serial.', category_id: SERIES_CATEGORY.id, screenshot_uri: '' },
];

const page = (items, p, size) => ({ total_items: items.length, max_page_items: size, data: items.slice((p - 1) * size, p * size) });

/** Makes a clip with ffmpeg and starts the portal; `macAddress` is the subscriber the portal knows. */
export async function startStalkerPortal({ macAddress }) {
  const mediaDir = tempDir('corvane-stalker-media-');
  const made = spawnSync(
    'ffmpeg',
    ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25', '-f', 'lavfi', '-i', 'sine', '-t', '30',
      '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-g', '25', '-c:a', 'aac', '-movflags', '+faststart', 'clip.mp4'],
    { cwd: mediaDir, timeout: 120_000 },
  );
  if (made.status !== 0) throw new Error(`ffmpeg failed: ${made.stderr}`);
  const media = await startStaticServer(mediaDir, { cors: true });
  const clipUrl = `${media.url}/clip.mp4`;

  const log = [];
  const answer = (query) => {
    const type = query.get('type');
    switch (query.get('action')) {
      case 'handshake':
        return { token: 'fake-token', random: 'r' };
      case 'get_profile':
        return { id: 1, name: 'Subscriber', status: 0 };
      case 'get_genres':
        return [LIVE_GENRE, { id: '2', title: 'Sports' }];
      case 'get_categories':
        return type === 'series' ? [SERIES_CATEGORY] : [FILM_CATEGORY, { id: LONG_CATEGORY.id, title: LONG_CATEGORY.title }];
      case 'create_link':
        return { id: 1, cmd: `ffmpeg ${clipUrl}` };
      case 'get_ordered_list': {
        const p = Number(query.get('p') ?? 1);
        if (type === 'series' && query.has('movie_id')) return query.get('movie_id') === '501' ? page(SEASONS, 1, 14) : page([], 1, 14);
        const list = type === 'itv' ? channels : type === 'series' ? serials : films;
        const search = query.get('search');
        if (search !== null) {
          const size = Number(query.get('max_page_items') ?? 14);
          return page(list.filter((item) => item.name.toLowerCase().includes(search.toLowerCase())), 1, size);
        }
        const category = query.get('category');
        const inCategory = list.filter((item) => (type === 'itv' ? item.tv_genre_id : item.category_id) === category);
        return page(inCategory, p, type === 'itv' ? LIVE_PAGE : 14);
      }
      default:
        return null;
    }
  };

  const server = createServer((request, response) => {
    const url = new URL(request.url ?? '/', 'http://127.0.0.1');
    const entry = { path: url.pathname, query: Object.fromEntries(url.searchParams), search: url.search, cookie: request.headers.cookie ?? '' };
    log.push(entry);
    const cookies = (request.headers.cookie ?? '').split(/;\s*/);
    if (!cookies.includes(`mac=${macAddress}`)) {
      response.writeHead(403, 'Forbidden', { 'Content-Type': 'text/plain' }).end('unknown subscriber');
      return;
    }
    if (url.pathname !== '/stalker_portal/server/load.php' && url.pathname !== '/portal.php') {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': 'application/json' });
    response.end(JSON.stringify({ js: answer(url.searchParams) }));
  });
  const listening = await listenLoopback(server);
  const base = listening.url;
  return {
    portalUrl: `${base}/portal.php`,
    clipUrl,
    log,
    /** Logged queries of one action (and content type). */
    requests: (action, type) => log.filter((e) => e.query.action === action && (type === undefined || e.query.type === type)),
    close: async () => {
      await listening.close();
      await media.close();
      removeDir(mediaDir);
    },
  };
}
