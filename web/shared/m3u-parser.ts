// Reader of extended M3U playlists: header plus entries, one pass over the lines.

import type { ParsedChannel, ParsedPlaylist, PlaylistHeader } from './playlist.interface';

export const INVALID_PLAYLIST_MESSAGE = 'Playlist is not valid';

const CRLF = '\r\n';

/** Attribute name → where its value goes, in the order the entry's fields are filled. */
const ATTRIBUTES = [
  'tvg-id',
  'tvg-name',
  'tvg-logo',
  'tvg-url',
  'tvg-rec',
  'group-title',
  'user-agent',
  'catchup',
  'catchup-days',
  'catchup-source',
  'timeshift',
  'radio',
] as const;

// Characters that send a candidate from the path rule to the URL rule.
const PATH_FORBIDDEN = /[*!?{}()|[\]#$%&+^<=>`\u2018\u201C]/;
const QUOTE_RUN = /="[^"]*"/g;
const QUOTES = /"/g;
const PARAMETER_PATTERNS: Record<string, RegExp> = {
  'user-agent': /user-agent=([A-Za-z0-9_][^&]*)/i,
  referer: /referer=([A-Za-z0-9_][^&]*)/i,
};

/** Whether `text` holds the lower-case ASCII `needle` at `at`, ignoring ASCII letter case. */
function matchesAt(text: string, at: number, needle: string): boolean {
  if (at < 0 || at + needle.length > text.length) return false;
  for (let k = 0; k < needle.length; k++) {
    let c = text.charCodeAt(at + k);
    if (c >= 65 && c <= 90) c |= 0x20;
    if (c !== needle.charCodeAt(k)) return false;
  }
  return true;
}

/** First index of the lower-case ASCII `needle` in `text`, ignoring ASCII letter case. */
function indexOfIgnoreCase(text: string, needle: string): number {
  const first = needle.charCodeAt(0);
  const upper = first >= 97 && first <= 122 ? String.fromCharCode(first - 32) : null;
  let from = 0;
  for (;;) {
    let at = text.indexOf(needle[0], from);
    if (upper !== null) {
      const other = text.indexOf(upper, from);
      if (other >= 0 && (at < 0 || other < at)) at = other;
    }
    if (at < 0) return -1;
    if (matchesAt(text, at, needle)) return at;
    from = at + 1;
  }
}

/** Value after `="` at `quote` up to the next double quote, or '' when it never closes. */
function quotedValue(line: string, quote: number): string {
  const end = line.indexOf('"', quote + 2);
  return end < 0 ? '' : line.slice(quote + 2, end);
}

/** Attribute rule: value of `name="…"` (first occurrence, any letter case), or ''. */
export function getAttribute(line: string, name: string): string {
  const needle = name.toLowerCase();
  for (let quote = line.indexOf('="'); quote >= 0; quote = line.indexOf('="', quote + 1)) {
    if (matchesAt(line, quote - needle.length, needle)) return quotedValue(line, quote);
  }
  return '';
}

/** Name rule: text after the first comma once every `="…"` run is removed. */
export function getName(line: string): string {
  let from = 0;
  let comma = -1;
  for (;;) {
    if (comma < from) comma = line.indexOf(',', from);
    if (comma < 0) return '';
    const quote = line.indexOf('="', from);
    if (quote >= 0 && quote < comma) {
      const end = line.indexOf('"', quote + 2);
      // An unclosed `="` is no run, and no later one can close either.
      if (end >= 0) {
        from = end + 1;
        continue;
      }
    }
    const name = line.slice(comma + 1);
    return name.includes('="') ? name.replace(QUOTE_RUN, '') : name;
  }
}

// Built once: the reader asks for these two on every "#EXTVLCOPT:" line.
const OPTION_NEEDLES: Record<string, string> = {
  'http-referrer': ':http-referrer=',
  'http-user-agent': ':http-user-agent=',
};

/** Option rule for "#EXTVLCOPT:" lines: text after `:name=`, quotes removed. */
export function getOption(line: string, name: string): string {
  const needle = OPTION_NEEDLES[name] ?? `:${name.toLowerCase()}=`;
  for (let colon = line.indexOf(':'); colon >= 0; colon = line.indexOf(':', colon + 1)) {
    if (matchesAt(line, colon, needle)) {
      const value = line.slice(colon + needle.length);
      return value.includes('"') ? value.replace(QUOTES, '') : value;
    }
  }
  return '';
}

