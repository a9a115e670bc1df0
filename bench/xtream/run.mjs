// First opening of a 200,000-stream Xtream Codes account in the real program against a raw
// C insert of the same rows, with the parts of the import replayed in the same program.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { invoke, launch, waitForApp } from '../../e2e/lib/desktop.mjs';
import { stopDisplay } from '../../e2e/lib/display.mjs';
import { makeLibrary, startXtreamServer } from '../../e2e/lib/xtream-server.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const REPO = path.resolve(HERE, '../..');
const DIR = process.env.XTREAM_BENCH_DIR ?? path.join(os.tmpdir(), 'xtream-bench');
const SIZES = {
  live: Number(process.env.XTREAM_BENCH_LIVE ?? 20_000),
  vod: Number(process.env.XTREAM_BENCH_VOD ?? 120_000),
  series: Number(process.env.XTREAM_BENCH_SERIES ?? 60_000),
  categories: 50,
};
const TARGET = 1.5;
const PSS_TARGET_MIB = 500;
const RAW_RUNS = 5;
const PERF_OUT = process.env.XTREAM_BENCH_PERF;
const USER = 'bench';
const PASSWORD = 'bench-pw';
const PLAYLIST_ID = '3f2a8a1e-0b7c-4d5e-9f60-7a8b9c0d1e2f';
const KINDS = [
  { categories: 'live_categories', streams: 'live_streams', categoryType: 'live', type: 'live', action: 'get_live_streams', catAction: 'get_live_categories' },
  { categories: 'vod_categories', streams: 'vod_streams', categoryType: 'movies', type: 'movie', action: 'get_vod_streams', catAction: 'get_vod_categories' },
  { categories: 'series_categories', streams: 'series', categoryType: 'series', type: 'series', action: 'get_series', catAction: 'get_series_categories' },
];

const ms = (value) => `${Math.round(value)} ms`;

