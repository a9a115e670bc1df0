// Times our M3U reader against a line-split baseline and two npm peers on one generated file.
import { readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import v8 from 'node:v8';
import { runInNewContext } from 'node:vm';
import { performance } from 'node:perf_hooks';
import { createRequire } from 'node:module';

import { expected, generate } from './generate.mjs';

const require = createRequire(import.meta.url);
const ENTRIES = Number(process.env.M3U_BENCH_ENTRIES ?? 100_000);
const RUNS = Number(process.env.M3U_BENCH_RUNS ?? 5);
// Reader and floor taken by turns, the ratio pair by pair: the machine's speed drifts less within
// a pair than between two blocks of runs, so the median of the pairs is steadier than two bests.
const PAIRS = Number(process.env.M3U_BENCH_PAIRS ?? 15);
// "reader" or "floor": only that one, RUNS times, for timing the whole process from outside.
const ONLY = process.env.M3U_BENCH_ONLY ?? '';
const DIR = process.env.M3U_BENCH_DIR ?? '/tmp/m3u-bench';
const FILE = join(DIR, `playlist-${ENTRIES}.m3u`);
// Against the record-shape floor: the line split alone is no reachable mark, since building the
// result's strings and objects without any searching already takes about 6x the split.
const TARGET = 1.25;

// The reader as JavaScript, compiled here with the interface's TypeScript (Node 20 runs none).
async function loadParser() {
  const ROOT = fileURLToPath(new URL('../..', import.meta.url));
  const ts = createRequire(join(ROOT, 'web/package.json'))('typescript');
  const source = readFileSync(join(ROOT, 'web/shared/m3u-parser.ts'), 'utf8');
  const { outputText } = ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.ES2022, target: ts.ScriptTarget.ES2022 } });
  return (await import(`data:text/javascript;base64,${Buffer.from(outputText).toString('base64')}`)).Parser;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Every timed run starts from a collected heap: otherwise the garbage one run leaves is collected
// inside whichever run comes next, and a pair's ratio swung from 0.4x to 3x with it.
v8.setFlagsFromString('--expose-gc');
const collect = runInNewContext('gc');

function time(run, runs) {
  let best = Infinity;
  let result;
  for (let i = 0; i < runs; i++) {
    result = undefined;
    collect();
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

// Not a reader: builds entries of our record shape from fixed offsets, without any searching,
// to show how much of our time the strings and objects of the result take by themselves.
function floorRead(text) {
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
}

generate(FILE, ENTRIES);
const text = readFileSync(FILE, 'utf8');
const Parser = await loadParser();

if (ONLY) {
  const run = { reader: () => Parser.parse(text).items.length, floor: () => floorRead(text) }[ONLY];
  if (!run) throw new Error(`M3U_BENCH_ONLY is "reader" or "floor", not ${JSON.stringify(ONLY)}`);
  const { ms, result } = time(run, RUNS);
  console.log(`${ONLY}: best of ${RUNS} ${ms.toFixed(0)} ms, ${result} entries`);
  process.exit(result === ENTRIES ? 0 : 1);
}

console.log(`file ${FILE}: ${(statSync(FILE).size / 1e6).toFixed(1)} MB, ${ENTRIES} entries; best of ${RUNS} runs, ${PAIRS} pairs (peers: 1)`);

const baseline = time(() => text.split('\n').filter((line) => line.startsWith('#EXTINF')).length, RUNS);
const ours = time(() => Parser.parse(text), RUNS);
const floor = time(() => floorRead(text), RUNS);

// By turns, each pair in the other order than the last, so neither side always runs first.
const pairs = [];
const clock = (run) => {
  collect();
  const start = performance.now();
  run();
  return performance.now() - start;
};
for (let k = 0; k < PAIRS; k++) {
  let reader;
  let bare;
  if (k % 2) {
    reader = clock(() => Parser.parse(text));
    bare = clock(() => floorRead(text));
  } else {
    bare = clock(() => floorRead(text));
    reader = clock(() => Parser.parse(text));
  }
  pairs.push({ reader, bare, ratio: reader / bare });
}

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

const ratios = pairs.map((pair) => pair.ratio);
const ratio = median(ratios);
const countOk = ours.result.items.length === ENTRIES && wrong === 0;
console.log(`best-of ratio to the record-shape floor: ${(ours.ms / floor.ms).toFixed(2)}x (floor ${(floor.ms / baseline.ms).toFixed(2)}x the baseline)`);
console.log(
  `paired, ${PAIRS} turns: reader median ${median(pairs.map((p) => p.reader)).toFixed(0)} ms, floor median ${median(pairs.map((p) => p.bare)).toFixed(0)} ms, ` +
    `ratio median ${ratio.toFixed(2)}x (min ${Math.min(...ratios).toFixed(2)}x, max ${Math.max(...ratios).toFixed(2)}x)`,
);
console.log(`target: paired median within ${TARGET}x of the record-shape floor with all ${ENTRIES} channels right: ${ratio <= TARGET && countOk ? 'met' : 'MISSED'} (${ratio.toFixed(2)}x)`);
for (const peer of peers) if (peer.count !== ENTRIES) console.log(`note: ${peer.name} found ${peer.count} of ${ENTRIES} channels`);
process.exitCode = ratio <= TARGET && countOk ? 0 : 1;