/** Group rule for "#EXTGRP:" lines: text after the first colon, quotes removed. */
export function getValue(line: string): string {
  const colon = line.indexOf(':');
  return colon < 0 ? '' : line.slice(colon + 1).replace(QUOTES, '');
}

/** Address rule: text before the first vertical bar. */
export function getURL(line: string): string {
  const bar = line.indexOf('|');
  return bar < 0 ? line : line.slice(0, bar);
}

/** Parameter rule: `name=value` in the text after the last vertical bar. */
export function getParameter(line: string, name: string): string {
  const bar = line.lastIndexOf('|');
  const text = bar < 0 ? line : line.slice(bar + 1);
  if (indexOfIgnoreCase(text, `${name.toLowerCase()}=`) < 0) return '';
  const pattern =
    PARAMETER_PATTERNS[name] ?? new RegExp(`${name.replace(/[.*+?^${}()|[\]\\-]/g, '\\$&')}=([A-Za-z0-9_][^&]*)`, 'i');
  const match = pattern.exec(text);
  return match ? match[1] : '';
}

/** Path rule: none of the 22 characters that only addresses may carry. */
export function isValidPath(candidate: string): boolean {
  return !PATH_FORBIDDEN.test(candidate);
}

const IPV4 = /^(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}$/;
const HEX_GROUP = /^[0-9A-Fa-f]{1,4}$/;
const ZONE = /^[A-Za-z0-9.]+$/;
const USER_INFO_CHARS = /^[A-Za-z0-9\-_.%:]*$/;
const SCHEME = /^([A-Za-z][A-Za-z0-9+\-.]*):/;
const BRACKETED = /^\[([^\]]*)\](?::(\d*))?$/;
const LABEL_CHARS = /^[A-Za-z0-9\-\u00a1-\uffff]+$/;
const FULL_WIDTH = /[\uff01-\uff5e]/;
const TOP_LABEL = /^([a-z\u00a1-\u00a8\u00aa-\ud7ff\uf900-\ufdcf\ufdf0-\uffef]{2,}|xn[a-z0-9-]{2,})$/i;

function isIPv6(text: string): boolean {
  let address = text;
  const percent = address.indexOf('%');
  if (percent >= 0) {
    if (!ZONE.test(address.slice(percent + 1))) return false;
    address = address.slice(0, percent);
  }
  let groupsWanted = 8;
  const lastColon = address.lastIndexOf(':');
  if (address.includes('.')) {
    if (lastColon < 0 || !IPV4.test(address.slice(lastColon + 1))) return false;
    // Keep the colon so a trailing "::" before the IPv4 part stays visible.
    address = address.slice(0, lastColon + 1) + '0';
    groupsWanted = 7;
  }
  const halves = address.split('::');
  if (halves.length > 2) return false;
  const groups = (part: string) => (part === '' ? [] : part.split(':'));
  if (halves.length === 1) {
    const all = groups(address);
    if (all.length !== groupsWanted) return false;
    return all.every((group) => HEX_GROUP.test(group));
  }
  const head = groups(halves[0]);
  const tail = groups(halves[1]);
  if (head.length + tail.length >= groupsWanted) return false;
  return [...head, ...tail].every((group) => HEX_GROUP.test(group));
}

function isDomain(host: string): boolean {
  const labels = host.split('.');
  if (labels.length < 2) return false;
  const top = labels[labels.length - 1];
  if (!TOP_LABEL.test(top)) return false;
  return labels.every(
    (label) =>
      label.length >= 1 &&
      label.length <= 63 &&
      LABEL_CHARS.test(label) &&
      !label.startsWith('-') &&
      !label.endsWith('-') &&
      !FULL_WIDTH.test(label),
  );
}

