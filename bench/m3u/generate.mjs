// The generated playlist both M3U benchmarks read: entry `i` in group `i % 40`.
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';

/** The fields entry `i` must come out with. */
export function expected(i) {
  return {
    id: `ch${i}.br`,
    tvgName: `Canal ${i} São Paulo`,
    logo: `http://logo.example.com/${i}.png`,
    group: `Grupo ${i % 40} · Notícias`,
    name: `Canal ${i} — Ação HD`,
    userAgent: `Corvane/${i % 10}`,
    days: String(1 + (i % 7)),
    url: `http://live.example.com:8080/u/p/${i}.ts`,
  };
}

/** One entry's three lines; `group` overrides the generated group title. */
export function entryText(i, group) {
  const e = expected(i);
  return (
    `#EXTINF:-1 tvg-id="${e.id}" tvg-name="${e.tvgName}" tvg-logo="${e.logo}" group-title="${group ?? e.group}" ` +
    `catchup="append" catchup-days="${e.days}" catchup-source="?utc={utc}&lutc={lutc}",${e.name}\n` +
    `#EXTVLCOPT:http-user-agent=${e.userAgent}\n${e.url}\n`
  );
}

/** Writes `entries` generated entries (plus `extra` lines of text) to `file` unless it exists. */
export function generate(file, entries, extra = '') {
  if (existsSync(file)) return;
  mkdirSync(dirname(file), { recursive: true });
  const parts = ['#EXTM3U x-tvg-url="http://guide.example.com/epg.xml.gz"\n'];
  for (let i = 0; i < entries; i++) parts.push(entryText(i));
  parts.push(extra);
  writeFileSync(file, parts.join(''));
}
