// Times the command channel from page script in the real window, each measure
// beside its floor taken in the same run. See bench/README.md, "Command channel".
import { execFile, execFileSync } from 'node:child_process';
import { promisify } from 'node:util';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import os from 'node:os';
import path from 'node:path';

import { launch, waitForApp } from '../../e2e/lib/desktop.mjs';
import { stopDisplay } from '../../e2e/lib/display.mjs';
import { REPO_ROOT } from '../../e2e/lib/paths.mjs';

const ROWS = Number(process.env.CHANNEL_BENCH_ROWS ?? 120_000);
const ROWS_PER_STATEMENT = 100;
const BODY_BYTES = Math.round(Number(process.env.CHANNEL_BENCH_BODY_MB ?? 36.7) * 1e6);
const CALLS = Number(process.env.CHANNEL_BENCH_CALLS ?? 1000);
const RUNS = Number(process.env.CHANNEL_BENCH_RUNS ?? 5);
const FLOOR_BIN =
  process.env.CHANNEL_BENCH_FLOOR ?? path.join(REPO_ROOT, 'build', 'bench', 'channel', 'channel_sqlite_floor');
const PROBE_BIN =
  process.env.CHANNEL_BENCH_PROBE ?? path.join(REPO_ROOT, 'build', 'bench', 'channel', 'channel_host_probe');

// An Xtream film list of about BODY_BYTES: the shape get_vod_streams answers.
function filmList(bytes) {
  const parts = [];
  let size = 2;
  for (let i = 0; size < bytes; i++) {
    const entry = JSON.stringify({
      num: i + 1,
      name: `Film ${i} — Ação ${i % 97}`,
      stream_type: 'movie',
      stream_id: 100000 + i,
      stream_icon: `http://127.0.0.1:8080/posters/${i}.jpg`,
      rating: `${i % 10}.${i % 7}`,
      rating_5based: (i % 50) / 10,
      added: String(1600000000 + i),
      is_adult: 0,
      category_id: String(1 + (i % 40)),
      category_ids: [1 + (i % 40)],
      container_extension: 'mp4',
      custom_sid: null,
      direct_source: '',
    });
    parts.push(entry);
    size += entry.length + 1;
  }
  return Buffer.from(`[${parts.join(',')}]`);
}

