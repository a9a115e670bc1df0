// Guide grid benchmark: every 20-row page of the grid's range, first as the host's range query
// alone, then in chromium on the live-TV page of the built UI, clicked through with the answers
// replayed by an injected host channel.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
// The e2e suite's harness and its playwright-core (installed by `npm ci` in e2e/).
const { chromium } = createRequire(join(root, 'e2e', 'package.json'))('playwright-core');
const { startStaticServer } = await import(join(root, 'e2e', 'lib', 'static-server.mjs'));
const { CHROMIUM_ARGS, CHROMIUM_BIN } = await import(join(root, 'e2e', 'lib', 'browser.mjs'));

const bin = process.env.EPG_BENCH_BIN ?? '/tmp/build-epg/bench/epg';
const work = process.env.EPG_GRID_BENCH_DIR ?? '/tmp/epg-grid-bench';
const dist = join(root, 'web', 'dist', 'browser');
const PAGE_ROWS = 20;
mkdirSync(work, { recursive: true });
if (!existsSync(join(dist, 'index.html'))) throw new Error(`no built UI in ${dist}: run make build first`);

// 1. A guide of 2,000 channels starting two days before now, and its names.
const now = Date.now();
const xml = join(work, 'guide.xml');
execFileSync(join(bin, 'epg_bench'), ['generate', xml, String(Math.floor(now / 1000) - 2 * 86_400)], { stdio: 'inherit' });
const names = [...readFileSync(xml, 'utf8').matchAll(/<display-name lang="en">([^<]*)</g)].map((m) => m[1].replace(/&amp;/g, '&'));
const namesFile = join(work, 'names.txt');
writeFileSync(namesFile, names.join('\n'));

// 2. The grid's range (one local day back, two ahead, as UTC digits) and every page of it, host alone.
const digits = (date) => date.toISOString().replace(/[-:T]/g, '').slice(0, 14) + ' +0000';
const shifted = (days) => {
  const date = new Date(now);
  date.setDate(date.getDate() + days);
  return date;
};
const answersFile = join(work, 'pages.jsonl');
const host = JSON.parse(
  execFileSync(join(bin, 'epg_bench'), ['pages', `file://${xml}`, namesFile, digits(shifted(-1)), digits(shifted(2)), String(PAGE_ROWS), answersFile], {
    maxBuffer: 1 << 26,
    // epg_bench reads guide files only inside EPG_BENCH_DIR.
    env: { ...process.env, EPG_BENCH_DIR: work },
  })
    .toString()
    .trim()
    .split('\n')
    .pop(),
);
const answers = readFileSync(answersFile, 'utf8').trim().split('\n');

