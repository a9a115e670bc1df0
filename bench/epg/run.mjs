// Guide benchmark: fetch_epg end to end (plain and .gz), a range page, a bare expat
// pass and the npm peers (and lxml when present) over one generated ~100 MB XMLTV file.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const bin = process.env.EPG_BENCH_BIN ?? '/tmp/build-epg/bench/epg';
const work = process.env.EPG_BENCH_DIR ?? '/tmp/epg-bench';
const runs = Number(process.env.EPG_BENCH_RUNS ?? 3);
mkdirSync(work, { recursive: true });
const xml = join(work, 'guide.xml');
const gz = `${xml}.gz`;

if (!existsSync(xml)) execFileSync(join(bin, 'epg_bench'), ['generate', xml], { stdio: 'inherit' });
if (!existsSync(gz)) writeFileSync(gz, execFileSync('gzip', ['-6', '-c', xml], { maxBuffer: 1 << 30 }));
const names = join(work, 'names.txt');
if (!existsSync(names)) {
  const out = execFileSync('grep', ['-o', '<display-name lang="en">[^<]*', xml], { maxBuffer: 1 << 26 }).toString();
  writeFileSync(names, out.split('\n').filter(Boolean).map((l) => l.replace(/^.*>/, '').replace(/&amp;/g, '&')).join('\n'));
}
const size = statSync(xml).size;
const mb = size / 1e6;

function once(cmd, args) {
  // epg_bench reads guide files only inside EPG_BENCH_DIR.
  const r = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 1 << 26, cwd: here, env: { ...process.env, EPG_BENCH_DIR: work } });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')} failed: ${r.stderr}`);
  return JSON.parse(r.stdout.trim().split('\n').pop());
}
// Best of `runs`: the least disturbed run, for every contender alike.
function best(cmd, args, n = runs) {
  let top;
  for (let i = 0; i < n; i++) {
    const r = once(cmd, args);
    if (!top || r.seconds < top.seconds) top = { ...r, maxrss_kb: Math.max(r.maxrss_kb, top?.maxrss_kb ?? 0) };
  }
  return top;
}

const results = {};
results.expat = best(join(bin, 'epg_expat_bare'), [xml]);
results.plain = best(join(bin, 'epg_bench'), ['fetch', `file://${xml}`]);
results.gz = best(join(bin, 'epg_bench'), ['fetch', `file://${gz}`]);
const range = once(join(bin, 'epg_bench'), ['range', `file://${xml}`, names]);
for (const peer of ['@iptv/xmltv', 'epg-parser']) {
  try {
    results[peer] = best('node', ['--max-old-space-size=8192', join(here, 'peer.mjs'), peer, xml], 1);
  } catch (e) {
    console.log(`${peer}: not measured (${e.message.split('\n')[0]}); run npm install in bench/epg`);
  }
}
const lxmlScript = `
import json, resource, sys, time
from lxml import etree
t = time.monotonic()
programmes = []
# Like the guide: keep each programme's times, channel, title, desc, category and icon.
for _, el in etree.iterparse(sys.argv[1], events=("end",), tag="programme"):
    icon = el.find("icon")
    programmes.append((el.get("start"), el.get("stop"), el.get("channel"), el.findtext("title"),
                       el.findtext("desc"), el.findtext("category"), icon.get("src") if icon is not None else None))
    el.clear()
    while el.getprevious() is not None:
        del el.getparent()[0]
print(json.dumps({"seconds": time.monotonic() - t, "maxrss_kb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, "programmes": len(programmes)}))
`;
// The first interpreter that has lxml (Debian's python3-lxml goes with /usr/bin/python3).
let lxml = { status: 1 };
for (const python of ['python3', '/usr/bin/python3']) {
  lxml = spawnSync(python, ['-c', lxmlScript, xml], { encoding: 'utf8' });
  if (lxml.status === 0) break;
}
if (lxml.status === 0) results['lxml iterparse'] = JSON.parse(lxml.stdout);
else console.log('lxml iterparse: not measured (python3-lxml is not installed)');

const cores = (() => { try { return execFileSync('nproc').toString().trim(); } catch { return '?'; } })();
console.log(`\nGuide benchmark: ${mb.toFixed(1)} MB XMLTV, ${cores} cores available, best of ${runs}`);
console.log('contender'.padEnd(26) + 'seconds'.padStart(9) + 'MB/s'.padStart(9) + 'peak MB'.padStart(10));
for (const [name, r] of Object.entries(results)) {
  const label = { expat: 'bare expat pass', plain: 'fetch_epg file (plain)', gz: 'fetch_epg file (.gz)' }[name] ?? name;
  console.log(label.padEnd(26) + r.seconds.toFixed(3).padStart(9) + (mb / r.seconds).toFixed(1).padStart(9) +
    (r.maxrss_kb / 1024).toFixed(0).padStart(10));
}
const ratio = (a, b) => (results[b].seconds / results[a].seconds).toFixed(2);
// Each target printed with its verdict; the exit status is non-zero when any is missed.
const targets = [];
const target = (text, ok) => {
  targets.push(ok);
  console.log(`${text}: ${ok ? 'met' : 'MISSED'}`);
};
const speed = results.expat.seconds / results.plain.seconds;
target(`\nfetch_epg plain vs bare expat: ${speed.toFixed(2)}x the speed (target >= 0.75)`, speed >= 0.75);
const gzShare = results.gz.seconds / results.plain.seconds;
target(`fetch_epg .gz time / plain time: ${gzShare.toFixed(2)} (target <= 1.2)`, gzShare <= 1.2);
const peak = (results.plain.maxrss_kb * 1024) / size;
target(`peak memory of fetch_epg plain / file size: ${peak.toFixed(2)} (target <= 1.5)`, peak <= 1.5);
console.log(`peak memory of fetch_epg .gz / file size: ${(results.gz.maxrss_kb * 1024 / size).toFixed(2)}`);
for (const peer of ['@iptv/xmltv', 'epg-parser', 'lxml iterparse'])
  if (results[peer]) console.log(`fetch_epg plain vs ${peer}: ${ratio('plain', peer)}x faster`);
target(
  `range page (${range.rows} rows, ${range.programmes} programmes, ${range.names} names asked, one day): ` +
    `median ${range.median_ms.toFixed(2)} ms (target < 20)`,
  range.median_ms < 20,
);
console.log(`targets met: ${targets.filter(Boolean).length} of ${targets.length}`);
process.exitCode = targets.every(Boolean) ? 0 : 1;
