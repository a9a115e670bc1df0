// Global search of the local library in the real program: a 200,000-stream account plus a second
// one, 20 terms of 3 characters typed into the Ctrl+F dialog, from the input event to the frame
// with the results painted, against the bare statement timed alone in the same run.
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
// for terms of 3 characters or more without "%" or "_" (the 50 picked from the titles alone, then
// joined), else the LIKE walk in title order.
const COLUMNS =
  'content.id, content.category_id, content.title, content.rating, content.added, content.poster_url, content.xtream_id, content.type, categories.playlist_id, playlists.name AS playlist_name';
const JOINS = 'INNER JOIN categories ON content.category_id = categories.id INNER JOIN playlists ON categories.playlist_id = playlists.id';
const ORDER = 'ORDER BY content.title, content.type, content.id LIMIT 50';
const INDEXED = `SELECT ${COLUMNS} FROM (SELECT content.id AS hit FROM content_search INNER JOIN content ON content.id = content_search.rowid WHERE content_search MATCH ? ${ORDER}) INNER JOIN content ON content.id = hit ${JOINS} ${ORDER}`;
const WALK = `SELECT ${COLUMNS} FROM content ${JOINS} WHERE +content.type IN (?, ?, ?) AND LOWER(content.title) LIKE LOWER(?) ${ORDER}`;
const statementFor = (term) =>
  [...term].length >= 3 && !/[%_]/.test(term) ? [INDEXED, [`"${term.replaceAll('"', '""')}"`]] : [WALK, ['live', 'movie', 'series', `%${term}%`]];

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
 * Types a term into the open dialog, which shows the hint, and resolves with the times of the
 * search's steps: `input` (the input event the user's keystroke gives), `timer` (the form's
 * half-second timer firing), `drawn` (the DOM holds the count and the cards the dialog shows:
 * all of them, or as many as reach past its bottom; the no-results text for a term without hits),
 * `frame` (the frame after that starts) and `painted` (that frame's style, layout and paint done:
 * a task posted from the frame's callback runs after them), plus the page's `prof:*` marks of a
 * build that sets them (see bench/README) and the results' JSON text, to time its parsing alone.
 */
const SEARCH_ONCE = `
  const [term, expected, STYLE, done] = arguments;
  // The form publishes the term from a 500 ms timer: its callback is where the search starts. The
  // page draws from a timer or from a frame callback (whichever comes first): which one ran last
  // tells whether the results' frame is the one under way or the next.
  if (!window.__benchWrapped) {
    const timeout = window.setTimeout.bind(window);
    window.setTimeout = (callback, delay, ...rest) =>
      typeof callback !== 'function'
        ? timeout(callback, delay, ...rest)
        : timeout((...args) => {
            window.__benchInFrame = false;
            if (delay === 500) window.__benchTimer = performance.now();
            callback(...args);
          }, delay, ...rest);
    const frame = window.requestAnimationFrame.bind(window);
    window.__benchFrame = frame;
    window.requestAnimationFrame = (callback) =>
      frame((at) => {
        window.__benchInFrame = true;
        callback(at);
      });
    window.__benchWrapped = true;
    if (STYLE) document.head.appendChild(Object.assign(document.createElement('style'), { textContent: STYLE }));
  }
  window.__benchTimer = null;
  const page = document.querySelector('mat-dialog-container app-search-results');
  const input = page.querySelector('app-search-form input');
  const onScreen = () => {
    if (expected === 0) return !!page.querySelector('.no-results');
    if (!page.querySelector('.count')?.textContent.trim().startsWith(expected + ' ')) return false;
    const cards = page.querySelectorAll('app-library-card');
    if (cards.length === expected) return true;
    const last = cards[cards.length - 1];
    return !!last && last.getBoundingClientRect().top >= page.getBoundingClientRect().bottom;
  };
  let times;
  let found = false;
  // Seen from the mutations the drawing makes, or else at the latest in the next frame's callbacks.
  const check = (inFrame) => {
    if (found || window.__benchTimer === null || !onScreen()) return;
    found = true;
    observer.disconnect();
    times.timer = window.__benchTimer;
    times.drawn = performance.now();
    times.inFrame = inFrame;
    const paintedAfter = () => {
      times.frame = performance.now();
      // A task posted from the frame's callbacks runs once that frame is painted.
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        times.painted = performance.now();
        const marks = performance.getEntriesByType('mark').filter((m) => m.name.startsWith('prof:') && m.startTime >= times.input).map((m) => [m.name, m.startTime]);
        performance.clearMarks();
        done({ ...times, marks });
      };
      channel.port2.postMessage(0);
    };
    if (inFrame) paintedAfter();
    else requestAnimationFrame(paintedAfter);
  };
  const observer = new MutationObserver(() => check(!!window.__benchInFrame));
  const poll = () => {
    check(true);
    if (!found) window.__benchFrame(poll);
  };
  window.__benchFrame(poll);
  observer.observe(page, { subtree: true, childList: true, characterData: true });
  input.value = term;
  times = { input: performance.now() };
  input.dispatchEvent(new Event('input'));`;

/** Puts a term under 3 characters into the field and waits for the hint, so the next term starts from it. */
const BACK_TO_HINT = `
  const done = arguments[0];
  const page = document.querySelector('mat-dialog-container app-search-results');
  const input = page.querySelector('app-search-form input');
  input.value = 'x';
  input.dispatchEvent(new Event('input'));
  const poll = () => (page.querySelector('.hint-state') && !page.querySelector('app-library-card') ? done() : setTimeout(poll, 20));
  poll();`;

const FORM_DELAY_MS = 500;

/** The step times of one search, from its marks where the build has them. */
function phases(t) {
  const first = (name, after) => t.marks.find(([n, at]) => n === name && at >= after)?.[1];
  const run = first('prof:run', t.timer);
  const sent = run !== undefined ? first('prof:sent', run) : undefined;
  const answer = sent !== undefined ? first('prof:answer', sent) : undefined;
  const rows = answer !== undefined ? first('prof:rows', answer) : undefined;
  // The change detection that drew the results: the last one to end before they were seen.
  const ends = t.marks.filter(([n, at]) => n === 'prof:tick-end' && at <= t.drawn && (rows === undefined || at >= rows));
  const tickEnd = ends[0]?.[1];
  const tickStart = tickEnd !== undefined ? t.marks.filter(([n, at]) => n === 'prof:tick-start' && at <= tickEnd).at(-1)?.[1] : undefined;
  const span = (a, b) => (a === undefined || b === undefined ? undefined : b - a);
  return {
    'form timer (input event to its firing)': t.timer - t.input,
    'timer to search started': span(t.timer, run),
    'search started to select sent': span(run, sent),
    'select sent to answer parsed (host, channel, parse)': span(sent, answer),
    'answer to rows in the dialog': span(answer, rows),
    'rows to results seen (change detection with its wait)': span(rows, t.drawn),
    'rows to change detection': span(rows, tickStart),
    'change detection (cards built)': span(tickStart, tickEnd),
    'change detection to results seen': span(tickEnd, t.drawn),
    'results seen to their frame (0 when drawn from a frame callback)': t.frame - t.drawn,
    'frame: style, layout, paint': t.painted - t.frame,
    'after the timer, to painted': t.painted - t.timer,
  };
}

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
    const parse = [];
    for (const term of TERMS) {
      // The answer's JSON text parsed alone, as the channel parses each answer.
      parse.push(
        await driver.executeAsyncScript(
          `const [db, query, values, done] = arguments;
           window.__CORVANE_IPC__.invoke('plugin:sql|select', { db, query, values }).then((rows) => {
             const text = JSON.stringify({ ok: true, value: rows });
             const t0 = performance.now();
             JSON.parse(text);
             done(performance.now() - t0);
           });`,
          db,
          ...statementFor(term),
        ),
      );
    }
    const runs = [];
    console.log('Typing the terms...');
    for (const term of TERMS) {
      await driver.executeAsyncScript(BACK_TO_HINT);
      runs.push(await driver.executeAsyncScript(SEARCH_ONCE, term, found.get(term), process.env.SEARCH_BENCH_STYLE ?? ''));
    }
    // What the user waits for is the input event to the painted results; the form's own 500 ms
    // timer is part of it, and its nominal delay alone is taken off for the target (any lateness counts).
    const waited = runs.map((t) => t.painted - t.input);
    const drawn = waited.map((w) => w - FORM_DELAY_MS);
    const screen = median(drawn);
    const worst = Math.max(...drawn);
    const table = runs.map(phases);
    console.log(`input event to results painted: median ${median(waited).toFixed(1)} ms, max ${Math.max(...waited).toFixed(1)} ms (the form's ${FORM_DELAY_MS} ms timer included)`);
    console.log(`global search, start to results drawn (input event to painted, less the form's nominal ${FORM_DELAY_MS} ms): median ${screen.toFixed(1)} ms over ${TERMS.length} terms (max ${worst.toFixed(1)} ms)`);
    console.log(`bare statement through the channel, alone: median ${median(bare).toFixed(1)} ms (max ${Math.max(...bare).toFixed(1)} ms); its answer's JSON parsed alone: median ${median(parse).toFixed(2)} ms (max ${Math.max(...parse).toFixed(2)} ms)`);
    console.log('steps, median / max over the terms (a step without marks in this build shows "-"):');
    for (const step of Object.keys(table[0])) {
      const values = table.map((row) => row[step]).filter((v) => v !== undefined);
      console.log(`  ${step}: ${values.length ? `${median(values).toFixed(1)} / ${Math.max(...values).toFixed(1)} ms` : '-'}`);
    }
    if (process.env.SEARCH_BENCH_TERMS) for (const [i, term] of TERMS.entries()) console.log(`  ${JSON.stringify(term)} (${found.get(term)}): ${drawn[i].toFixed(1)} ms`, JSON.stringify(Object.fromEntries(Object.entries(table[i]).map(([k, v]) => [k, v === undefined ? null : Math.round(v * 10) / 10]))));
    const met = screen < TARGET_MEDIAN_MS && worst < TARGET_MAX_MS;
    console.log(`ratio drawn / bare: ${(screen / median(bare)).toFixed(2)}x; target median under ${TARGET_MEDIAN_MS} ms and max under ${TARGET_MAX_MS} ms: ${met ? 'met' : 'missed'}`);
    process.exitCode = met ? 0 : 1;
  } finally {
    await app.close();
    await stopDisplay();
  }
}

await main();
