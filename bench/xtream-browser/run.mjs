// Times the browser edition's Xtream Codes poster grid in chromium: a category of 5,000 films with
// posters on loopback, drawn from its answer (to a full screen of cards) and filtered by a phrase
// (from the field's input event), each against plain DOM calls drawing all the same cards in the same
// page; then the grid scrolled to its last card.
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
const TARGET_RATIO = 2;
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

/** In the page: the grid's cards fill its screen (or all `count` are drawn), each title passing `keep`. */
function screenFull(css, count, phrase) {
  const cards = document.querySelectorAll(css);
  if (!cards.length) return false;
  if (phrase && ![...cards].every((card) => card.querySelector('.title')?.textContent.toLowerCase().includes(phrase))) return false;
  const scroller = document.querySelector('app-browser-category-content-view');
  return cards.length === count || cards[cards.length - 1].getBoundingClientRect().top >= scroller.getBoundingClientRect().bottom;
}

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

async function run(first) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.route(/\/api\/latest-version\.php$/, (route) => route.fulfill({ json: { name: '2.0.0' } }));
  const page = await context.newPage();
  await page.addInitScript(() => {
    window.addEventListener('message', (event) => {
      if (event.data?.type === 'XTREAM_RESPONSE' && event.data.action === 'get_vod_streams') window.__answerAt = performance.now();
    });
    // The filter's clock starts when the page sees the phrase, not when the driver's fill() returns.
    document.addEventListener(
      'input',
      (event) => {
        if (event.target instanceof Element && event.target.matches('app-navigation-bar input[type=search]')) window.__typedAt = performance.now();
      },
      true,
    );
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
  await page.evaluate(`window.__screenFull = ${screenFull.toString()}`);
  const draw = await page.evaluate(
    ({ css, count }) =>
      new Promise((resolve) => {
        const frame = () => {
          if (window.__answerAt !== undefined && window.__screenFull(css, count, '')) resolve(performance.now() - window.__answerAt);
          else requestAnimationFrame(frame);
        };
        frame();
      }),
    { css: CARDS, count: FILMS },
  );
  // Scrolled a screen at a time to the end: until the last film's card is drawn (first run only: it is long).
  const scrollMs = first && await page.evaluate(
    ({ css, count }) =>
      new Promise((resolve) => {
        const scroller = document.querySelector('app-browser-category-content-view');
        const started = performance.now();
        const frame = () => {
          const cards = document.querySelectorAll(css);
          if (cards.length === count && cards[count - 1].querySelector('.title')?.textContent === `Film ${count}`) return resolve(performance.now() - started);
          if (performance.now() - started > 120_000) return resolve(-1);
          scroller.scrollTop += scroller.clientHeight;
          requestAnimationFrame(frame);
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
    ({ css, count, debounce, phrase }) =>
      new Promise((resolve) => {
        const frame = () => {
          if (window.__typedAt !== undefined && window.__screenFull(css, count, phrase)) resolve(performance.now() - window.__typedAt - debounce);
          else requestAnimationFrame(frame);
        };
        frame();
      }),
    { css: CARDS, count: expected, debounce: DEBOUNCE_MS, phrase: PHRASE },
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
  return { draw, plainDraw, filterMs, plainFilter, scrollMs };
}

try {
  const results = [];
  for (let i = 0; i < RUNS; i++) results.push(await run(i === 0));
  const best = (key) => Math.min(...results.map((r) => r[key]));
  let missed = false;
  const line = (label, ours, peer) => {
    const ratio = ours / peer;
    missed ||= ratio > TARGET_RATIO;
    console.log(`${label}: ${ours.toFixed(0)} ms, plain DOM ${peer.toFixed(0)} ms, ratio ${ratio.toFixed(2)} (target ≤ ${TARGET_RATIO})${ratio <= TARGET_RATIO ? '' : ' MISSED'}`);
  };
  console.log(`${FILMS} films with posters, best of ${RUNS}`);
  line('answer → last card on screen drawn (plain DOM draws all)', best('draw'), best('plainDraw'));
  line(`phrase "${PHRASE}" input event → filtered grid on screen (debounce of ${DEBOUNCE_MS} ms taken off)`, best('filterMs'), best('plainFilter'));
  const { scrollMs } = results[0];
  missed ||= scrollMs < 0;
  console.log(`scrolling a screen a frame to the last card (${FILMS}), first run: ${scrollMs < 0 ? 'not reached' : `${scrollMs.toFixed(0)} ms`}`);
  process.exitCode = missed ? 1 : 0;
} finally {
  await browser.close();
  await edition.close();
  await files.close();
  await server.close();
  posters.close();
}