/** URL rule: an http, https or ftp address (or one without scheme) with a proper host. */
export function isValidUrl(candidate: string): boolean {
  if (/\s/.test(candidate) || candidate.includes('<') || candidate.includes('>')) return false;
  if (candidate.startsWith('mailto:') || candidate.length > 2084) return false;
  let text = candidate;
  const hash = text.indexOf('#');
  if (hash >= 0) text = text.slice(0, hash);
  const question = text.indexOf('?');
  if (question >= 0) text = text.slice(0, question);

  let schemeRemoved = false;
  const scheme = SCHEME.exec(text);
  if (scheme) {
    const rest = text.slice(scheme[0].length);
    const slash = rest.indexOf('/');
    const at = rest.indexOf('@');
    const atBeforeSlash = at >= 0 && (slash < 0 || at < slash);
    const looksLikeUserInfo = !rest.startsWith('//') && atBeforeSlash && USER_INFO_CHARS.test(rest.slice(0, at));
    const looksLikeHostPort = !rest.startsWith('//') && !atBeforeSlash && /^\d/.test(rest);
    if (!looksLikeUserInfo && !looksLikeHostPort) {
      const name = scheme[1].toLowerCase();
      if (name !== 'http' && name !== 'https' && name !== 'ftp') return false;
      text = rest;
      schemeRemoved = true;
    }
  }
  if (text.startsWith('//')) {
    if (!schemeRemoved) return false;
    text = text.slice(2);
  }
  if (text === '') return false;
  const slash = text.indexOf('/');
  let hostPart = slash < 0 ? text : text.slice(0, slash);

  const at = hostPart.indexOf('@');
  if (at >= 0) {
    const user = hostPart.slice(0, at);
    if (user === '' || user === ':' || user.split(':').length > 2) return false;
    hostPart = hostPart.slice(at + 1);
  }

  let host: string;
  let port: string | undefined;
  let ipv6: string | undefined;
  const bracketed = BRACKETED.exec(hostPart);
  if (bracketed) {
    ipv6 = bracketed[1];
    host = hostPart;
    port = bracketed[2];
  } else {
    const colon = hostPart.indexOf(':');
    host = colon < 0 ? hostPart : hostPart.slice(0, colon);
    port = colon < 0 ? undefined : hostPart.slice(colon + 1);
  }
  if (port !== undefined && port !== '') {
    if (!/^\d+$/.test(port)) return false;
    const number = Number(port);
    if (number < 1 || number > 65535) return false;
  }
  if (ipv6 !== undefined) return isIPv6(ipv6);
  return IPV4.test(host) || isDomain(host);
}

/** Address test: the path rule, or failing that the URL rule. */
export function isValidAddress(candidate: string): boolean {
  return isValidPath(candidate) || isValidUrl(candidate);
}

export function parseHeader(raw: string): PlaylistHeader {
  const attrs: PlaylistHeader['attrs'] = {};
  const xTvgUrl = getAttribute(raw, 'x-tvg-url');
  if (xTvgUrl) attrs['x-tvg-url'] = xTvgUrl;
  const urlTvg = getAttribute(raw, 'url-tvg');
  if (urlTvg) attrs['url-tvg'] = urlTvg;
  return { attrs, raw };
}

// Attribute indices by the last letter of their name, so a mark is checked against one to three names.
const BY_LAST_CHAR: number[][] = Array.from({ length: 128 }, () => []);
ATTRIBUTES.forEach((name, i) => BY_LAST_CHAR[name.charCodeAt(name.length - 1)].push(i));
const NONE: number[] = [];
const EQUALS = 0x3d;
const ALL_SEEN = (1 << ATTRIBUTES.length) - 1;

