// The app's service worker: Angular's, kept off the page that installed it and routed past for what
// it never caches.
//
// On a loopback origin Angular's worker answers no request before it has fetched and checked every
// app file, one after another, and it takes over the open page as soon as it is active: that page's
// next requests (the files of the screen it opens, the backend's answers) waited for the whole
// install, which on a busy machine outlasts the login's time for an account check. So a page loaded
// without the worker goes on without it; the next load of the page gets it.
//
// Other origins' requests (posters, streams) go straight to the network. The Angular worker caches
// only this origin's files and passes every other request on unchanged, but it still sees each one
// first: a category's thousands of posters then queue behind its fetch handler and start over
// seconds instead of at once.
//
// The backend's requests ("/api/...") never pass the worker either: its fetch handler would hold
// them while the worker is not ready (a page loaded again during the install), and the backend's
// answers are never cached anyway.
const API_PATH = '/api/';

self.addEventListener('install', (event) => {
  if (typeof event.addRoutes !== 'function' || typeof URLPattern !== 'function') return;
  let ownOrigin;
  let api;
  try {
    const origin = { protocol: patternText(location.protocol.slice(0, -1)), hostname: patternText(location.hostname), port: patternText(location.port) };
    ownOrigin = new URLPattern(origin);
    api = new URLPattern({ ...origin, pathname: `${patternText(API_PATH)}*` });
  } catch {
    // A host name the pattern syntax cannot hold: every request keeps going through the fetch handlers.
    return;
  }
  const routes = [
    { condition: { not: { urlPattern: ownOrigin } }, source: 'network' },
    { condition: { urlPattern: api }, source: 'network' },
  ];
  // Should the browser refuse the rules, the fetch handlers go on seeing every request, as before.
  event.waitUntil(event.addRoutes(routes).catch(() => {}));
});

// Where the routes are missing, the backend's requests still reach this handler, registered before
// Angular's: leaving them unanswered and unseen by Angular's sends them to the network at once.
self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (url.origin === location.origin && url.pathname.startsWith(API_PATH)) event.stopImmediatePropagation();
});

// Angular's worker claims every open page when it activates; a page already controlled by an older
// worker passes to the new one without it.
self.clients.claim = () => Promise.resolve();

importScripts('./ngsw-worker.js');

/** A literal text as a URL-pattern component: its pattern characters escaped. */
function patternText(text) {
  return text.replace(/[\\:*?+(){}]/g, '\\$&');
}
