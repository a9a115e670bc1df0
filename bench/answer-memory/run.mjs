// Measures what large answers cost the host's memory in the real program:
// a body read as base64 (`fetch_read_body` through invoke, the form used
// without the web process extension) and an SQL answer holding a large blob.
// See bench/README.md, "Memory of large answers".
import { copyFileSync, readdirSync, readFileSync, readlinkSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';

import { launch, waitForApp } from '../../e2e/lib/desktop.mjs';
import { stopDisplay } from '../../e2e/lib/display.mjs';
import { PROGRAM_BIN } from '../../e2e/lib/paths.mjs';
import { tempDir } from '../../e2e/lib/temp.mjs';

const MIB = 1024 * 1024;
const BODY_MIB = Number(process.env.ANSWER_BENCH_BODY_MIB ?? 400);
const BLOB_BYTES = Number(process.env.ANSWER_BENCH_BLOB ?? 5e7);
const WITH_EXTENSION = process.env.ANSWER_BENCH_WITH_EXTENSION === '1';
const ONLY = process.env.ANSWER_BENCH_ONLY ?? '';
// Prints the host's memory every quarter second while an answer is read.
const TRACE = process.env.ANSWER_BENCH_TRACE === '1';
// The host's peak growth, as a multiple of the body or blob: the base64 text
// (1.33x) with a piece on its way out, and SQLite's copy with two bytes of
// text per byte.
const BODY_TARGET = 1.5;
const BLOB_TARGET = 3;

// 64 KiB of varied bytes, repeated: the body the loopback server sends.
const PATTERN = Buffer.alloc(64 * 1024);
for (let i = 0; i < PATTERN.length; i++) PATTERN[i] = (i * 131 + (i >> 7) * 17 + (i >> 13)) & 255;

function startServer(bytes) {
  const server = createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': bytes });
    let left = bytes;
    const more = () => {
      while (left > 0) {
        const piece = left >= PATTERN.length ? PATTERN : PATTERN.subarray(0, left);
        left -= piece.length;
        if (!res.write(piece)) return void res.once('drain', more);
      }
      res.end();
    };
    more();
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// FNV-1a over the base64 text of the body, as the page computes it; encoded in
// pieces of a multiple of 3 bytes, since the whole text is longer than Node's strings.
function expectedHash(bytes) {
  const body = Buffer.alloc(bytes);
  for (let at = 0; at < bytes; at += PATTERN.length) PATTERN.copy(body, at, 0, Math.min(PATTERN.length, bytes - at));
  const PIECE = 3 * MIB;
  let h = 0x811c9dc5;
  let length = 0;
  for (let at = 0; at < bytes; at += PIECE) {
    const text = body.subarray(at, Math.min(bytes, at + PIECE)).toString('base64');
    for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 0x01000193) >>> 0;
    length += text.length;
  }
  return { length, hash: h };
}

function kib(status, key) {
  const m = status.match(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm'));
  return m ? Number(m[1]) : 0;
}

// The host's memory files: what their pages hold (holes not counted).
function memoryFilesKib(pid) {
  let total = 0;
  let dir = [];
  try {
    dir = readdirSync(`/proc/${pid}/fd`);
  } catch {
    return 0;
  }
  for (const fd of dir) {
    try {
      if (!readlinkSync(`/proc/${pid}/fd/${fd}`).startsWith('/memfd:')) continue;
      total += statSync(`/proc/${pid}/fd/${fd}`).blocks / 2;
    } catch {
      // closed meanwhile
    }
  }
  return total;
}

// Samples the host until stopped: the largest memory files, and the largest
// resident memory plus memory files not mapped (RssShmem counts the mapped ones).
function sampler(pid) {
  const peak = { files: 0, total: 0 };
  const trace = [];
  let running = true;
  const sample = () => {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      const files = memoryFilesKib(pid);
      if (TRACE) trace.push([Date.now(), kib(status, 'VmRSS'), kib(status, 'RssShmem'), files]);
      peak.files = Math.max(peak.files, files);
      peak.total = Math.max(peak.total, kib(status, 'VmRSS') - kib(status, 'RssShmem') + files);
    } catch {
      // the process is gone
    }
  };
  const loop = async () => {
    while (running) {
      sample();
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
  };
  const done = loop();
  return {
    stop: async () => {
      running = false;
      await done;
      sample();
      if (TRACE) {
        let last = 0;
        for (const [t, rss, shmem, files] of trace)
          if (t - last >= 250) {
            console.log(`  ${t - trace[0][0]} ms: rss ${mib(rss)} shmem ${mib(shmem)} files ${mib(files)}`);
            last = t;
          }
      }
      return peak;
    },
  };
}

// The page's web process: a descendant of the host named after WebKit's program.
function webProcess(pid) {
  const parents = new Map();
  const names = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const status = readFileSync(`/proc/${entry}/status`, 'utf8');
      parents.set(Number(entry), Number(status.match(/^PPid:\s+(\d+)/m)?.[1]));
      names.set(Number(entry), status.match(/^Name:\s+(.*)$/m)?.[1]);
    } catch {
      // gone meanwhile
    }
  }
  for (const [child, name] of names) {
    if (name !== 'WebKitWebProces') continue;
    for (let p = parents.get(child); p > 1; p = parents.get(p)) if (p === pid) return child;
  }
  return 0;
}

// Writing 5 to clear_refs sets VmHWM back to the current resident size.
function resetPeak(pid) {
  try {
    writeFileSync(`/proc/${pid}/clear_refs`, '5');
    return true;
  } catch {
    return false;
  }
}

