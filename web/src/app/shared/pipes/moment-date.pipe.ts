// Reads a date text with one pattern and prints it with another, in local time.
import { Pipe, PipeTransform } from '@angular/core';
import { format } from 'date-fns';

export const INVALID_DATE = 'Invalid date';
export const DEFAULT_OUTPUT_PATTERN = 'MMMM Do, dddd';

@Pipe({ name: 'momentDate' })
export class MomentDatePipe implements PipeTransform {
  transform(value: unknown, formatToParse: string, formatToReturn: string = DEFAULT_OUTPUT_PATTERN): string {
    const date = value instanceof Date ? value : typeof value === 'string' ? readLenient(value, formatToParse) : null;
    if (!date || Number.isNaN(date.getTime())) return INVALID_DATE;
    return format(date, toDateFnsPattern(formatToReturn));
  }
}

/** Reading tokens, longest first so "MMMM" never reads as "MM". */
const READ_TOKENS: ReadonlyArray<[string, RegExp]> = [
  ['YYYY', /\d{1,4}/],
  ['MM', /\d\d?/],
  ['DD', /\d\d?/],
  ['HH', /\d\d?/],
  ['mm', /\d\d?/],
  ['ZZ', /Z|[+-]\d\d(?::?\d\d)?/i],
];

interface Parts {
  year?: number;
  month?: number;
  day?: number;
  hour?: number;
  minute?: number;
  offsetMinutes?: number;
}

/**
 * Lenient reading: each token takes the first run of the rest that fits it and skips what
 * lies before; a literal that is not found is passed over. Null when no token is found.
 */
export function readLenient(value: string, pattern: string): Date | null {
  const parts: Parts = {};
  let rest = value;
  let found = false;
  for (let i = 0; i < pattern.length; ) {
    const token = READ_TOKENS.find(([name]) => pattern.startsWith(name, i));
    if (!token) {
      const at = rest.indexOf(pattern[i]);
      if (at >= 0) rest = rest.slice(at + 1);
      i += 1;
      continue;
    }
    const [name, regex] = token;
    i += name.length;
    const match = regex.exec(rest);
    if (!match) continue;
    rest = rest.slice(match.index + match[0].length);
    found = true;
    store(parts, name, match[0]);
  }
  return found ? buildDate(parts) : null;
}

function store(parts: Parts, token: string, text: string): void {
  switch (token) {
    case 'YYYY':
      parts.year = Number(text);
      break;
    case 'MM':
      parts.month = Number(text);
      break;
    case 'DD':
      parts.day = Number(text);
      break;
    case 'HH':
      parts.hour = Number(text);
      break;
    case 'mm':
      parts.minute = Number(text);
      break;
    case 'ZZ':
      parts.offsetMinutes = offsetOf(text);
      break;
  }
}

function offsetOf(text: string): number {
  if (text.toUpperCase() === 'Z') return 0;
  const digits = text.slice(1).replace(':', '');
  const minutes = Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2) || '0');
  return text.startsWith('-') ? -minutes : minutes;
}

/** Missing fields take the current year, January, the 1st and midnight; overflow is invalid. */
function buildDate(parts: Parts): Date | null {
  const year = parts.year ?? new Date().getFullYear();
  const month = parts.month ?? 1;
  const day = parts.day ?? 1;
  const hour = parts.hour ?? 0;
  const minute = parts.minute ?? 0;
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59) return null;
  if (parts.offsetMinutes !== undefined) {
    const utc = Date.UTC(year, month - 1, day, hour, minute) - parts.offsetMinutes * 60_000;
    const date = new Date(utc);
    if (year < 100) date.setUTCFullYear(year);
    return date;
  }
  const date = new Date(year, month - 1, day, hour, minute);
  // The Date constructor maps years 0–99 to 1900–1999.
  if (year < 100) date.setFullYear(year);
  return date;
}

function daysInMonth(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

/** Printing tokens of our patterns and their date-fns forms. */
const PRINT_TOKENS: ReadonlyArray<[string, string]> = [
  ['YYYY', 'yyyy'],
  ['MMMM', 'MMMM'],
  ['dddd', 'EEEE'],
  ['Do', 'do'],
  ['MM', 'MM'],
  ['DD', 'dd'],
  ['HH', 'HH'],
  ['mm', 'mm'],
  ['ZZ', 'xx'],
];

/** Converts a pattern to date-fns syntax; other letters and bracketed text print as they are. */
export function toDateFnsPattern(pattern: string): string {
  let out = '';
  for (let i = 0; i < pattern.length; ) {
    if (pattern[i] === '[') {
      const end = pattern.indexOf(']', i);
      if (end > i) {
        out += quote(pattern.slice(i + 1, end));
        i = end + 1;
        continue;
      }
    }
    const token = PRINT_TOKENS.find(([name]) => pattern.startsWith(name, i));
    if (token) {
      out += token[1];
      i += token[0].length;
    } else {
      out += /[A-Za-z']/.test(pattern[i]) ? quote(pattern[i]) : pattern[i];
      i += 1;
    }
  }
  return out;
}

function quote(text: string): string {
  return text ? `'${text.replace(/'/g, "''")}'` : '';
}