function migrations() {
  const source = readFileSync(path.join(REPO, 'host/src/app/migrations.cpp'), 'utf8');
  const texts = new Map();
  for (const match of source.matchAll(/constexpr const char\* (\w+_SQL) =([\s\S]*?);\n/g)) {
    texts.set(match[1], [...match[2].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((piece) => JSON.parse(`"${piece[1]}"`)).join(''));
  }
  return [...source.matchAll(/\{(\d+), "[^"]*", (\w+_SQL)\}/g)].map((entry) => texts.get(entry[2])).join('\n');
}

/** The kept rows of every list in the seven values the import stores, by list. */
function rowsOf(lists) {
  const empty = (v) => v === undefined || v === null || v === '' || v === 0 || v === false;
  const first = (...values) => values.find((v) => !empty(v));
  let categoryId = 0;
  const setup = [`INSERT INTO playlists (id, name, type) VALUES ('raw', 'raw', 'xtream');`];
  const out = [];
  for (const kind of KINDS) {
    const map = new Map();
    for (const category of lists[kind.categories]) {
      categoryId++;
      map.set(parseInt(category.category_id, 10), categoryId);
      setup.push(`INSERT INTO categories (id, playlist_id, name, type, xtream_id) VALUES (${categoryId}, 'raw', 'c', '${kind.categoryType}', ${parseInt(category.category_id, 10)});`);
    }
    const series = kind.type === 'series';
    out.push(
      lists[kind.streams].flatMap((s) => {
        const provider = parseInt(s.category_id, 10);
        const category = map.get(provider);
        if (category === undefined) return [];
        const title = series ? first(s.title, s.name) ?? `Unknown Series ${s.series_id}` : first(s.name, s.title) ?? `Unknown Stream ${s.stream_id}`;
        const added = series ? s.last_modified : s.added;
        const row = [category, title, first(s.rating, s.rating_imdb) ?? '', added ?? '', first(s.stream_icon, s.poster, s.cover) ?? '', parseInt(series ? s.series_id : s.stream_id, 10), kind.type];
        // The provider's category id rides along for a database whose category ids differ.
        row.provider = provider;
        return [row];
      }),
    );
  }
  return { setup: setup.join('\n'), rows: out };
}

function rawInsert(lists) {
  mkdirSync(DIR, { recursive: true });
  const binary = path.join(DIR, 'raw_insert');
  execFileSync('cc', ['-O2', '-o', binary, path.join(HERE, 'raw_insert.c'), '-lsqlite3']);
  const { setup, rows } = rowsOf(lists);
  writeFileSync(path.join(DIR, 'setup.sql'), `${migrations()}\n${setup}`);
  writeFileSync(path.join(DIR, 'rows.tsv'), rows.map((list) => `#list\n${list.map((r) => r.join('\t')).join('\n')}\n`).join(''));
  const db = path.join(DIR, 'raw.db');
  const runs = [];
  let count = 0;
  for (let run = 0; run < RAW_RUNS; run++) {
    for (const suffix of ['', '-wal', '-shm']) execFileSync('rm', ['-f', db + suffix]);
    const [rowsStored, took] = execFileSync(binary, [db, path.join(DIR, 'setup.sql'), path.join(DIR, 'rows.tsv')], { encoding: 'utf8' }).trim().split(' ');
    count = Number(rowsStored);
    runs.push(Number(took));
  }
  // One run alone swings too much on a shared machine to be the floor.
  const sorted = [...runs].sort((a, b) => a - b);
  return { count, ms: sorted[Math.floor(sorted.length / 2)], runs };
}

/** Parent pid of every process that can be read. */
function parents() {
  const map = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      map.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // Gone meanwhile.
    }
  }
  return map;
}

/** The pids of the program running on `profileDir` and all its descendants (its web and network processes). */
function programPids(profileDir) {
  const tree = parents();
  const roots = [...tree.keys()].filter((pid) => {
    try {
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      return cmdline.includes('--automation') && readFileSync(`/proc/${pid}/environ`, 'utf8').includes(profileDir);
    } catch {
      return false;
    }
  });
  const members = new Set(roots);
  for (let grown = true; grown; ) {
    grown = false;
    for (const [pid, parent] of tree) if (members.has(parent) && !members.has(pid)) members.add(pid), (grown = true);
  }
  return members;
}

/** PSS in MiB of the program running on `profileDir` with its web and network processes. */
function programPss(profileDir) {
  const members = programPids(profileDir);
  let kib = 0;
  const names = [];
  for (const pid of members) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const pss = Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      kib += pss;
      if (pss > 1024) names.push(`${readFileSync(`/proc/${pid}/comm`, 'utf8').trim()} ${Math.round(pss / 1024)}`);
    } catch {
      // Gone meanwhile.
    }
  }
  return { mib: kib / 1024, names };
}

/** Starts perf on the pids; resolves once it samples. */
function startPerf(pids) {
  const child = spawn('perf', ['record', '-F', '499', '-g', '-o', PERF_OUT, '-p', [...pids].join(',')], { stdio: ['ignore', 'ignore', 'pipe'] });
  child.stderr.on('data', (chunk) => process.stderr.write(chunk));
  return child;
}

function stopPerf(child) {
  return new Promise((resolve) => {
    child.on('exit', resolve);
    child.kill('SIGINT');
  });
}

/** Asks for every list once, so the fixture server's first serialisation stays out of the timed opening. */
async function warm(server) {
  for (const kind of KINDS) {
    for (const action of [kind.catAction, kind.action]) {
      const response = await fetch(`${server.url}/player_api.php?action=${action}&username=${USER}&password=${PASSWORD}`);
      await response.arrayBuffer();
    }
  }
}

