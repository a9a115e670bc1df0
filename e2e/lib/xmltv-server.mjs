// Loopback XMLTV guide: channels with a programme every 30 minutes around now.
import { createServer } from 'node:http';

import { listenLoopback } from './teardown.mjs';

const HALF_HOUR_MS = 30 * 60_000;
const DAY_MS = 24 * 3_600_000;

const pad = (n, w = 2) => String(n).padStart(w, '0');
/** XMLTV time of `ms`: UTC digits and " +0000". */
export const xmltvTime = (ms) => {
  const d = new Date(ms);
  return `${d.getUTCFullYear()}${pad(d.getUTCMonth() + 1)}${pad(d.getUTCDate())}${pad(d.getUTCHours())}${pad(d.getUTCMinutes())}${pad(d.getUTCSeconds())} +0000`;
};
const escape = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

/**
 * The guide of `names`: a programme every 30 min from now − `daysBack` (aligned to the half hour)
 * to now + `daysAhead`. `programme(channelIndex, slotStartMs)` may give {title, desc, category}.
 * @returns {{xml: string, programmes: {channel: string, start: number, stop: number, title: string, desc?: string, category?: string}[]}}
 */
export function makeGuide(names, { now = Date.now(), daysBack = 3, daysAhead = 2, programme = () => ({}) } = {}) {
  const first = Math.floor((now - daysBack * DAY_MS) / HALF_HOUR_MS) * HALF_HOUR_MS;
  const last = now + daysAhead * DAY_MS;
  const lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<tv generator-info-name="corvane-e2e">'];
  const programmes = [];
  names.forEach((name, i) => lines.push(`<channel id="ch${i}"><display-name>${escape(name)}</display-name></channel>`));
  names.forEach((name, i) => {
    for (let start = first; start < last; start += HALF_HOUR_MS) {
      const stop = start + HALF_HOUR_MS;
      const entry = { channel: name, start, stop, title: `${name} ${new Date(start).toISOString().slice(11, 16)}`, ...programme(i, start) };
      programmes.push(entry);
      lines.push(
        `<programme start="${xmltvTime(start)}" stop="${xmltvTime(stop)}" channel="ch${i}">` +
          `<title>${escape(entry.title)}</title>` +
          (entry.desc ? `<desc>${escape(entry.desc)}</desc>` : '') +
          (entry.category ? `<category>${escape(entry.category)}</category>` : '') +
          '</programme>',
      );
    }
  });
  lines.push('</tv>');
  return { xml: lines.join('\n'), programmes };
}

/** Serves `xml` at /guide.xml on 127.0.0.1, answering after `delayMs`; `requests` lists what was asked. */
export async function startXmltvServer(xml, { delayMs = 0 } = {}) {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(request.url);
    if (request.url !== '/guide.xml') {
      response.writeHead(404).end();
      return;
    }
    setTimeout(() => {
      response.writeHead(200, { 'Content-Type': 'application/xml; charset=utf-8' });
      response.end(xml);
    }, delayMs);
  });
  const { url, close } = await listenLoopback(server);
  return { url: `${url}/guide.xml`, requests, close };
}