// 3. The live-TV page in chromium: a playlist of those names, the grid opened, then "Next channels" through every page.
const server = await startStaticServer(dist);
const profile = join(work, `chromium-${process.pid}`);
const context = await chromium.launchPersistentContext(profile, {
  executablePath: CHROMIUM_BIN,
  headless: true,
  args: CHROMIUM_ARGS,
  // 1400 px high: 20 rows fit, so the grid pages by 20 as the host answers were taken.
  viewport: { width: 1600, height: 1400 },
});
const playlistId = 'bench-grid-playlist';
const channels = names.map((name, i) => ({
  id: `c${i}`,
  name,
  tvg: { id: '', name, logo: '', url: '', rec: '' },
  group: { title: 'Bench' },
  http: { referrer: '', 'user-agent': '' },
  url: `http://127.0.0.1:9/${i}.m3u8`,
  raw: '',
  line: i,
  catchup: { type: '', days: '', source: '' },
  timeshift: '',
  radio: '',
}));
await context.addInitScript(
  ({ pages, rows }) => {
    const replies = pages;
    window.__CORVANE_IPC__ = {
      invoke: (name, args) => {
        if (name !== 'get_epg_by_range') return Promise.reject('not in the benchmark');
        return Promise.resolve(JSON.parse(replies[Math.floor(args.skip / rows)] ?? '[]'));
      },
      listen: () => Promise.resolve(() => {}),
    };
  },
  { pages: answers, rows: PAGE_ROWS },
);
const page = context.pages()[0] ?? (await context.newPage());
await page.goto(`${server.url}/`);
await page.waitForFunction(() => (document.querySelector('app-root')?.childElementCount ?? 0) > 0);
await page.evaluate(
  ({ record }) =>
    new Promise((resolve, reject) => {
      const tryOpen = (left) => {
        const open = indexedDB.open('Corvane');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const db = open.result;
          if (!db.objectStoreNames.contains('playlists')) {
            db.close();
            return left > 0 ? setTimeout(() => tryOpen(left - 1), 200) : reject(new Error('no playlists store'));
          }
          const tx = db.transaction('playlists', 'readwrite');
          tx.objectStore('playlists').put(record);
          tx.oncomplete = () => resolve();
          tx.onerror = () => reject(tx.error);
        };
      };
      tryOpen(50);
    }),
  {
    record: {
      _id: playlistId,
      title: 'Bench grid',
      count: channels.length,
      playlist: { header: { attrs: {}, raw: '#EXTM3U' }, items: channels },
      importDate: new Date().toISOString(),
      lastUsage: new Date().toISOString(),
      favorites: [],
      autoRefresh: false,
    },
  },
);
await page.goto(`${server.url}/playlists/${playlistId}`);
await page.locator('app-channel-list-item .channel-row').first().click();
await page.locator('.multi-epg-button').click();
const firstNames = answers.map((line) => JSON.parse(line)[0]?.name ?? null);
await page.waitForFunction((name) => document.querySelector('#channels-column .label')?.textContent.trim() === name, firstNames[0]);
const ui = await page.evaluate(async (expected) => {
  const times = [];
  const drawn = (name) =>
    new Promise((resolve) => {
      const done = () => document.querySelector('#channels-column .label')?.textContent.trim() === name;
      if (done()) return resolve();
      const observer = new MutationObserver(() => {
        if (!done()) return;
        observer.disconnect();
        resolve();
      });
      observer.observe(document.querySelector('app-multi-epg-container'), { subtree: true, childList: true, characterData: true });
    });
  for (let i = 1; i < expected.length; i++) {
    if (expected[i] === null) break;
    const t0 = performance.now();
    document.querySelector('#epg-navigation .next-channels').click();
    await drawn(expected[i]);
    // Count the frame that shows the rows.
    await new Promise((resolve) => requestAnimationFrame(() => resolve()));
    times.push(performance.now() - t0);
  }
  return times;
}, firstNames);
await context.close();
await server.close();
rmSync(profile, { recursive: true, force: true });

const sorted = (list) => [...list].sort((a, b) => a - b);
const at = (list, share) => sorted(list)[Math.min(list.length - 1, Math.floor(share * list.length))];
const hostMedian = at(host.ms, 0.5);
const uiMedian = at(ui, 0.5);
console.log(`\nGuide grid: ${names.length} channels, ${host.programmes} programmes in ${host.pages} pages of ${PAGE_ROWS} rows`);
console.log('figure'.padEnd(34) + 'median ms'.padStart(11) + 'p95 ms'.padStart(10));
console.log('host range query (answer written)'.padEnd(34) + hostMedian.toFixed(2).padStart(11) + at(host.ms, 0.95).toFixed(2).padStart(10));
console.log(`UI page, click to rows drawn (${ui.length})`.padEnd(34) + uiMedian.toFixed(2).padStart(11) + at(ui, 0.95).toFixed(2).padStart(10));
console.log(`page/query ratio: ${(uiMedian / hostMedian).toFixed(1)}`);
const total = uiMedian + hostMedian;
console.log(`median page with its query: ${total.toFixed(1)} ms (target under 100 ms): ${total < 100 ? 'met' : 'missed'}`);
process.exitCode = total < 100 ? 0 : 1;
