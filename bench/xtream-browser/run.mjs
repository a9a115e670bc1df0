// Times the browser edition's Xtream Codes poster grid in chromium against a plain DOM page doing the
// same work: a category of 5,000 films with posters on loopback, every card drawn, scrolled to the
// last card and painted; then the grid filtered by a phrase (from the field's input event) to every
// matching card painted. Runs in threes (ours, ours with its service worker in control, then the plain
// page), the ratios taken run by run.
import { createServer } from 'node:http';
import { readFileSync } from 'node:fs';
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
const RUNS = Number(process.env.XTREAM_BROWSER_BENCH_RUNS ?? 5);
const DIST = process.env.XTREAM_BROWSER_BENCH_DIST ?? join(ROOT, 'web/dist/browser');
const TARGET_RATIO = 2;
const BOUND_MS = 180_000;
const PLAIN_PATH = '/plain-grid.html';
// A 1×1 PNG; every poster address answers it.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

let posterRequests = 0;
let plainPage = '';
// The plain page has an origin of its own, as the app's page has: the posters come from another one
// for both. (Served here rather than routed, since a routed page sends each request through the driver.)
const plainServer = createServer((_req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  res.end(plainPage);
});
await new Promise((resolve) => plainServer.listen(0, '127.0.0.1', resolve));
const posters = createServer((_req, res) => {
  posterRequests++;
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
const matching = films.filter((film) => film.name.toLowerCase().includes(PHRASE)).length;
const lists = { vod_categories: [{ category_id: '1', category_name: 'All films' }], vod_streams: films };
const server = await startXtreamServer([{ username: 'bench', password: 'bench', lists: { 1: lists } }]);
const files = await startStaticServer(DIST);
const edition = await startEdition({ root: DIST, passXtream: true });
const browser = await chromium.launch({ executablePath: CHROMIUM_BIN, headless: true, args: CHROMIUM_ARGS });

const OURS = { scroller: 'app-browser-category-content-view', cards: '.card' };
const PLAIN = { scroller: '#grid-scroller', cards: '.card' };

// The plain page: the app's own stylesheets (fonts, icon font, theme), a scroller as tall as the
// grid's, and the grid's look written out plainly, without anything that spares work off screen.
const appStyles = [...readFileSync(join(DIST, 'index.html'), 'utf8').matchAll(/<link[^>]+rel="stylesheet"[^>]*>/g)].map((m) => m[0]).join('');
plainPage = `<!doctype html><html><head><meta charset="utf-8"><base href="${files.url}/">${appStyles}<style>
  html, body { height: 100%; margin: 0; }
  #grid-scroller { position: absolute; top: 113px; bottom: 0; left: 0; right: 0; overflow: auto; padding: 10px; box-sizing: border-box; }
  .grid { display: flex; flex-wrap: wrap; justify-content: center; gap: 30px; }
  .card { position: relative; width: 170px; cursor: pointer; transition: all 0.9s cubic-bezier(0.25, 0.8, 0.25, 1); }
  .card:hover { box-shadow: 0 14px 28px rgba(0, 0, 0, 0.25), 0 10px 10px rgba(0, 0, 0, 0.22); }
  .poster { display: block; width: 100%; }
  .rating { position: absolute; top: 5px; right: 6px; display: flex; align-items: center; background: #3bb33b; color: #fff; font-size: 0.8em; border-radius: 3px; padding: 0 4px; }
  .rating .material-icons { font-size: 16px; width: 16px; height: 16px; }
  .title { text-align: center; word-break: break-all; display: -webkit-box; -webkit-line-clamp: 2; -webkit-box-orient: vertical; overflow: hidden; }
</style></head><body><div id="grid-scroller"><div class="grid"></div></div></body></html>`;

/**
 * In the page: waits, a frame at a time, until `count` cards are in the scroller (scrolling it to its
 * end each frame until then) and the last one, titled `last`, stands inside it, then for that frame to
 * be painted. Resolves with the times all cards were in the page and the last one was painted.
 */
function lastCardPainted({ scroller, cards, count, last, boundMs }) {
  const started = performance.now();
  let allAt;
  // The cards are in the page once the task that added them ends, before any frame draws them.
  const added = new MutationObserver(() => {
    if (document.querySelector(scroller)?.querySelectorAll(cards).length !== count) return;
    allAt = performance.now();
    added.disconnect();
  });
  added.observe(document.body, { childList: true, subtree: true });
  // Should the cards have come before this started, this is the earliest it can tell.
  if (document.querySelector(scroller)?.querySelectorAll(cards).length === count) allAt = started;
  return new Promise((resolve) => {
    const frame = () => {
      const box = document.querySelector(scroller);
      const drawn = box ? box.querySelectorAll(cards) : [];
      const card = drawn.length === count ? drawn[count - 1] : null;
      if (card && card.querySelector('.title')?.textContent.trim() === last) {
        const inner = card.getBoundingClientRect();
        const outer = box.getBoundingClientRect();
        if (inner.height > 0 && inner.top >= outer.top - 1 && inner.bottom <= outer.bottom + 1) {
          // A task posted from a frame callback runs after that frame's style, layout and paint.
          const channel = new MessageChannel();
          channel.port1.onmessage = () => resolve({ allAt, paintedAt: performance.now() });
          channel.port2.postMessage(0);
          return;
        }
      }
      if (performance.now() - started > boundMs) {
        added.disconnect();
        return resolve(null);
      }
      if (box && drawn.length) box.scrollTop = box.scrollHeight;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
}

/** In the page: resolves once every poster of the grid has loaded (or failed), false after `boundMs`. */
function postersLoaded({ scroller, boundMs }) {
  const started = performance.now();
  return new Promise((resolve) => {
    const check = () => {
      const images = [...(document.querySelector(scroller)?.querySelectorAll('img.poster') ?? [])];
      if (images.length && images.every((image) => image.complete)) return resolve(true);
      if (performance.now() - started > boundMs) return resolve(false);
      setTimeout(check, 50);
    };
    check();
  });
}

/** In the page: how far apart (ms) the fetches of the resources under `prefix` started, and how many there were. */
function fetchStartSpread(prefix) {
  const starts = performance
    .getEntriesByType('resource')
    .filter((entry) => entry.name.startsWith(prefix))
    .map((entry) => entry.fetchStart);
  return { count: starts.length, spread: starts.length ? Math.max(...starts) - Math.min(...starts) : 0 };
}

/** In the page: waits until the cards are exactly `count`, each titled with `phrase`, and painted. */
function filteredPainted({ scroller, cards, count, phrase, boundMs }) {
  const started = performance.now();
  return new Promise((resolve) => {
    const frame = () => {
      const drawn = document.querySelector(scroller)?.querySelectorAll(cards) ?? [];
      if (drawn.length === count && [...drawn].every((card) => card.querySelector('.title')?.textContent.toLowerCase().includes(phrase))) {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve(performance.now());
        channel.port2.postMessage(0);
        return;
      }
      if (performance.now() - started > boundMs) return resolve(null);
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
}

/** In the plain page: one card of the same elements the grid draws (poster, badge with its icon, title). */
function plainCard(item) {
  const card = document.createElement('div');
  card.className = 'card';
  card.addEventListener('click', () => {});
  const img = document.createElement('img');
  img.className = 'poster';
  img.alt = '';
  img.loading = 'eager';
  img.fetchPriority = 'high';
  img.src = item.stream_icon;
  const badge = document.createElement('span');
  badge.className = 'rating';
  badge.title = 'Avaliação IMDB';
  const icon = document.createElement('span');
  icon.className = 'material-icons';
  icon.textContent = 'star';
  badge.append(icon, item.rating);
  const title = document.createElement('div');
  title.className = 'title';
  title.textContent = item.name;
  card.append(img, badge, title);
  return card;
}

async function newPage(serviceWorkers = 'block') {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, serviceWorkers });
  const page = await context.newPage();
  // Every poster's fetch start is read at the end: room for all their entries.
  await page.addInitScript(() => performance.setResourceTimingBufferSize(100_000));
  return { context, page };
}

/** Our grid, without a service worker or (`worker`) on a second visit, with the app's worker in control. */
async function runOurs({ worker = false } = {}) {
  const { context, page } = await newPage(worker ? 'allow' : 'block');
  try {
    // Home asks the maker's service for the latest version; answered here, and only until the
    // account is stored, since a routed context sends every request (each poster's too) through the driver.
    await context.route(/\/api\/latest-version\.php$/, (route) => route.fulfill({ json: { name: '2.0.0' } }));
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
    // The app registers its worker once it is stable (at the latest after 30 s); it then installs the app's
    // files, and the next load of the page (held until the install has ended) is in its control.
    if (worker) await page.waitForFunction(() => navigator.serviceWorker.ready.then(() => true), null, { timeout: BOUND_MS });
    await context.unrouteAll();
    await page.goto(`${edition.url}/xtreams/bench-1`, { waitUntil: 'load' });
    if (worker !== (await page.evaluate(() => navigator.serviceWorker.controller !== null))) throw new Error('the service worker is not where it should be');
    await page.locator('app-browser-category-view .category', { hasText: 'All films' }).waitFor({ timeout: 30_000 });
    posterRequests = 0;
    await page.locator('app-browser-category-view .category', { hasText: 'All films' }).click();
    const drawn = await page.evaluate(lastCardPainted, { ...OURS, count: FILMS, last: `Film ${FILMS}`, boundMs: BOUND_MS });
    const requested = posterRequests;
    if (!drawn) return null;
    const answerAt = await page.evaluate(() => window.__answerAt);
    // Both sides filter once their posters are in, so that no side filters while the other still loads.
    if (!(await page.evaluate(postersLoaded, { ...OURS, boundMs: BOUND_MS }))) return null;
    await page.evaluate(() => (window.__typedAt = undefined));
    await page.locator('app-navigation-bar input[type=search]').fill(PHRASE);
    const filteredAt = await page.evaluate(filteredPainted, { ...OURS, count: matching, phrase: PHRASE, boundMs: BOUND_MS });
    const typedAt = await page.evaluate(() => window.__typedAt);
    const starts = await page.evaluate(fetchStartSpread, posterBase);
    if (starts.count !== FILMS) throw new Error(`${starts.count} poster fetches seen`);
    return {
      all: drawn.allAt - answerAt,
      draw: drawn.paintedAt - answerAt,
      filter: filteredAt === null ? null : filteredAt - typedAt - DEBOUNCE_MS,
      requested,
      spread: starts.spread,
    };
  } finally {
    await context.close();
  }
}

async function runPlain() {
  const { context, page } = await newPage();
  try {
    await page.goto(`http://127.0.0.1:${plainServer.address().port}${PLAIN_PATH}`, { waitUntil: 'load' });
    await page.evaluate(`window.__plainCard = ${plainCard}; window.__lastCardPainted = ${lastCardPainted}; window.__filteredPainted = ${filteredPainted};`);
    posterRequests = 0;
    const drawn = await page.evaluate(
      ({ items, wait }) => {
        const startedAt = performance.now();
        const painted = window.__lastCardPainted(wait);
        document.querySelector('#grid-scroller .grid').append(...items.map(window.__plainCard));
        return painted.then((result) => result && { ...result, startedAt });
      },
      { items: films, wait: { ...PLAIN, count: FILMS, last: `Film ${FILMS}`, boundMs: BOUND_MS } },
    );
    const requested = posterRequests;
    if (!drawn) return null;
    if (!(await page.evaluate(postersLoaded, { ...PLAIN, boundMs: BOUND_MS }))) return null;
    const filtered = await page.evaluate(
      ({ items, phrase, wait }) => {
        const startedAt = performance.now();
        const kept = items.filter((item) => item.name.toLowerCase().includes(phrase));
        document.querySelector('#grid-scroller .grid').replaceChildren(...kept.map(window.__plainCard));
        return window.__filteredPainted(wait).then((paintedAt) => paintedAt && paintedAt - startedAt);
      },
      { items: films, phrase: PHRASE, wait: { ...PLAIN, count: matching, phrase: PHRASE, boundMs: BOUND_MS } },
    );
    const starts = await page.evaluate(fetchStartSpread, posterBase);
    if (starts.count !== FILMS) throw new Error(`${starts.count} poster fetches seen`);
    return { all: drawn.allAt - drawn.startedAt, draw: drawn.paintedAt - drawn.startedAt, filter: filtered, requested, spread: starts.spread };
  } finally {
    await context.close();
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const ms = (value) => `${Math.round(value).toLocaleString('en')} ms`;

try {
  const runs = [];
  const reached = (result) => result && result.filter !== null;
  for (let i = 0; i < RUNS; i++) {
    const ours = await runOurs();
    const worker = await runOurs({ worker: true });
    const plain = await runPlain();
    if (!reached(ours) || !reached(worker) || !reached(plain)) {
      const side = !reached(ours) ? 'our grid' : !reached(worker) ? 'our grid with its service worker' : 'the plain page';
      console.log(`run ${i + 1}: ${side} did not reach its last card within ${BOUND_MS / 1000} s`);
      runs.push(null);
      continue;
    }
    runs.push({ ours, worker, plain });
    console.log(
      `run ${i + 1}: all cards in the page ${ms(ours.all)} / plain ${ms(plain.all)}; last card painted ${ms(ours.draw)} / with the worker ${ms(worker.draw)}` +
        ` / plain ${ms(plain.draw)} (${(ours.draw / plain.draw).toFixed(2)}x, ${(worker.draw / plain.draw).toFixed(2)}x);` +
        ` filtered ${ms(ours.filter)} / with the worker ${ms(worker.filter)} / plain ${ms(plain.filter)} (${(ours.filter / plain.filter).toFixed(2)}x);` +
        ` poster fetch starts spread over ${ms(ours.spread)} / with the worker ${ms(worker.spread)} / plain ${ms(plain.spread)};` +
        ` posters requested by then ${ours.requested} / ${worker.requested} / plain ${plain.requested}`,
    );
  }
  const done = runs.filter(Boolean);
  let missed = done.length < RUNS;
  console.log(`${FILMS} films with posters, every card drawn on every side, median of ${done.length} runs`);
  const line = (label, side, key, targeted = true) => {
    if (!done.length) return;
    const ratio = median(done.map((run) => run[side][key] / run.plain[key]));
    // A ratio that cannot be worked out (NaN) is a miss, not a pass.
    const met = ratio <= TARGET_RATIO;
    if (targeted) missed ||= !met;
    const verdict = !targeted ? '' : ` (target ≤ ${TARGET_RATIO})${met ? '' : ' MISSED'}`;
    console.log(
      `${label}: ${ms(median(done.map((run) => run[side][key])))}, plain DOM ${ms(median(done.map((run) => run.plain[key])))},` +
        ` ratio ${ratio.toFixed(2)}${verdict}`,
    );
  };
  const worker = 'with the service worker in control';
  line(`answer → all ${FILMS} cards in the page (no target)`, 'ours', 'all', false);
  line(`answer → scrolled to card ${FILMS}, painted`, 'ours', 'draw');
  line(`${worker}: answer → scrolled to card ${FILMS}, painted`, 'worker', 'draw');
  line(`phrase "${PHRASE}" input event → all ${matching} matching cards painted (debounce of ${DEBOUNCE_MS} ms taken off)`, 'ours', 'filter');
  line(`${worker}: phrase "${PHRASE}" → matching cards painted`, 'worker', 'filter');
  line(`first to last of the ${FILMS} poster fetch starts (no target)`, 'ours', 'spread', false);
  line(`${worker}: first to last of the ${FILMS} poster fetch starts`, 'worker', 'spread');
  process.exitCode = missed ? 1 : 0;
} finally {
  await browser.close();
  await edition.close();
  await files.close();
  await server.close();
  posters.close();
  plainServer.close();
}
