// Time texts of the programme guide: the host's RFC 3339 times, the range query's digits, local days.

const RFC3339 = /^(\d{4})-(\d\d)-(\d\d)[Tt](\d\d):(\d\d):(\d\d)(?:\.(\d+))?(?:([Zz])|([+-])(\d\d):(\d\d))$/;

/**
 * The instant of an RFC 3339 text as a 24-character ISO UTC text with milliseconds
 * ("…:00Z" → "…:00.000Z", "…:00.5Z" → "…:00.500Z", offsets moved to UTC); null when unreadable.
 * Read by hand, not by the engine's parser, so every engine gives the same answer.
 */
export function toIsoUtc(text: unknown): string | null {
  if (typeof text !== 'string') return null;
  const match = RFC3339.exec(text);
  if (!match) return null;
  const [, year, month, day, hour, minute, second, fraction = '', , sign, offsetHours, offsetMinutes] = match;
  const [y, mo, d, h, mi, s] = [year, month, day, hour, minute, second].map(Number);
  if (mo < 1 || mo > 12 || d < 1 || d > new Date(Date.UTC(y, mo, 0)).getUTCDate() || h > 23 || mi > 59 || s > 60) return null;
  const offset = sign ? (sign === '-' ? -1 : 1) * (Number(offsetHours) * 60 + Number(offsetMinutes)) : 0;
  const millis = Number(fraction.padEnd(3, '0').slice(0, 3));
  const date = new Date(0);
  date.setUTCFullYear(y, mo - 1, d);
  date.setUTCHours(h, mi, s, millis);
  const iso = new Date(date.getTime() - offset * 60_000).toISOString();
  return iso.length === 24 ? iso : null;
}

const pad = (value: number, width = 2) => String(value).padStart(width, '0');

/** The range query's time form: the UTC digits "yyyyMMddHHmmss" of `date`, then " +0000". */
export function rangeTime(date: Date): string {
  return (
    pad(date.getUTCFullYear(), 4) +
    pad(date.getUTCMonth() + 1) +
    pad(date.getUTCDate()) +
    pad(date.getUTCHours()) +
    pad(date.getUTCMinutes()) +
    pad(date.getUTCSeconds()) +
    ' +0000'
  );
}

/** `date` moved by `days` calendar days in local time (the same wall-clock time). */
export function shiftLocalDays(date: Date, days: number): Date {
  const moved = new Date(date.getTime());
  moved.setDate(moved.getDate() + days);
  return moved;
}

/** The local calendar day of `date` as "YYYY-MM-DD" (or "YYYYMMDD" with an empty separator). */
export function localDay(date: Date, separator = '-'): string {
  return [pad(date.getFullYear(), 4), pad(date.getMonth() + 1), pad(date.getDate())].join(separator);
}

/** The local day before or after a "YYYY-MM-DD" / "YYYYMMDD" day text, in the same form. */
export function neighbourDay(day: string, direction: 'prev' | 'next'): string {
  const digits = day.replace(/-/g, '');
  const date = new Date(2000, 0, 1, 12);
  date.setFullYear(Number(digits.slice(0, 4)), Number(digits.slice(4, 6)) - 1, Number(digits.slice(6, 8)));
  return localDay(shiftLocalDays(date, direction === 'prev' ? -1 : 1), day.includes('-') ? '-' : '');
}
