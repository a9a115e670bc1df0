// Times the M3U live-TV page of the production build in chromium on a 100,025-channel playlist,
// each figure against a bare peer measured in the same run.
import { randomUUID } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';

import { entryText, generate } from '../m3u/generate.mjs';

const ROOT = fileURLToPath(new URL('../..', import.meta.url));
const require = createRequire(join(ROOT, 'e2e/package.json'));
const { chromium } = require('playwright-core');
const ts = createRequire(join(ROOT, 'web/package.json'))('typescript');
const { startStaticServer } = await import(join(ROOT, 'e2e/lib/static-server.mjs'));
const { CHROMIUM_ARGS, CHROMIUM_BIN } = await import(join(ROOT, 'e2e/lib/browser.mjs'));

const ENTRIES = 100_000;
const SMALL_GROUP = 'Pequeno';
const FILE = join(process.env.LIVE_TV_BENCH_DIR ?? '/tmp/live-tv-bench', `playlist-${ENTRIES}-plus-25.m3u`);
const FAVORITES = 1000;

/** Our TypeScript module as JavaScript Node can import (Node 20 runs no TypeScript). */
async function importTs(relative) {
  const source = readFileSync(join(ROOT, relative), 'utf8');
  const { outputText } = ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.ES2022, target: ts.ScriptTarget.ES2022 } });
  return import(`data:text/javascript;base64,${Buffer.from(outputText).toString('base64')}`);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ratio = (a, b) => `${(a / b).toFixed(2)}x`;
const verdict = (ok) => (ok ? 'met' : 'MISSED');

let extra = '';
for (let i = 0; i < 25; i++) extra += entryText(ENTRIES + i, SMALL_GROUP);
generate(FILE, ENTRIES, extra);
const text = readFileSync(FILE, 'utf8');

// 1. The reader against its split baseline (best of 5 each).
const { Parser } = await importTs('web/shared/m3u-parser.ts');
const best = (run) => {
  let ms = Infinity;
  let result;
  for (let i = 0; i < 5; i++) {
    const start = performance.now();
    result = run();
    ms = Math.min(ms, performance.now() - start);
  }
  return { ms, result };
};
const split = best(() => text.split('\n').filter((line) => line.startsWith('#EXTINF')).length);
const read = best(() => Parser.parse(text));
const items = read.result.items.map((item) => ({ ...item, id: randomUUID() }));
const results = [];
const report = (name, ours, peer, target, ok) => {
  results.push(ok);
  console.log(`${name.padEnd(34)} ${ours.toFixed(1).padStart(8)} ms  vs ${peer.toFixed(1).padStart(8)} ms  ${ratio(ours, peer).padStart(7)}  target ${target}: ${verdict(ok)}`);
};
// For the record only: building the entries alone takes about 6x the split (bench/m3u holds the
// reader to its record-shape floor instead).
console.log(`reader vs split baseline: ${read.ms.toFixed(1)} ms vs ${split.ms.toFixed(1)} ms (${ratio(read.ms, split.ms)}), ${read.result.items.length} entries`);
results.push(read.result.items.length === ENTRIES + 25);

// 2. Favourites: our Map lookup against a find per id (node, same data).
const { favoriteChannels } = await importTs('web/src/app/player/channel-list-container/channel-list.ts');
const favoriteIds = Array.from({ length: FAVORITES }, (_, k) => items[Math.floor(((k + 0.5) * items.length) / FAVORITES)].id);
const viaMap = best(() => favoriteChannels(favoriteIds, new Map(items.map((channel) => [channel.id, channel]))));
const findStart = performance.now();
const found = favoriteIds.map((id) => items.find((channel) => channel.id === id)).filter(Boolean);
const viaFind = { ms: performance.now() - findStart, result: found };
report('1,000 favourites: Map vs find', viaMap.ms, viaFind.ms, '10x faster', viaMap.result.length === FAVORITES && viaFind.ms >= 10 * viaMap.ms);