/** Starts a pause watch and the overlay watch in the page, then opens the account's address. */
const OPEN_ACCOUNT = `
  const id = arguments[0];
  window.__bench = { pauses: [], longest: 0, overlayFrom: null, overlayTo: null, shownAt: null, goneAt: null, paintedAt: null };
  performance.clearMeasures();
  let last = performance.now();
  const tick = () => {
    const now = performance.now();
    if (window.__bench.overlayFrom !== null && window.__bench.overlayTo === null) window.__bench.longest = Math.max(window.__bench.longest, now - last);
    // Every turn the page did not get for a while, to lay beside the import's spans.
    if (now - last > 30) window.__bench.pauses.push({ at: last, ms: now - last });
    last = now;
    if (window.__bench.paintedAt === null) setTimeout(tick, 10);
  };
  tick();
  new MutationObserver(() => {
    const shown = !!document.querySelector('app-loading-overlay');
    if (shown && window.__bench.overlayFrom === null) (window.__bench.overlayFrom = Date.now()), (window.__bench.shownAt = performance.now());
    if (!shown && window.__bench.overlayFrom !== null && window.__bench.overlayTo === null) {
      window.__bench.overlayTo = Date.now();
      window.__bench.goneAt = performance.now();
      requestAnimationFrame(() => setTimeout(() => (window.__bench.paintedAt = performance.now()), 0));
    }
  }).observe(document.documentElement, { subtree: true, childList: true });
  history.pushState(null, '', '/xtreams/' + id);
  dispatchEvent(new PopStateEvent('popstate', { state: null }));`;

/** The import's own statement texts, taken from the interface's source rather than copied here. */
async function importStatements() {
  const out = path.join(DIR, 'library-rows.mjs');
  mkdirSync(DIR, { recursive: true });
  execFileSync(path.join(REPO, 'web/node_modules/.bin/esbuild'), [path.join(REPO, 'web/src/app/services/xtream-library-rows.ts'), '--format=esm', `--outfile=${out}`, '--log-level=error']);
  return import(out);
}

/**
 * Replays the transfer of one list as the import makes it: a category list is read into the page and
 * parsed there; a stream list stays with the host, which stores it from there (its request id comes back).
 */
const REPLAY = `
  const [url, toPage, done] = arguments;
  const ipc = window.__CORVANE_IPC__;
  (async () => {
    const t0 = performance.now();
    const rid = await ipc.invoke('plugin:http|fetch', { method: 'GET', url, headers: {} });
    const head = await ipc.invoke('plugin:http|fetch_send', { rid });
    const size = Number((head.headers.find(([name]) => name === 'content-length') ?? [])[1] ?? 0);
    if (!toPage) return done({ transfer: performance.now() - t0, decoding: 0, rid, bytes: size });
    const bytes = await ipc.readBody(rid);
    const t1 = performance.now();
    JSON.parse(new TextDecoder().decode(bytes));
    done({ transfer: t1 - t0, decoding: performance.now() - t1, bytes: bytes.length });
  })().catch((error) => done({ error: String(error) }));`;

/**
 * Stores a held list the way the import does (each entry staged by a statement reading the body, then
 * one insert of them all), inside a transaction taken back.
 */
const STORE = `
  const [db, rid, fill, fillValues, top, stage, query, values, clear, index, done] = arguments;
  const ipc = window.__CORVANE_IPC__;
  (async () => {
    await ipc.invoke('plugin:sql|execute', { db, query: 'BEGIN TRANSACTION', values: [] });
    const t0 = performance.now();
    await ipc.invoke('plugin:sql|execute', { db, query: fill, values: fillValues });
    const [{ top: after }] = await ipc.invoke('plugin:sql|select', { db, query: top, values: [] });
    await ipc.invoke('plugin:sql|execute', { db, query: stage, values: [], body: rid, each: true });
    const outcome = await ipc.invoke('plugin:sql|execute', { db, query, values });
    await ipc.invoke('plugin:sql|execute', { db, query: clear, values: [] });
    await ipc.invoke('plugin:sql|execute', { db, query: index, values: [after] });
    const took = performance.now() - t0;
    await ipc.invoke('plugin:sql|execute', { db, query: 'ROLLBACK', values: [] });
    done({ ms: took, stored: outcome.rowsAffected });
  })().catch((error) => done({ error: String(error) }));`;

/**
 * Reads the three lists back as the import does: rows as JSON lines through the byte path, in pieces,
 * parsed a slice at a time with a parse per line ("lines"), or each slice joined into one array ("array").
 */
