// The maker's server list on loopback, and the page patch that sends the login's list request there.
import { createServer } from 'node:http';

import { listenLoopback } from './teardown.mjs';

/**
 * Serves `entries` at /api/servers with CORS for the page's origin.
 * @returns {Promise<{url: string, requests: () => number, close: () => Promise<void>}>}
 */
export async function startServerList(entries) {
  let requests = 0;
  const server = createServer((req, res) => {
    const cors = { 'Access-Control-Allow-Origin': req.headers.origin ?? '*', Vary: 'Origin' };
    if (req.method === 'OPTIONS') {
      res.writeHead(204, { ...cors, 'Access-Control-Allow-Headers': '*' });
      return res.end();
    }
    if (req.url === '/api/servers') {
      requests++;
      res.writeHead(200, { ...cors, 'Content-Type': 'application/json' });
      return res.end(JSON.stringify(entries));
    }
    res.writeHead(404, cors);
    res.end();
  });
  const { url, close } = await listenLoopback(server);
  return { url, requests: () => requests, close };
}

/** Page script: sends the page's request for the server list (XHR or fetch) to `base` instead. */
function redirectServerList(base) {
  const open = XMLHttpRequest.prototype.open;
  XMLHttpRequest.prototype.open = function (method, url, ...rest) {
    const target = String(url).endsWith('/api/servers') ? base + '/api/servers' : url;
    return open.call(this, method, target, ...rest);
  };
  const fetch0 = window.fetch;
  window.fetch = (input, init) => (String(input).endsWith('/api/servers') ? fetch0(base + '/api/servers', init) : fetch0(input, init));
}

/** Points the page's request for the server list at `base` (WebDriver: the page open now). */
export function pointServerListAt(driver, base) {
  return driver.executeScript(`(${redirectServerList})(arguments[0]);`, base);
}

/** Points the request for the server list at `base` in every page `page` loads from now on (playwright). */
export function pointPageServerListAt(page, base) {
  return page.addInitScript(redirectServerList, base);
}
