// Prints URL-pattern cases answered by urlpattern-polyfill, as JSON lines:
// {"mode": "raw"|"scope", "pattern", "url", "expected": true|false|"error"}.
// "raw" is the standard constructor; "scope" widens an empty search or hash
// and an empty or "/" pathname to "*", as the host's HTTP scope does.
import 'urlpattern-polyfill';

const COUNT = Number(process.argv[2] ?? 600);

// A small seeded generator, so every run gives the same cases.
let seed = 20261215;
function random() {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed / 2147483648;
}
const pick = (list) => list[Math.floor(random() * list.length)];

const protocols = ['http', 'https', '*', '*', 'http{s}?', 'http{s}?', 'ftp', 'file', '(https?)', 'HTTP'];
const hosts = ['**', '**', '*', '*.example.com', 'example.com', '*.example.com', 'api.:tld', '{www.}?example.com', 'EXAMPLE.com', '127.0.0.1', ':sub.example.net', '*.*'];
const ports = ['', '', '', '', ':**', ':*', ':8080', ':80', ':(\\d+)', ':443'];
const paths = ['', '', '/*', '/**', '/', '/*', '/api/*', '/:id', '/files/:name.m3u', '/a/:b?', '/x/*?', '/**', '/player_api.php', '/a/:rest*', '/(.*)'];
const searches = ['', '', '', '', '?*', '?a=1', '?a=:v', '?*&b=2'];
const hashes = ['', '', '', '#*', '#top'];
const broken = ['http://(', 'https://{a', 'http://a:99999', 'http://:', 'ht tp://a', 'http://a/(b', 'http://a/:x/:x', 'http://a/((?!x)'];
const scopeEntries = ['http://**', 'https://**', 'http://**:**', 'https://*:**', 'file://**', 'file:///**', 'https://example.com', 'http://*.example.com/api/*'];

const schemes = ['http', 'https', 'http', 'https', 'https', 'HTTP', 'ftp', 'file', 'ws'];
const urlHosts = ['example.com', 'example.com', 'www.example.com', 'www.example.com', 'api.example.net', 'EXAMPLE.COM', '127.0.0.1', 'a.b.example.com', 'sub.example.net'];
const urlPorts = ['', '', '', '', ':80', ':443', ':8080', ':0080', ':25461', ':21'];
const urlPaths = ['', '/', '/api/list', '/files/show.m3u', '/a/b/c', '/a/./b/../c', '/%7Euser', '/x y', '/player_api.php', '/a/', '/a'];
const urlSearches = ['', '?a=1', '?a=1&b=2', '?', '?q=x y'];
const urlHashes = ['', '#top', '#', '#a b'];

function randomUrl() {
  const scheme = pick(schemes);
  if (scheme === 'file') return `file://${pick(['', 'host'])}${pick(['/etc/hosts', '/a/b.m3u', '/'])}`;
  return `${scheme}://${pick(urlHosts)}${pick(urlPorts)}${pick(urlPaths)}${pick(urlSearches)}${pick(urlHashes)}`;
}

function randomPattern() {
  if (random() < 0.05) return pick(broken);
  return `${pick(protocols)}://${pick(hosts)}${pick(ports)}${pick(paths)}${pick(searches)}${pick(hashes)}`;
}

// A pattern built from an address, with some parts made wild, so that many
// cases match.
function patternNear(address) {
  const u = new URL(address);
  const protocol = pick([u.protocol.slice(0, -1), '*', 'http{s}?', u.protocol.slice(0, -1).toUpperCase()]);
  const labels = u.hostname.split('.');
  // Parts of a dotted-quad address are not host names: the polyfill reads
  // them with its own quirks, which a scope entry never meets.
  const ip = /^[\d.]+$/.test(u.hostname);
  const hostname = ip
    ? pick([u.hostname, '**'])
    : pick([u.hostname, '**', `*.${labels.slice(1).join('.')}`, `:first.${labels.slice(1).join('.')}`, u.hostname.toUpperCase()]);
  const port = u.port ? pick([`:${u.port}`, ':*', ':(\\d+)', '']) : pick(['', ':*', ':80']);
  const segments = u.pathname.split('/');
  const pathname = pick([u.pathname, `${segments.slice(0, -1).join('/')}/*`, `${segments.slice(0, -1).join('/')}/:last`, '/*', '/:a/*', '/**']);
  const search = u.search ? pick([u.search, '?*', '']) : pick(['', '?*']);
  const hash = u.hash ? pick([u.hash, '#*', '']) : pick(['', '#*']);
  return `${protocol}://${hostname}${port}${pathname}${search}${hash}`;
}

function widened(text) {
  const p = new URLPattern(text);
  const init = {};
  for (const key of ['protocol', 'username', 'password', 'hostname', 'port', 'pathname', 'search', 'hash']) init[key] = p[key];
  if (init.search === '') init.search = '*';
  if (init.hash === '') init.hash = '*';
  if (init.pathname === '' || init.pathname === '/') init.pathname = '*';
  return new URLPattern(init);
}

function answer(make, url) {
  let pattern;
  try {
    pattern = make();
  } catch {
    return 'error';
  }
  return pattern.test(url);
}

const cases = [];
for (let i = 0; i < COUNT; i++) {
  const scope = i % 4 === 3;
  let url = randomUrl();
  let pattern;
  if (scope) pattern = pick(scopeEntries);
  else if ((i % 4 === 1 || i % 4 === 2) && !url.startsWith('file')) {
    pattern = patternNear(url);
    if (random() < 0.3) url = randomUrl();
  } else pattern = randomPattern();
  const expected = answer(() => (scope ? widened(pattern) : new URLPattern(pattern)), url);
  cases.push({ mode: scope ? 'scope' : 'raw', pattern, url, expected });
}
for (const c of cases) console.log(JSON.stringify(c));
