// Times of a provider's short guide, read the same way in every engine.

const LOCAL = /^(\d{4})-(\d\d)-(\d\d)[ T](\d\d):(\d\d)(?::(\d\d))?$/;
const WITH_ZONE = /^\d{4}-\d\d-\d\dT\d\d:\d\d(?::\d\d(?:\.\d+)?)?(?:Z|[+-]\d\d:?\d\d)$/i;

/**
 * Milliseconds of a short-guide time: "YYYY-MM-DD HH:mm:ss" is local time, an ISO text with a
 * zone is its instant; anything else is null.
 */
export function readShortGuideTime(text: unknown): number | null {
  if (typeof text !== 'string') return null;
  const local = LOCAL.exec(text.trim());
  if (local) {
    const [y, mo, d, h, mi, s] = local.slice(1).map((part) => Number(part ?? 0));
    if (mo < 1 || mo > 12 || h > 23 || mi > 59 || s > 59) return null;
    const date = new Date(2000, 0, 1);
    date.setFullYear(y, mo - 1, d);
    date.setHours(h, mi, s, 0);
    return date.getDate() === d ? date.getTime() : null;
  }
  if (!WITH_ZONE.test(text.trim())) return null;
  const time = Date.parse(text.trim().replace(/([+-]\d\d)(\d\d)$/, '$1:$2'));
  return Number.isNaN(time) ? null : time;
}

const UNIX_SECONDS = /^\d{1,12}$/;

/**
 * Milliseconds of a short-guide time: its Unix-second timestamp when it has a readable one (the
 * same instant the channel list shows), else its date-time text.
 */
export function readShortGuideInstant(timestamp: unknown, text: unknown): number | null {
  const seconds = typeof timestamp === 'number' ? String(timestamp) : typeof timestamp === 'string' ? timestamp.trim() : '';
  return UNIX_SECONDS.test(seconds) && Number(seconds) > 0 ? Number(seconds) * 1000 : readShortGuideTime(text);
}
