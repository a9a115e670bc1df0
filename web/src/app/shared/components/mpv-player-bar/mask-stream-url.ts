// Stream addresses as the screen may show them: without the account's credentials.

const MASK = '***';
/** Path segments after which an Xtream Codes address carries user name and password. */
const CREDENTIAL_MARKERS = ['live', 'movie', 'series'];
const CREDENTIAL_PARAMS = ['username', 'password'];

/**
 * Drops the user info before the host, masks the two segments after the first "/live/",
 * "/movie/" or "/series/", and masks the values of `username` and `password` in the query.
 * Everything else stays as written.
 */
export function maskStreamUrl(address: string): string {
  const match = /^([a-z][a-z0-9+.-]*:\/\/)([^/?#]*)(.*)$/is.exec(address);
  const prefix = match ? match[1] + match[2].slice(match[2].lastIndexOf('@') + 1) : '';
  const rest = match ? match[3] : address;
  const [, path, query = '', fragment = ''] = /^([^?#]*)(\?[^#]*)?(#.*)?$/s.exec(rest) ?? [rest, rest];
  return prefix + maskPath(path) + maskQuery(query) + fragment;
}

function maskPath(path: string): string {
  const segments = path.split('/');
  const marker = segments.findIndex((segment, index) => index > 0 && CREDENTIAL_MARKERS.includes(segment.toLowerCase()));
  if (marker < 0) return path;
  for (let index = marker + 1; index <= marker + 2 && index < segments.length; index++) segments[index] = MASK;
  return segments.join('/');
}

function maskQuery(query: string): string {
  if (!query) return query;
  const pairs = query
    .slice(1)
    .split('&')
    .map((pair) => {
      const equals = pair.indexOf('=');
      const name = equals < 0 ? pair : pair.slice(0, equals);
      if (equals < 0 || !CREDENTIAL_PARAMS.includes(decodeName(name).toLowerCase())) return pair;
      return `${name}=${MASK}`;
    });
  return `?${pairs.join('&')}`;
}

function decodeName(name: string): string {
  try {
    return decodeURIComponent(name.replace(/\+/g, ' '));
  } catch {
    return name;
  }
}