const READ_BACK = `
  const [db, id, mode, done] = arguments;
  const ipc = window.__CORVANE_IPC__;
  (async () => {
    const t0 = performance.now();
    let rows = 0;
    let received = 0;
    for (const type of ['live', 'movie', 'series']) {
      const t1 = performance.now();
      const { rids } = await ipc.invoke('plugin:sql|select', { db, query: 'SELECT content.id, content.category_id, content.title, content.rating, content.added, content.poster_url, content.xtream_id, content.type FROM content INNER JOIN categories ON content.category_id = categories.id WHERE categories.playlist_id = ? AND content.type = ? ORDER BY content.added DESC', values: [id, type], answer: 'body' });
      received += performance.now() - t1;
      for (const rid of rids) {
        const t2 = performance.now();
        const bytes = await ipc.readBody(rid);
        received += performance.now() - t2;
        const decoder = new TextDecoder();
        const piece = 262144;
        for (let start = 0; start < bytes.length; ) {
          let end = Math.min(bytes.length, start + piece);
          if (end < bytes.length) end = bytes.indexOf(10, end) + 1 || bytes.length;
          const lines = decoder.decode(bytes.subarray(start, end)).split('\\n').filter((line) => line !== '');
          if (mode === 'array') rows += JSON.parse('[' + lines.join(',') + ']').length;
          else for (const line of lines) { JSON.parse(line); rows++; }
          start = end;
        }
      }
    }
    done({ ms: performance.now() - t0, received, rows });
  })().catch((error) => done({ error: String(error) }));`;

/**
 * The opening as it ran in the page: the import's own spans (User Timing) and every pause over 30 ms,
 * in milliseconds from the first list request; the page's time outside the spans is printed as "between".
 */
function printTimeline(bench, spans, firstRequestEpoch) {
  // performance.now() of the first request: the overlay's close is known in both clocks.
  const zero = bench.goneAt - (bench.overlayTo - firstRequestEpoch);
  const events = [
    ...spans.map((span) => ({ at: span.at - zero, ms: span.ms, what: span.name })),
    ...bench.pauses.filter((pause) => pause.at >= bench.shownAt - 1000).map((pause) => ({ at: pause.at - zero, ms: pause.ms, what: 'page pause' })),
    { at: bench.shownAt - zero, ms: 0, what: 'overlay shown' },
    { at: bench.goneAt - zero, ms: bench.paintedAt - bench.goneAt, what: 'overlay gone, to the next painted frame' },
  ].sort((a, b) => a.at - b.at || b.ms - a.ms);
  console.log('  timeline (ms from the first list request: start, duration, what):');
  for (const event of events) console.log(`    ${String(Math.round(event.at)).padStart(6)} ${String(Math.round(event.ms)).padStart(6)}  ${event.what}`);
  // The page's own time: what no import span covers between the first span and the overlay's close.
  const covered = spans
    .filter((span) => span.name.startsWith('import '))
    .map((span) => [span.at - zero, span.at - zero + span.ms]).sort((a, b) => a[0] - b[0]);
  let reach = 0;
  let uncovered = 0;
  for (const [from, to] of covered) {
    if (from > reach) uncovered += from - reach;
    reach = Math.max(reach, to);
  }
  uncovered += Math.max(0, bench.goneAt - zero - reach);
  console.log(`  time outside every import span until the overlay closed: ${ms(uncovered)}`);
}

