// Global search of the local library in the real program: a 200,000-stream account plus a second
// one, 20 terms of 3 characters typed into the Ctrl+F dialog, from the search's start (the form
// publishing the term) to the results drawn, against the bare statement timed alone in the same run.
import { invoke, launch, waitForApp } from '../../e2e/lib/desktop.mjs';
import { stopDisplay } from '../../e2e/lib/display.mjs';
import { makeLibrary } from '../../e2e/lib/xtream-server.mjs';

const TARGET_MEDIAN_MS = 50;
const TARGET_MAX_MS = 100;
const ACCOUNTS = [
  { id: '7a1f0c3e-2b4d-4e5f-8a9b-0c1d2e3f4a01', name: 'Big', sizes: { live: 20_000, vod: 120_000, series: 60_000, categories: 50 } },
  { id: '7a1f0c3e-2b4d-4e5f-8a9b-0c1d2e3f4a02', name: 'Small', sizes: { live: 2_000, vod: 10_000, series: 3_000, categories: 10 } },
];
const TERMS = ['Fil', 'ilm', 'm 1', ' 12', '123', 'Cha', 'han', 'l 9', 'Ser', 'eri', 's 4', '777', '0 v', 'lm ', 'nel', 'ies', '42 ', '999', 'xyz', 'Fi_'];
const KINDS = [
  ['live_categories', 'live_streams', 'live', 'live'],
  ['vod_categories', 'vod_streams', 'movies', 'movie'],
  ['series_categories', 'series', 'series', 'series'],
];
// The statements of DatabaseService.globalSearchContent, with all three types: the title index
// for terms of 3 characters or more without "%" or "_", else the LIKE walk in title order.
const COLUMNS =
  'content.id, content.category_id, content.title, content.rating, content.added, content.poster_url, content.xtream_id, content.type, categories.playlist_id, playlists.name AS playlist_name';
const JOINS = 'INNER JOIN categories ON content.category_id = categories.id INNER JOIN playlists ON categories.playlist_id = playlists.id';
const ORDER = 'ORDER BY content.title, content.type, content.id LIMIT 50';
const INDEXED = `SELECT ${COLUMNS} FROM content_search INNER JOIN content ON content.id = content_search.rowid ${JOINS} WHERE content_search MATCH ? AND content.type IN (?, ?, ?) ${ORDER}`;
const WALK = `SELECT ${COLUMNS} FROM content ${JOINS} WHERE +content.type IN (?, ?, ?) AND LOWER(content.title) LIKE LOWER(?) ${ORDER}`;
const statementFor = (term) =>
  [...term].length >= 3 && !/[%_]/.test(term)
    ? [INDEXED, [`"${term.replaceAll('"', '""')}"`, 'live', 'movie', 'series']]
    : [WALK, ['live', 'movie', 'series', `%${term}%`]];

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function seed(driver, db, account) {
  const lists = makeLibrary({ ...account.sizes, unknownEvery: 0 });
  const run = (query, values = []) => invoke(driver, 'plugin:sql|execute', { db, query, values });
  await run("INSERT INTO playlists (id, name, type) VALUES (?, ?, 'xtream')", [account.id, account.name]);
  for (const [categories, streams, categoryType, type] of KINDS) {
    const ids = new Map();
    for (const category of lists[categories]) {
      const done = await run('INSERT INTO categories (playlist_id, name, type, xtream_id) VALUES (?, ?, ?, ?)', [account.id, category.category_name, categoryType, Number(category.category_id)]);
      ids.set(Number(category.category_id), done.value.lastInsertId);
    }
    const rows = lists[streams].map((s) => [ids.get(Number(s.category_id)), s.name || `Unknown ${type}`, '', '', '', Number(s.stream_id ?? s.series_id), type]);
    await run('BEGIN TRANSACTION');
    for (let start = 0; start < rows.length; start += 100) {
      const group = rows.slice(start, start + 100);
      await run(`INSERT INTO content (category_id, title, rating, added, poster_url, xtream_id, type) VALUES ${group.map(() => '(?, ?, ?, ?, ?, ?, ?)').join(', ')}`, group.flat());
    }
    await run('COMMIT');
  }
}