// The page: the production build on loopback, the record written into the page's own database.
const files = await startStaticServer(process.env.LIVE_TV_BENCH_WEB ?? join(ROOT, 'web/dist/browser'));
const browser = await chromium.launch({ executablePath: CHROMIUM_BIN, args: CHROMIUM_ARGS });
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.route(/\/api\//, (route) => route.fulfill({ json: {} }));
  await page.goto(`${files.url}/`);
  await page.locator('app-home').waitFor({ timeout: 30_000 });
  const id = randomUUID();
  // Handed over in slices: one message of the whole record is more than the page takes.
  for (let at = 0; at < items.length; at += 10_000) {
    await page.evaluate((slice) => (window.__benchItems ??= []).push(...slice), items.slice(at, at + 10_000));
  }
  await page.evaluate(
    ({ playlistId, favorites }) =>
      new Promise((resolve, reject) => {
        const items = window.__benchItems;
        delete window.__benchItems;
        const rec = { _id: playlistId, title: 'Bench', count: items.length, playlist: { header: { attrs: {}, raw: '#EXTM3U' }, items }, importDate: new Date().toISOString(), favorites };
        const open = indexedDB.open('Corvane');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const tx = open.result.transaction('playlists', 'readwrite');
          tx.objectStore('playlists').put(rec);
          tx.oncomplete = () => (open.result.close(), resolve());
          tx.onerror = () => reject(tx.error);
        };
      }),
    { playlistId: id, favorites: favoriteIds },
  );
  // The library reads its records at start: load again so the store knows the new one.
  await page.reload();
  await page.locator('app-home').waitFor({ timeout: 30_000 });

  // 3. Opening the route until the first rows show, against a bare get of the record (median of 5).
  const opens = [];
  const gets = [];
  const unreadGets = [];
  for (let run = 0; run < 5; run++) {
    opens.push(
      await page.evaluate(async (playlistId) => {
        const start = performance.now();
        history.pushState({}, '', `/playlists/${playlistId}`);
        dispatchEvent(new PopStateEvent('popstate', { state: {} }));
        for (;;) {
          await new Promise((resolve) => requestAnimationFrame(resolve));
          if (document.querySelector('.all-channels .label')) return performance.now() - start;
        }
      }, id),
    );
    // Chromium builds a got value only when `result` is first read, so a get that never reads it
    // times the database read without the record; the page cannot show a row before reading it.
    const get = await page.evaluate(
      (playlistId) =>
        new Promise((resolve) => {
          const start = performance.now();
          const open = indexedDB.open('Corvane');
          open.onsuccess = () => {
            const request = open.result.transaction('playlists').objectStore('playlists').get(playlistId);
            request.onsuccess = () => {
              const unread = performance.now() - start;
              const items = request.result.playlist.items.length;
              open.result.close();
              resolve({ ms: performance.now() - start, unread, items });
            };
          };
        }),
      id,
    );
    gets.push(get.ms);
    unreadGets.push(get.unread);
    if (run < 4) {
      await page.evaluate(() => (history.pushState({}, '', '/'), dispatchEvent(new PopStateEvent('popstate', { state: {} }))));
      await page.locator('app-home').waitFor();
    }
  }
  report('open until first rows vs bare get', median(opens), median(gets), 'within 2x', median(opens) <= 2 * median(gets));
  console.log(`  (the get alone, its result not read: ${median(unreadGets).toFixed(1)} ms; open is ${ratio(median(opens), median(unreadGets))} that)`);

  // 4. Keystrokes: 41 terms, each from the input event to its rows drawn, against a bare includes pass.
  const terms = ['canal', 'ação', 'hd', 'zzz', '—', ...Array.from({ length: 36 }, (_, k) => String(k * 2777 + 1))];
  const typing = await page.evaluate(async (list) => {
    const input = document.querySelector('app-channel-list-container input[type=search]');
    const times = [];
    for (const term of list) {
      const start = performance.now();
      input.value = term;
      input.dispatchEvent(new Event('input'));
      const needle = term.toLowerCase();
      for (;;) {
        await new Promise((resolve) => requestAnimationFrame(resolve));
        const first = document.querySelector('.all-channels .label');
        const label = first ? first.textContent.toLowerCase() : '';
        if ((first && label.includes(needle)) || (!first && needle === 'zzz')) break;
      }
      times.push(performance.now() - start);
    }
    input.value = '';
    input.dispatchEvent(new Event('input'));
    return times;
  }, terms);
  const names = items.map((channel) => channel.name);
  const bare = await page.evaluate(({ list, all }) => {
    const times = [];
    for (const term of list) {
      const needle = term.toLowerCase();
      const start = performance.now();
      all.filter((name) => name.toLowerCase().includes(needle));
      times.push(performance.now() - start);
    }
    return times;
  }, { list: terms, all: names });
  report('keystroke until rows vs includes', median(typing), median(bare), 'median < 50 ms, within 5x', median(typing) < 50 && median(typing) <= 5 * median(bare));

  // 5. Rows in the DOM at the top, middle and end of the all-channels list.
  await page.waitForFunction(() => document.querySelectorAll('.all-channels app-channel-list-item').length > 0);
  const rows = {};
  for (const [where, share] of [['top', 0], ['middle', 0.5], ['end', 1]]) {
    rows[where] = await page.evaluate(async (s) => {
      const viewport = document.querySelector('.channels-viewport');
      viewport.scrollTop = s * viewport.scrollHeight;
      for (let k = 0; k < 5; k++) await new Promise((resolve) => requestAnimationFrame(resolve));
      return { rows: document.querySelectorAll('.all-channels app-channel-list-item').length, fit: Math.ceil(viewport.clientHeight / 50) };
    }, share);
  }
  const rowsOk = Object.values(rows).every((r) => r.rows <= r.fit + 12);
  console.log(`DOM rows (viewport fits): ${Object.entries(rows).map(([w, r]) => `${w} ${r.rows} (${r.fit})`).join(', ')}  target viewport + buffer: ${verdict(rowsOk)}`);
  results.push(rowsOk);

  // 6. Opening a group of 2,500 against the group of 25. An open group draws every row, so the
  // opening is held to the same cost per row, and must have drawn them all.
  await page.locator('app-channel-list-container .mdc-tab').nth(1).click();
  const openGroup = (title) =>
    page.evaluate(async (wanted) => {
      const header = [...document.querySelectorAll('mat-expansion-panel-header')].find((h) => h.textContent.includes(wanted));
      const panel = header.closest('mat-expansion-panel');
      const start = performance.now();
      header.click();
      for (;;) {
        await new Promise((resolve) => requestAnimationFrame(resolve));
        if (panel.querySelector('app-channel-list-item')) return { ms: performance.now() - start, rows: panel.querySelectorAll('app-channel-list-item').length };
      }
    }, title);
  await page.waitForFunction(() => document.querySelectorAll('mat-expansion-panel-header').length === 41);
  const big = await openGroup('Grupo 7 ');
  const small = await openGroup(SMALL_GROUP);
  const perRow = [big.ms / big.rows, small.ms / small.rows];
  report('open group per row, 2,500 vs 25', perRow[0], perRow[1], 'within 2x', big.rows === 2500 && small.rows === 25 && perRow[0] <= 2 * perRow[1]);
  console.log(`  (whole openings: ${big.ms.toFixed(1)} ms for ${big.rows} rows, ${small.ms.toFixed(1)} ms for ${small.rows})`);

  // 7. Opening the favourites tab with 1,000 favourites until its first rows show (median of 5;
  // the tab is built anew at each opening), from the all-channels tab.
  const favoritesTab = [];
  for (let run = 0; run < 5; run++) {
    favoritesTab.push(
      await page.evaluate(async () => {
        const tabs = document.querySelectorAll('app-channel-list-container .mdc-tab');
        tabs[0].click();
        const deadline = performance.now() + 30_000;
        while (document.querySelector('#favorites-list') || !document.querySelector('.all-channels .label')) {
          if (performance.now() > deadline) throw new Error('the all-channels tab did not come back');
          await new Promise((resolve) => requestAnimationFrame(resolve));
        }
        const start = performance.now();
        tabs[2].click();
        for (;;) {
          await new Promise((resolve) => requestAnimationFrame(resolve));
          const labels = [...document.querySelectorAll('#favorites-list .label')].map((label) => label.textContent.trim());
          if (labels.length) return { ms: performance.now() - start, rows: labels.length, first: labels[0] };
        }
      }),
    );
  }
  const tabMs = median(favoritesTab.map((open) => open.ms));
  results.push(favoritesTab.every((open) => open.first.startsWith('1. ')));
  console.log(
    `favourites tab, ${FAVORITES} favourites, open until first rows: median ${tabMs.toFixed(1)} ms (${favoritesTab.map((open) => open.ms.toFixed(0)).join(', ')}), ` +
      `${favoritesTab[0].rows} rows drawn, first "${favoritesTab[0].first}"`,
  );
} finally {
  await browser.close();
  await files.close();
}
console.log(`targets met: ${results.filter(Boolean).length} of ${results.length}`);
process.exitCode = results.every(Boolean) ? 0 : 1;
