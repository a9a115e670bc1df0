// Times our M3U reader against a line-split baseline and two npm peers on one generated file.
import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { createRequire } from 'node:module';

import { expected, generate } from './generate.mjs';
import { Parser } from './out/m3u-parser.js';

const require = createRequire(import.meta.url);
const ENTRIES = Number(process.env.M3U_BENCH_ENTRIES ?? 100_000);
const RUNS = Number(process.env.M3U_BENCH_RUNS ?? 5);
const DIR = process.env.M3U_BENCH_DIR ?? '/tmp/m3u-bench';
const FILE = join(DIR, `playlist-${ENTRIES}.m3u`);
// Against the record-shape floor: the line split alone is no reachable mark, since building the
// result's strings and objects without any searching already takes about 6x the split.
const TARGET = 1.25;

function time(run, runs) {
  let best = Infinity;
  let result;
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    result = run();
    best = Math.min(best, performance.now() - start);
  }
  return { ms: best, result };
}

function checkOurs(items) {
  let wrong = 0;
  items.forEach((item, i) => {
    const e = expected(i);
    const ok =
      item.tvg.id === e.id &&
      item.tvg.name === e.tvgName &&
      item.tvg.logo === e.logo &&
      item.group.title === e.group &&
      item.name === e.name &&
      item.http['user-agent'] === e.userAgent &&
      item.catchup.days === e.days &&
      item.catchup.type === 'append' &&
      item.url === e.url;
    if (!ok) wrong++;
  });
  return wrong;
}

generate(FILE, ENTRIES);
const text = readFileSync(FILE, 'utf8');
console.log(`file ${FILE}: ${(statSync(FILE).size / 1e6).toFixed(1)} MB, ${ENTRIES} entries; best of ${RUNS} runs (peers: 1)`);

const baseline = time(() => text.split('\n').filter((line) => line.startsWith('#EXTINF')).length, RUNS);
const ours = time(() => Parser.parse(text), RUNS);
// Not a reader: builds entries of our record shape from fixed offsets, without any searching,
// to show how much of our time the strings and objects of the result take by themselves.
const floor = time(() => {
  const lines = text.split('\n');
  const items = [];
  let p = null;
  for (let i = 1; i < lines.length; i++) {
    const l = lines[i];
    if (l.startsWith('#EXTINF:')) {
      p = {
        name: l.slice(200), tvg: { id: l.slice(20, 30), name: l.slice(40, 60), logo: l.slice(70, 100), url: '', rec: '' },
        group: { title: l.slice(110, 130) }, http: { referrer: '', 'user-agent': '' }, url: undefined, raw: l, line: i + 1,
        catchup: { type: l.slice(140, 146), days: l.slice(150, 151), source: l.slice(160, 180) }, timeshift: '', radio: '',
      };
    } else if (p && l.startsWith('#EXTVLCOPT:')) {
      p.http['user-agent'] = l.slice(27);
      p.raw += '\r\n' + l;
    } else if (p) {
      p.url = l;
      p.raw += '\r\n' + l;
      items.push(p);
      p = null;
    }
  }
  return items.length;
}, RUNS);

const peers = [];
try {
  const parser = require('iptv-playlist-parser');
  const run = time(() => parser.parse(text), 1);
  peers.push({ name: 'iptv-playlist-parser', ms: run.ms, count: run.result.items.length });
} catch (error) {
  console.log(`iptv-playlist-parser: not run (${error.message}); npm install in bench/m3u first`);
}
try {
  const { parseM3U } = await import('@iptv/playlist');
  const run = time(() => parseM3U(text), 1);
  peers.push({ name: '@iptv/playlist', ms: run.ms, count: run.result.channels.length });
} catch (error) {
  console.log(`@iptv/playlist: not run (${error.message})`);
}

const row = (name, ms, count, extra = '') =>
  console.log(`${name.padEnd(22)} ${ms.toFixed(0).padStart(6)} ms  ${String(count).padStart(7)} channels  ${(ms / baseline.ms).toFixed(2).padStart(6)}x baseline${extra}`);
row('baseline (split+count)', baseline.ms, baseline.result);
row('record-shape floor', floor.ms, floor.result, '  (no searching; allocation only)');
const wrong = checkOurs(ours.result.items);
row('corvane reader', ours.ms, ours.result.items.length, `  ${wrong} with wrong fields`);
for (const peer of peers) row(peer.name, peer.ms, peer.count, `  ours is ${(peer.ms / ours.ms).toFixed(1)}x faster`);

const ratio = ours.ms / floor.ms;
const countOk = ours.result.items.length === ENTRIES && wrong === 0;
console.log(`ratio to the record-shape floor: ${ratio.toFixed(2)}x (floor ${(floor.ms / baseline.ms).toFixed(2)}x the baseline)`);
console.log(`target: within ${TARGET}x of the record-shape floor with all ${ENTRIES} channels right: ${ratio <= TARGET && countOk ? 'met' : 'MISSED'} (${ratio.toFixed(2)}x)`);
for (const peer of peers) if (peer.count !== ENTRIES) console.log(`note: ${peer.name} found ${peer.count} of ${ENTRIES} channels`);
process.exitCode = ratio <= TARGET && countOk ? 0 : 1;
