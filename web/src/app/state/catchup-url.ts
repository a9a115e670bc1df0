// Joins a catch-up query to a stream address.

/**
 * `url` with the catch-up query `epgParams` ("?utc=…&lutc=…") appended: after "&" when the address
 * already has a query, after "?" otherwise. An empty query leaves the address as it is.
 */
export function withCatchupQuery(url: string, epgParams?: string | null): string {
  const query = (epgParams ?? '').replace(/^[?&]/, '');
  if (!query) return url;
  return `${url}${url.includes('?') ? '&' : '?'}${query}`;
}