/** The title index learns the seeded rows, as the program's own inserts teach it theirs. */
const indexSeeded = (driver, db) => invoke(driver, 'plugin:sql|execute', { db, query: "INSERT INTO content_search(content_search) VALUES ('rebuild')", values: [] });

/**
 * Types a term into the open dialog, which shows the hint; resolves with the time from the
 * search's start to the frame after this term's answer is drawn: its count, or the no-results text.
 */
const SEARCH_ONCE = `
  const [term, expected, done] = arguments;
  // The form publishes the term from a 500 ms timer: its callback is where the search starts.
  if (!window.__benchWrapped) {
    const original = window.setTimeout.bind(window);
    window.setTimeout = (callback, delay, ...rest) =>
      original(delay === 500 ? () => { window.__benchSent = performance.now(); callback(); } : callback, delay, ...rest);
    window.__benchWrapped = true;
  }
  window.__benchSent = null;
  const page = document.querySelector('mat-dialog-container app-search-results');
  const input = page.querySelector('app-search-form input');
  const observer = new MutationObserver(() => {
    if (window.__benchSent === null) return;
    const drawn = expected > 0 ? page.querySelector('.count')?.textContent.trim().startsWith(expected + ' ') : !!page.querySelector('.no-results');
    if (drawn) {
      observer.disconnect();
      requestAnimationFrame(() => done(performance.now() - window.__benchSent));
    }
  });
  observer.observe(page, { subtree: true, childList: true, characterData: true });
  input.value = term;
  input.dispatchEvent(new Event('input'));`;

async function main() {
  const app = await launch(undefined, {}, {});
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 120_000 });
    await waitForApp(driver);
    const db = (await invoke(driver, 'plugin:sql|load', { db: 'sqlite:database.db' })).value;
    for (const account of ACCOUNTS) {
      console.log(`Seeding ${account.name}...`);
      await seed(driver, db, account);
    }
    await indexSeeded(driver, db);
    const bare = [];
    const found = new Map();
    for (const term of TERMS) {
      const took = await driver.executeAsyncScript(
        `const [db, query, values, done] = arguments;
         const t0 = performance.now();
         window.__CORVANE_IPC__.invoke('plugin:sql|select', { db, query, values }).then((rows) => done([performance.now() - t0, rows.length]));`,
        db,
        ...statementFor(term),
      );
      bare.push(took[0]);
      found.set(term, took[1]);
    }
    await driver.executeScript(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'f', ctrlKey: true, bubbles: true }));`);
    await driver.wait(async () => driver.executeScript(`return !!document.querySelector('mat-dialog-container app-search-results app-search-form input');`), 20_000);
    const drawn = [];
    for (const term of TERMS) {
      // A term under 3 characters first, so every term starts from the hint.
      await driver.executeScript(`const i = document.querySelector('mat-dialog-container app-search-form input'); i.value = 'x'; i.dispatchEvent(new Event('input'));`);
      await new Promise((resolve) => setTimeout(resolve, 700));
      drawn.push(await driver.executeAsyncScript(SEARCH_ONCE, term, found.get(term)));
    }
    const screen = median(drawn);
    const worst = Math.max(...drawn);
    console.log(`global search, start to results drawn: median ${screen.toFixed(1)} ms over ${TERMS.length} terms (max ${worst.toFixed(1)} ms)`);
    console.log(`bare statement through the channel, alone: median ${median(bare).toFixed(1)} ms (max ${Math.max(...bare).toFixed(1)} ms)`);
    const met = screen < TARGET_MEDIAN_MS && worst < TARGET_MAX_MS;
    console.log(`ratio drawn / bare: ${(screen / median(bare)).toFixed(2)}x; target median under ${TARGET_MEDIAN_MS} ms and max under ${TARGET_MAX_MS} ms: ${met ? 'met' : 'missed'}`);
    process.exitCode = met ? 0 : 1;
  } finally {
    await app.close();
    await stopDisplay();
  }
}

await main();
