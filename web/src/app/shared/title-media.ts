// Provider pictures and trailers of a title page, turned into values the page can bind safely.

import { TRAILER_EMBED_BASE } from '../../environments/environment';

const TRAILER_ID = /^[A-Za-z0-9_-]{1,32}$/;

/** The embed address of a trailer id, or null when the id is not one the video site issues. */
export function trailerEmbedUrl(id: unknown): string | null {
  return typeof id === 'string' && TRAILER_ID.test(id) ? `${TRAILER_EMBED_BASE}${id}` : null;
}

/** Whether `url` is exactly an embed address of a valid trailer id. */
export function isTrailerEmbedUrl(url: unknown): url is string {
  return typeof url === 'string' && url.startsWith(TRAILER_EMBED_BASE) && TRAILER_ID.test(url.slice(TRAILER_EMBED_BASE.length));
}

/** The first address of a backdrop list (a lone text counts as a list of one), or null. */
export function firstBackdrop(backdrop: unknown): string | null {
  const first = Array.isArray(backdrop) ? backdrop[0] : backdrop;
  return typeof first === 'string' && first !== '' ? first : null;
}

/** The background of a title's backdrop list, optionally under `overlay` (a CSS image such as a gradient); null without one. */
export function backdropImage(backdrop: unknown, overlay?: string): string | null {
  const address = firstBackdrop(backdrop);
  if (!address) return null;
  return overlay ? `${overlay}, ${cssUrl(address)}` : cssUrl(address);
}

/** A CSS `url()` of a provider address, quoted so no character of it ends the value. */
export function cssUrl(address: string): string {
  return `url("${address.replace(/[\\"\n\r\f]/g, (c) => `\\${c.charCodeAt(0).toString(16)} `)}")`;
}

/** Whether a provider value counts as given: not absent, not an empty text, not the number 0. */
export function hasValue(value: unknown): boolean {
  return value !== undefined && value !== null && value !== '' && value !== 0;
}

/**
 * A film's rating as its page shows it: `rating_imdb`, else the `rating` many servers send alone.
 * Servers send "0" (or "0.0") for a film nobody rated, so a rating of 0 is none, as an empty one is.
 */
export function filmRating(info: { rating_imdb?: unknown; rating?: unknown } | null | undefined): string | null {
  return [info?.rating_imdb, info?.rating].map(ratingText).find((text) => text !== null) ?? null;
}

function ratingText(value: unknown): string | null {
  if ((typeof value !== 'string' && typeof value !== 'number') || String(value).trim() === '') return null;
  return Number(value) === 0 ? null : String(value);
}

/** Whether a provider value is a record (a details answer's `info`); lists and nulls are not. */
export function isRecord(value: unknown): value is Record<string, any> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