/** A new entry from an "#EXTINF:" line (`text` trimmed, `raw` as split, `index` from 0). */
export function parseLine(text: string, raw: string, index: number): ParsedChannel {
  // One local per attribute, in ATTRIBUTES order: filling and reading an array per line cost more.
  let id = '';
  let tvgName = '';
  let logo = '';
  let url = '';
  let rec = '';
  let group = '';
  let userAgent = '';
  let catchup = '';
  let catchupDays = '';
  let catchupSource = '';
  let timeshift = '';
  let radio = '';
  let seen = 0;
  // Name rule: `="…"` runs are skipped from `from` on, until a comma comes before the next run.
  let from = 0;
  let comma = -1;
  let nameStart = -1;
  // Walk the quotes: a quote after "=" opens a mark, whose value ends at the next quote. A mark can
  // only start inside a value at its closing quote (a value holds no quotes), so the walk visits every
  // `="` of the line in order, as repeated searches for `="` would.
  let quote = text.indexOf('"');
  while (quote > 0) {
    if (text.charCodeAt(quote - 1) !== EQUALS) {
      quote = text.indexOf('"', quote + 1);
      continue;
    }
    const close = text.indexOf('"', quote + 1);
    // Without a closing quote this is no run, and no later mark can close either.
    if (close < 0) break;
    const mark = quote - 1;
    if (nameStart < 0 && mark >= from) {
      if (comma < from) comma = text.indexOf(',', from);
      if (comma >= 0 && comma < mark) nameStart = comma + 1;
      else from = close + 1;
    }
    if (seen !== ALL_SEEN) {
      let last = text.charCodeAt(mark - 1);
      if (last >= 65 && last <= 90) last |= 0x20;
      const candidates = last < 128 ? BY_LAST_CHAR[last] : NONE;
      for (let c = 0; c < candidates.length; c++) {
        const i = candidates[c];
        const bit = 1 << i;
        if ((seen & bit) === 0 && matchesAt(text, mark - ATTRIBUTES[i].length, ATTRIBUTES[i])) {
          seen |= bit;
          const value = text.slice(quote + 1, close);
          switch (i) {
            case 0: id = value; break;
            case 1: tvgName = value; break;
            case 2: logo = value; break;
            case 3: url = value; break;
            case 4: rec = value; break;
            case 5: group = value; break;
            case 6: userAgent = value; break;
            case 7: catchup = value; break;
            case 8: catchupDays = value; break;
            case 9: catchupSource = value; break;
            case 10: timeshift = value; break;
            default: radio = value;
          }
        }
      }
    } else if (nameStart >= 0) {
      break;
    }
    // The closing quote opens the next mark when an "=" stands right before it.
    quote = text.charCodeAt(close - 1) === EQUALS && close - 1 > quote ? close : text.indexOf('"', close + 1);
  }
  let name: string;
  if (nameStart < 0) {
    // Every closed run lies before `from`, so the name after the next comma holds none.
    if (comma < from) comma = text.indexOf(',', from);
    name = comma < 0 ? '' : text.slice(comma + 1);
  } else {
    name = text.slice(nameStart);
    if (name.includes('="')) name = name.replace(QUOTE_RUN, '');
  }
  return {
    name,
    tvg: { id, name: tvgName, logo, url, rec },
    group: { title: group },
    http: { referrer: '', 'user-agent': userAgent },
    url: undefined,
    raw,
    line: index + 1,
    catchup: { type: catchup, days: catchupDays, source: catchupSource },
    timeshift,
    radio,
  };
}

const HASH = 0x23;

/** Whether a character code is one that trim() removes, checked for the common ASCII case first. */
function isTrimmable(code: number): boolean {
  return code <= 0x20 || (code >= 0x7f && /\s/.test(String.fromCharCode(code)));
}

/** `raw.trim()`, without building a new string when there is nothing to trim. */
function trimmed(raw: string): string {
  if (raw.length === 0) return raw;
  return isTrimmable(raw.charCodeAt(0)) || isTrimmable(raw.charCodeAt(raw.length - 1)) ? raw.trim() : raw;
}

function parse(content: string): ParsedPlaylist {
  const lines = content.split('\n');
  if (!lines[0].startsWith('#EXTM3U')) throw new Error(INVALID_PLAYLIST_MESSAGE);
  const header = parseHeader(lines[0]);
  const items: ParsedChannel[] = [];
  let pending: ParsedChannel | null = null;

  for (let index = 1; index < lines.length; index++) {
    const raw = lines[index];
    const text = trimmed(raw);
    // Only lines starting with "#" can be one of the three tags.
    if (text.charCodeAt(0) === HASH) {
      if (text.startsWith('#EXTINF:')) {
        pending = parseLine(text, raw, index);
        continue;
      }
      if (pending === null) continue;
      if (text.startsWith('#EXTVLCOPT:')) {
        const referrer = getOption(text, 'http-referrer');
        if (referrer) pending.http.referrer = referrer;
        const userAgent = getOption(text, 'http-user-agent');
        if (userAgent) pending.http['user-agent'] = userAgent;
        pending.raw += CRLF + raw;
        continue;
      }
      if (text.startsWith('#EXTGRP:')) {
        const group = getValue(text);
        if (group) pending.group.title = group;
        pending.raw += CRLF + raw;
        continue;
      }
    }
    if (pending === null) continue;
    pending.raw += CRLF + raw;
    const candidate = getURL(text);
    if (candidate !== '' && isValidAddress(candidate)) {
      pending.url = candidate;
      // Both parameters need an "=", which most address lines lack.
      if (text.includes('=')) {
        const userAgent = getParameter(text, 'user-agent');
        if (userAgent) pending.http['user-agent'] = userAgent;
        const referrer = getParameter(text, 'referer');
        if (referrer) pending.http.referrer = referrer;
      }
      items.push(pending);
      pending = null;
    }
  }
  if (pending !== null) {
    // An entry whose address never came has no `url` at all.
    delete pending.url;
    items.push(pending);
  }
  return { header, items };
}

/** The M3U reader. `parse` throws "Playlist is not valid" when the first line is no M3U header. */
export const Parser = { parse };
