// Times the browser edition's Xtream Codes poster grid in chromium: a category of 5,000 films with
// posters on loopback, drawn from its answer and filtered by a phrase, each against plain DOM calls
// drawing the same cards in the same page.
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = fileURLToPath(new URL('../..', import.meta.url));
const require = createRequire(join(ROOT, 'e2e/package.json'));
const { chromium } = require('playwright-core');
const { startStaticServer } = await import(join(ROOT, 'e2e/lib/static-server.mjs'));
const { startEdition } = await import(join(ROOT, 'e2e/lib/edition-server.mjs'));
const { startXtreamServer } = await import(join(ROOT, 'e2e/lib/xtream-server.mjs'));
const { CHROMIUM_ARGS, CHROMIUM_BIN } = await import(join(ROOT, 'e2e/lib/browser.mjs'));

const FILMS = 5000;
const PHRASE = 'film 12';
const DEBOUNCE_MS = 600;
const RUNS = Number(process.env.XTREAM_BROWSER_BENCH_RUNS ?? 3);
// A 1×1 PNG; every poster address answers it.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

const posters = createServer((_req, res) => {
  res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': PNG.length, 'Cache-Control': 'no-store' });
  res.end(PNG);
});
await new Promise((resolve) => posters.listen(0, '127.0.0.1', resolve));
const posterBase = `http://127.0.0.1:${posters.address().port}/poster`;

const films = Array.from({ length: FILMS }, (_, n) => ({
  num: n + 1,
  stream_type: 'movie',
  stream_id: 50_000 + n,
  name: `Film ${n + 1}`,
  stream_icon: `${posterBase}/${n}.png`,
  rating: String((n % 10) / 2),
  added: String(1_700_000_000 + n),
  category_id: '1',
  container_extension: 'mp4',
}));
const lists = { vod_categories: [{ category_id: '1', category_name: 'All films' }], vod_streams: films };
const server = await startXtreamServer([{ username: 'bench', password: 'bench', lists: { 1: lists } }]);
const files = await startStaticServer(process.env.XTREAM_BROWSER_BENCH_DIST ?? join(ROOT, 'web/dist/browser'));
const edition = await startEdition(files.url, { passXtream: true });
const browser = await chromium.launch({ executablePath: CHROMIUM_BIN, headless: true, args: CHROMIUM_ARGS });

const CARDS = 'app-browser-category-content-view .card';

/** Plain DOM: the same cards (poster, badge, title) appended at once; ms until the next frame. */
function plainCards(items) {
  const started = performance.now();
  const grid = document.createElement('div');
  grid.style.cssText = 'display:flex;flex-wrap:wrap;justify-content:center;gap:30px';
  for (const item of items) {
    const card = document.createElement('div');
    card.style.cssText = 'position:relative;width:170px';
    const img = document.createElement('img');
    img.src = item.stream_icon;
    img.style.width = '100%';
    const badge = document.createElement('span');
    badge.textContent = item.rating;
    const title = document.createElement('div');
    title.textContent = item.name;
    card.append(img, badge, title);
    grid.append(card);
  }
  const host = document.getElementById('plain-host') ?? document.body.appendChild(Object.assign(document.createElement('div'), { id: 'plain-host' }));
  host.replaceChildren(grid);
  void grid.offsetHeight;
  return new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now() - started)));
}

async function run() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.route(/\/api\/latest-version\.php$/, (route) => route.fulfill({ json: { name: '2.0.0' } }));
  const page = await context.newPage();
  await page.addInitScript(() => {
    window.addEventListener('message', (event) => {
      if (event.data?.type === 'XTREAM_RESPONSE' && event.data.action === 'get_vod_streams') window.__answerAt = performance.now();
    });
  });
  await page.goto(`${edition.url}/`, { waitUntil: 'load' });
  await page.waitForFunction(() => indexedDB.databases().then((dbs) => dbs.some((db) => db.name === 'Corvane')));
  await page.evaluate(
    (record) =>
      new Promise((resolve) => {
        const open = indexedDB.open('Corvane');
        open.onsuccess = () => {
          const tx = open.result.transaction('playlists', 'readwrite');
          tx.objectStore('playlists').put(record);
          tx.oncomplete = () => { open.result.close(); resolve(); };
        };
      }),
    { _id: 'bench-1', title: 'Bench', serverUrl: server.url, username: 'bench', password: 'bench', importDate: new Date().toISOString() },
  );
  await page.goto(`${edition.url}/xtreams/bench-1`, { waitUntil: 'load' });
  await page.locator('app-browser-category-view .category', { hasText: 'All films' }).click({ timeout: 30_000 });
  const draw = await page.evaluate(
    ({ css, count }) =>
      new Promise((resolve) => {
        const frame = () => {
          if (window.__answerAt !== undefined && document.querySelectorAll(css).length === count) resolve(performance.now() - window.__answerAt);
          else requestAnimationFrame(frame);
        };
        frame();
      }),
    { css: CARDS, count: FILMS },
  );
  const expected = films.filter((film) => film.name.toLowerCase().includes(PHRASE)).length;
  await page.evaluate(() => (window.__typedAt = undefined));
  const field = page.locator('app-navigation-bar input[type=search]');
  await field.fill(PHRASE);
  const filterMs = await page.evaluate(
    ({ css, count, debounce }) =>
      new Promise((resolve) => {
        const typed = performance.now();
        const frame = () => {
          if (document.querySelectorAll(css).length === count) resolve(performance.now() - typed - debounce);
          else requestAnimationFrame(frame);
        };
        frame();
      }),
    { css: CARDS, count: expected, debounce: DEBOUNCE_MS },
  );
  const plainDraw = await page.evaluate(plainCards, films);
  const plainFilter = await page.evaluate(
    ({ items, phrase }) => {
      const started = performance.now();
      const kept = items.filter((item) => item.name.toLowerCase().includes(phrase));
      const host = document.getElementById('plain-host');
      const grid = host.firstElementChild;
      grid.replaceChildren(...kept.map((item) => {
        const card = document.createElement('div');
        card.style.cssText = 'position:relative;width:170px';
        const img = document.createElement('img');
        img.src = item.stream_icon;
        const title = document.createElement('div');
        title.textContent = item.name;
        card.append(img, title);
        return card;
      }));
      void grid.offsetHeight;
      return new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now() - started)));
    },
    { items: films, phrase: PHRASE },
  );
  await context.close();
  return { draw, plainDraw, filterMs, plainFilter };
}

try {
  const results = [];
  for (let i = 0; i < RUNS; i++) results.push(await run());
  const best = (key) => Math.min(...results.map((r) => r[key]));
  const line = (label, ours, peer) => console.log(`${label}: ${ours.toFixed(0)} ms, plain DOM ${peer.toFixed(0)} ms, ratio ${(ours / peer).toFixed(2)} (target ≤ 3)`);
  console.log(`${FILMS} films with posters, best of ${RUNS}`);
  line('answer → last card drawn', best('draw'), best('plainDraw'));
  line(`phrase "${PHRASE}" → filtered grid (debounce of ${DEBOUNCE_MS} ms taken off)`, best('filterMs'), best('plainFilter'));
} finally {
  await browser.close();
  await edition.close();
  await files.close();
  await server.close();
  posters.close();
}