function startServer(body) {
  const server = createServer((req, res) => {
    const headers = { 'content-type': 'application/json', 'content-length': body.length };
    // Only for the floor of WebKit's own network path: the page reads it directly.
    if (req.url.endsWith('&direct=1')) headers['access-control-allow-origin'] = '*';
    res.writeHead(200, headers);
    res.end(body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Asynchronous: the server answering curl lives in this process.
async function curlFloor(url) {
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const { stdout } = await promisify(execFile)('curl', ['-s', '-o', '/dev/null', '-w', '%{time_total}', url]);
    times.push(Number(stdout) * 1000);
  }
  return Math.min(...times);
}

// `each` prepares the statement anew for every call instead of keeping it.
function sqliteFloor(each = false) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'channel-floor-'));
  try {
    const times = [];
    for (let i = 0; i < 2; i++) {
      const args = [path.join(dir, `floor-${i}.db`), String(ROWS), String(ROWS_PER_STATEMENT), ...(each ? ['each'] : [])];
      const out = execFileSync(FLOOR_BIN, args, {
        encoding: 'utf8',
      });
      times.push(JSON.parse(out).ms);
    }
    return Math.min(...times);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The insert measure through the host's SQL service without the web view:
// the call texts parsed, handled, answered through the main loop.
function hostAlone() {
  if (!existsSync(PROBE_BIN)) return null;
  const dir = mkdtempSync(path.join(os.tmpdir(), 'channel-probe-'));
  try {
    const out = execFileSync(PROBE_BIN, [dir, String(ROWS), String(ROWS_PER_STATEMENT)], { encoding: 'utf8' });
    return Math.min(...out.trim().split('\n').map((text) => JSON.parse(text).ms));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Runs in the page. Everything it calls is what the interface itself calls.
const PAGE = `
const [config, done] = arguments;
(async () => {
  const ipc = window.__CORVANE_IPC__;
  const bare = window.webkit.messageHandlers.corvane_bare;
  const DB = 'sqlite:database.db';
  const stats = (times) => {
    const t = [...times].sort((a, b) => a - b);
    return { median: t[t.length >> 1], p90: t[Math.floor(t.length * 0.9)], best: t[0] };
  };
  const time = async (n, warm, fn) => {
    for (let i = 0; i < warm; i++) await fn(i);
    const times = [];
    for (let i = 0; i < n; i++) {
      const start = performance.now();
      await fn(i);
      times.push(performance.now() - start);
    }
    return stats(times);
  };
  // The page clock ticks in whole milliseconds: small calls are timed in
  // batches, each batch giving its mean.
  const timeSmall = async (n, fn) => {
    const batch = 50;
    for (let i = 0; i < batch; i++) await fn();
    const means = [];
    for (let b = 0; b < Math.max(1, Math.round(n / batch)); b++) {
      const start = performance.now();
      for (let i = 0; i < batch; i++) await fn();
      means.push((performance.now() - start) / batch);
    }
    return stats(means);
  };
  const settle = (p) => p.then(() => undefined, () => undefined);
  const out = {};

  // Trivial calls, and the web view's own message round trip.
  out.trivial = {};
  for (const [label, name, args] of [
    ['is_fullscreen', 'is_fullscreen', {}],
    ['get_active_mpv_processes', 'get_active_mpv_processes', {}],
    ['unknown command', 'no_such_command', {}],
    ['SELECT 1', 'plugin:sql|select', { db: DB, query: 'SELECT 1 AS one', values: [] }],
    ['plugin:os|platform', 'plugin:os|platform', {}],
  ]) {
    // The floor is taken again beside each call, so both see the same load.
    out.trivial[label] = await timeSmall(config.calls, () => settle(ipc.invoke(name, args)));
    out.trivial[label].bare = bare ? (await timeSmall(config.calls, () => bare.postMessage(null))).median : null;
  }

  // A 1 MiB text argument.
  const text = ('abcdefghij klmnopqrstu "vwxyz" \\\\ é ').repeat(Math.ceil(1048576 / 32)).slice(0, 1048576);
  out.argument = await time(21, 3, async () => {
    const rows = await ipc.invoke('plugin:sql|select', { db: DB, query: 'SELECT length(?) AS n', values: [text] });
    if (rows[0].n !== text.length) throw new Error('length ' + rows[0].n);
  });
  out.argumentBare = bare ? await time(21, 3, () => bare.postMessage(text)) : null;

  // A large answer through the host's HTTP client, as the desktop bridge reads it.
  const head = async () => {
    const rid = await ipc.invoke('plugin:http|fetch', { method: 'GET', url: config.url, headers: {} });
    await ipc.invoke('plugin:http|fetch_send', { rid });
    return rid;
  };
  const fromBase64 = (b64) => {
    const binary = atob(b64);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  };
  let bytes;
  if (ipc.readBody) {
    const transfer = [];
    out.body = await time(config.runs, 1, async () => {
      const start = performance.now();
      const rid = await head();
      transfer.push(performance.now() - start);
      bytes = await ipc.readBody(rid);
    });
    out.bodyTransfer = stats(transfer.slice(1));
  }
  out.direct = await time(config.runs, 1, async () => {
    const response = await fetch(config.url + '&direct=1', { cache: 'no-store' });
    if ((await response.arrayBuffer()).byteLength !== config.bodyBytes) throw new Error('direct body');
  });
  out.bodyBase64 = await time(Math.min(config.runs, 3), 0, async () => {
    bytes = fromBase64(await ipc.invoke('plugin:http|fetch_read_body', { rid: await head() }));
  });
  if (bytes.length !== config.bodyBytes) throw new Error('body of ' + bytes.length + ' bytes');
  let textBody;
  out.decode = await time(config.runs, 0, () => { textBody = new TextDecoder('utf-8').decode(bytes); });
  out.parse = await time(config.runs, 0, () => { if (!JSON.parse(textBody).length) throw new Error('empty'); });

  // Film rows in one transaction, 100 rows of 7 values per statement.
  await ipc.invoke('plugin:sql|execute', { db: DB, query: "INSERT INTO playlists (id, name, type) VALUES ('bench', 'Bench', 'xtream')", values: [] });
  await ipc.invoke('plugin:sql|execute', { db: DB, query: "INSERT INTO categories (playlist_id, name, type, xtream_id) VALUES ('bench', 'Films', 'movies', 1)", values: [] });
  const per = config.rowsPerStatement;
  const sql = 'INSERT INTO content (category_id, title, rating, added, poster_url, xtream_id, type) VALUES ' +
    Array.from({ length: per }, () => '(?, ?, ?, ?, ?, ?, ?)').join(', ');
  const statements = [];
  for (let s = 0; s < config.rows / per; s++) {
    const values = [];
    for (let r = 0; r < per; r++) {
      const i = s * per + r;
      values.push(1, 'Film ' + i + ' — Ação ' + (i % 97), (i % 10) + '.' + (i % 7), String(1600000000 + i),
        'http://127.0.0.1:8080/posters/' + i + '.jpg', i + 1, 'movie');
    }
    statements.push(values);
  }
  const insertRuns = [];
  for (let run = 0; run < 2; run++) {
    await ipc.invoke('plugin:sql|execute', { db: DB, query: 'DELETE FROM content', values: [] });
    const start = performance.now();
    await ipc.invoke('plugin:sql|execute', { db: DB, query: 'BEGIN', values: [] });
    for (const values of statements) await ipc.invoke('plugin:sql|execute', { db: DB, query: sql, values });
    await ipc.invoke('plugin:sql|execute', { db: DB, query: 'COMMIT', values: [] });
    insertRuns.push(performance.now() - start);
  }
  const count = await ipc.invoke('plugin:sql|select', { db: DB, query: 'SELECT count(*) AS n FROM content', values: [] });
  if (count[0].n !== config.rows) throw new Error(count[0].n + ' rows');
  out.insert = Math.min(...insertRuns);
  return out;
})().then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error && error.stack || error) }));
`;

const ms = (value) => (value == null ? 'n/a' : `${value.toFixed(value < 1 ? 3 : 1)} ms`);
const ratio = (a, b) => (a == null || b == null ? 'n/a' : `${(a / b).toFixed(2)}x`);

function line(label, ours, floor, floorLabel, target) {
  console.log(
    `${label.padEnd(46)} ${ms(ours).padStart(11)}   ${floorLabel.padEnd(26)} ${ms(floor).padStart(11)}   ${ratio(ours, floor).padStart(8)}   ${target}`,
  );
}

async function main() {
  const body = filmList(BODY_BYTES);
  const server = await startServer(body);
  const url = `http://127.0.0.1:${server.address().port}/player_api.php?action=get_vod_streams`;
  let app;
  try {
    const curl = await curlFloor(url);
    const sqlite = sqliteFloor();
    const sqliteEach = sqliteFloor(true);
    const host = hostAlone();
    app = await launch();
    await waitForApp(app.driver);
    await app.driver.manage().setTimeouts({ script: 600_000 });
    const result = await app.driver.executeAsyncScript(PAGE, {
      url,
      calls: CALLS,
      runs: RUNS,
      bodyBytes: body.length,
      rows: ROWS,
      rowsPerStatement: ROWS_PER_STATEMENT,
    });
    if (!result.ok) throw new Error(result.error);
    const r = result.value;

    // Every target printed counts for the exit status.
    let missed = false;
    const verdict = (ok) => {
      missed ||= !ok;
      return ok ? 'met' : 'missed';
    };
    console.log(`command channel, ${os.cpus().length} cores; medians unless said; floors measured in this run`);
    console.log(`${'measure'.padEnd(46)} ${'ours'.padStart(11)}   ${'floor'.padEnd(26)} ${''.padStart(11)}   ${'ratio'.padStart(8)}   target`);
    for (const [label, s] of Object.entries(r.trivial))
      line(`round trip: ${label}`, s.median, s.bare, 'bare message round trip', `<= 0.15 ms or <= 2x (${verdict(s.median <= 0.15 || (s.bare && s.median <= 2 * s.bare))})`);
    line('1 MiB text argument (SELECT length(?))', r.argument.median, r.argumentBare?.median, 'bare message, same text', '');
    const mb = (body.length / 1e6).toFixed(1);
    if (r.body)
      line(`${mb} MB body to the page as bytes`, r.body.median, curl, 'curl, best run', `<= 3x (${verdict(r.body.median <= 3 * curl)})`);
    if (r.bodyTransfer)
    line('  of which libcurl into the host (fetch_send)', r.bodyTransfer.median, curl, 'curl, best run', '');
  line(`${mb} MB body fetched by the page itself`, r.direct.median, curl, 'curl, best run', '');
  line(`${mb} MB body as base64 (fetch_read_body)`, r.bodyBase64.median, curl, 'curl, best run', '');
    line(`${mb} MB decode + JSON.parse in the page`, r.decode.median + r.parse.median, r.parse.median, 'JSON.parse of the text', '');
    line(`${ROWS} rows as ${ROWS / ROWS_PER_STATEMENT} inserts, one transaction`, r.insert, sqlite, 'SQLite directly, best', `<= 3x (${verdict(r.insert <= 3 * sqlite)})`);
    line('  the same, floor preparing every statement', r.insert, sqliteEach, 'SQLite, prepared each time', '');
    line('  the same in the host alone, no web view', host, sqlite, 'SQLite directly, best', '');
    process.exitCode = missed ? 1 : 0;
  } finally {
    server.close();
    if (app) await app.close('quit');
    await stopDisplay();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
