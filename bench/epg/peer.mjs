// Parses one XMLTV file with a named npm peer; prints seconds and peak memory as JSON.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const [peer, file] = process.argv.slice(2);
const require = createRequire(import.meta.url);
const started = process.hrtime.bigint();
const text = readFileSync(file, 'utf8');
let programmes = 0;
if (peer === '@iptv/xmltv') {
  const { parseXmltv } = await import('@iptv/xmltv');
  programmes = parseXmltv(text).programmes.length;
} else if (peer === 'epg-parser') {
  const parser = require('epg-parser');
  programmes = parser.parse(text).programs.length;
} else {
  throw new Error(`unknown peer ${peer}`);
}
const seconds = Number(process.hrtime.bigint() - started) / 1e9;
console.log(JSON.stringify({ seconds, maxrss_kb: process.resourceUsage().maxRSS, programmes }));