const PAGE_BODY = `
const [url, done] = arguments;
(async () => {
  const ipc = window.__CORVANE_IPC__;
  const rid = await ipc.invoke('plugin:http|fetch', { url });
  await ipc.invoke('plugin:http|fetch_send', { rid });
  const start = performance.now();
  const text = await ipc.invoke('plugin:http|fetch_read_body', { rid });
  const ms = performance.now() - start;
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 0x01000193) >>> 0;
  return { ms, type: typeof text, length: text.length, hash: h };
})().then(done, (e) => done({ error: String(e) }));
`;

const PAGE_BLOB = `
const [bytes, done] = arguments;
(async () => {
  const ipc = window.__CORVANE_IPC__;
  const db = 'sqlite:database.db';
  await ipc.invoke('plugin:sql|load', { db });
  const start = performance.now();
  const rows = await ipc.invoke('plugin:sql|select', { db, query: 'SELECT zeroblob(' + bytes + ') AS b', values: [] });
  const ms = performance.now() - start;
  const b = rows[0].b;
  let zeros = 0;
  for (let i = 0; i < b.length; i++) if (b[i] === 0) zeros++;
  return { ms, rows: rows.length, keys: Object.keys(rows[0]), length: b.length, zeros };
})().then(done, (e) => done({ error: String(e) }));
`;

async function measure(name, pagePart, ...args) {
  const bin = WITH_EXTENSION ? PROGRAM_BIN : path.join(tempDir('answer-bench-bin-'), 'corvane-player');
  if (!WITH_EXTENSION) copyFileSync(PROGRAM_BIN, bin);
  const app = await launch(undefined, {}, { bin });
  try {
    await waitForApp(app.driver);
    await app.driver.manage().setTimeouts({ script: 600_000 });
    // Let the start-up's own work end before the baseline is taken.
    await app.driver.executeAsyncScript('const done = arguments[0]; setTimeout(done, 3000);');
    const pid = app.pid();
    const before = readFileSync(`/proc/${pid}/status`, 'utf8');
    const web = webProcess(pid);
    const webBefore = web ? readFileSync(`/proc/${web}/status`, 'utf8') : '';
    const cleared = resetPeak(pid);
    if (web) resetPeak(web);
    const watch = sampler(pid);
    const page = await app.driver.executeAsyncScript(pagePart, ...args);
    const peak = await watch.stop();
    const after = readFileSync(`/proc/${pid}/status`, 'utf8');
    const webAfter = web ? readFileSync(`/proc/${web}/status`, 'utf8') : '';
    return {
      name,
      page,
      baseline: kib(before, 'VmRSS'),
      hwm: kib(after, 'VmHWM'),
      hwmReset: cleared,
      files: peak.files,
      web: web ? { baseline: kib(webBefore, 'VmRSS'), hwm: kib(webAfter, 'VmHWM') } : null,
      total: peak.total,
    };
  } finally {
    await app.close();
  }
}

const mib = (k) => (k / 1024).toFixed(0);

async function main() {
  const results = [];
  if (ONLY !== 'blob') {
    const bytes = BODY_MIB * MIB;
    const server = await startServer(bytes);
    const expected = expectedHash(bytes);
    try {
      const url = `http://127.0.0.1:${server.address().port}/body`;
      const r = await measure(`${BODY_MIB} MiB body as base64`, PAGE_BODY, url);
      r.intact = r.page.type === 'string' && r.page.length === expected.length && r.page.hash === expected.hash;
      r.unit = bytes / 1024;
      r.target = BODY_TARGET;
      r.of = 'the body';
      results.push(r);
    } finally {
      server.close();
    }
  }
  if (ONLY !== 'body') {
    const r = await measure(`SELECT zeroblob(${BLOB_BYTES})`, PAGE_BLOB, BLOB_BYTES);
    r.intact = r.page.rows === 1 && r.page.length === BLOB_BYTES && r.page.zeros === BLOB_BYTES;
    r.unit = BLOB_BYTES / 1024;
    r.target = BLOB_TARGET;
    r.of = 'the blob';
    results.push(r);
  }
  await stopDisplay();
  console.log(`extension ${WITH_EXTENSION ? 'loaded' : 'absent'}`);
  let missed = false;
  for (const r of results) {
    const growth = (r.hwm - r.baseline) / r.unit;
    // A growth that cannot be worked out (NaN) is a miss, as is a broken answer.
    r.met = growth <= r.target;
    missed ||= !r.met || !r.intact;
    console.log(
      `${r.name}: baseline ${mib(r.baseline)} MiB, VmHWM ${mib(r.hwm)} MiB` +
        `${r.hwmReset ? '' : ' (peak not reset: includes start-up)'}, growth ${growth.toFixed(2)}x, ` +
        `memory files up to ${mib(r.files)} MiB, resident + files up to ${mib(r.total)} MiB ` +
        `(${((r.total - r.baseline) / r.unit).toFixed(2)}x over the baseline); ` +
        `page ${r.page.ms?.toFixed(0)} ms, ${r.intact ? 'intact' : 'NOT INTACT ' + JSON.stringify(r.page)}; ` +
        (r.web ? `web process ${mib(r.web.baseline)} MiB, VmHWM ${mib(r.web.hwm)} MiB` : 'web process not found'),
    );
    console.log(`  target: host growth at most ${r.target}x ${r.of}: ${r.met ? 'met' : 'MISSED'} (${growth.toFixed(2)}x)`);
  }
  process.exitCode = missed || !results.length ? 1 : 0;
}

await main();
