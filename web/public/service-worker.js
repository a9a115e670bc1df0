// The app's service worker: Angular's, plus a route that sends other origins' requests straight to
// the network. The Angular worker caches only this origin's files and passes every other request on
// unchanged, but it still sees each one first: a category's thousands of posters then queue behind
// its fetch handler and start over seconds instead of at once. Browsers without static routes keep
// the plain Angular worker.
self.addEventListener('install', (event) => {
  if (typeof event.addRoutes !== 'function' || typeof URLPattern !== 'function') return;
  let ownOrigin;
  try {
    ownOrigin = new URLPattern({ protocol: patternText(location.protocol.slice(0, -1)), hostname: patternText(location.hostname), port: patternText(location.port) });
  } catch {
    // A host name the pattern syntax cannot hold: every request keeps going through the fetch handler.
    return;
  }
  // Should the browser refuse the rule, the fetch handler goes on seeing every request, as before.
  event.waitUntil(event.addRoutes({ condition: { not: { urlPattern: ownOrigin } }, source: 'network' }).catch(() => {}));
});

importScripts('./ngsw-worker.js');

/** A literal text as a URL-pattern component: its pattern characters escaped. */
function patternText(text) {
  return text.replace(/[\\:*?+(){}]/g, '\\$&');
}