async function main() {
  console.log(`Generating ${SIZES.live} channels, ${SIZES.vod} films, ${SIZES.series} series...`);
  const lists = makeLibrary(SIZES);
  const server = await startXtreamServer([{ username: USER, password: PASSWORD, lists: { 1: lists } }]);
  const app = await launch(undefined, {}, {});
  try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 600_000 });
    await waitForApp(driver);
    const loaded = await invoke(driver, 'plugin:sql|load', { db: 'sqlite:database.db' });
    const db = loaded.value;
    await invoke(driver, 'plugin:sql|execute', {
      db,
      query: "INSERT INTO playlists (id, name, serverUrl, username, password, type) VALUES (?, 'Bench', ?, ?, ?, 'xtream')",
      values: [PLAYLIST_ID, server.url, USER, PASSWORD],
    });

    await warm(server);
    const warmed = server.log.length;

    // The first opening, as a user gets it; with XTREAM_BENCH_PERF, under perf (call graphs of every
    // thread of the program and its web and network processes, into that file).
    const perf = PERF_OUT ? startPerf(programPids(app.profileDir)) : null;
    await driver.executeScript(OPEN_ACCOUNT, PLAYLIST_ID);
    await driver.wait(async () => (await driver.executeScript('return window.__bench.overlayTo;')) !== null, 600_000);
    if (perf) await stopPerf(perf);
    await driver.wait(async () => (await driver.executeScript('return window.__bench.paintedAt;')) !== null, 60_000);
    const bench = await driver.executeScript('return window.__bench;');
    const spans = await driver.executeScript("return performance.getEntriesByType('measure').map((e) => ({ name: e.name, at: e.startTime, ms: e.duration }));");
    const firstRequest = server.log.slice(warmed).find((entry) => entry.action === 'get_live_categories').at;
    const opening = bench.overlayTo - firstRequest;
    // Once the page has settled after the opening, as a user leaves it.
    await driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => setTimeout(done, 0));');
    const pss = programPss(app.profileDir);
    const stored = await invoke(driver, 'plugin:sql|select', { db, query: 'SELECT COUNT(*) AS n FROM content', values: [] });

    // The parts, replayed one by one in the same program.
    const statements = await importStatements();
    let transfer = 0;
    let decoding = 0;
    let inserts = 0;
    let filmBytes = 0;
    for (const kind of KINDS) {
      for (const action of [kind.catAction, kind.action]) {
        const url = `${server.url}/player_api.php?action=${action}&username=${USER}&password=${PASSWORD}`;
        const part = await driver.executeAsyncScript(REPLAY, url, action === kind.catAction);
        if (part.error) throw new Error(part.error);
        transfer += part.transfer;
        decoding += part.decoding;
        if (action === 'get_vod_streams') filmBytes = part.bytes;
        if (part.rid === undefined) continue;
        const stored = await driver.executeAsyncScript(STORE, db, part.rid, statements.CATEGORY_KEYS_FILL, [PLAYLIST_ID, kind.categoryType], statements.CONTENT_TOP_ID_SELECT, statements.entryStage(kind.type), statements.contentFromEntries(kind.type), [kind.type], statements.ENTRIES_CLEAR, statements.INDEX_ROWS_AFTER);
        if (stored.error) throw new Error(stored.error);
        inserts += stored.ms;
      }
    }
    const readBack = await driver.executeAsyncScript(READ_BACK, db, PLAYLIST_ID, 'lines');
    if (readBack.error) throw new Error(readBack.error);
    const readArray = await driver.executeAsyncScript(READ_BACK, db, PLAYLIST_ID, 'array');
    if (readArray.error) throw new Error(readArray.error);

    const raw = rawInsert(lists);
    console.log(`stored rows: ${stored.value[0].n} (raw insert: ${raw.count}); films answer ${(filmBytes / 1e6).toFixed(1)} MB`);
    console.log(`first opening, first request to overlay gone: ${ms(opening)}`);
    console.log(`  parts replayed: transfer ${ms(transfer)}, decoding in the page ${ms(decoding)} (category lists only), storing from the held bodies ${ms(inserts)}, read-back ${ms(readBack.ms)} (${readBack.rows} rows; the select and its bytes ${ms(readBack.received)}; each slice parsed as one array instead of a parse per line: ${ms(readArray.ms)})`);
    console.log(`  longest pause of the page while the overlay was shown: ${ms(bench.longest)}`);
    printTimeline(bench, spans, firstRequest);
    console.log(`PSS of the program, its web and network processes after the opening: ${Math.round(pss.mib)} MiB (${pss.names.join(', ')}; target at most ${PSS_TARGET_MIB} MiB) ${pss.mib <= PSS_TARGET_MIB ? 'met' : 'missed'}`);
    console.log(`raw insert (C, migrations, WAL, a transaction per list, prepared 100-row statement): median ${ms(raw.ms)} of ${raw.runs.map(ms).join(', ')}`);
    const ratio = opening / raw.ms;
    console.log(`ratio first opening / raw insert: ${ratio.toFixed(2)}x (target at most ${TARGET}x) ${ratio <= TARGET ? 'met' : 'missed'}`);
    process.exitCode = ratio <= TARGET && pss.mib <= PSS_TARGET_MIB ? 0 : 1;
  } finally {
    await app.close();
    await server.close();
    await stopDisplay();
  }
}

await main();
