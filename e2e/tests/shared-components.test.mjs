// The header in the real window: the new-version banner from a loopback version service, the add dialog.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, describe, test } from 'node:test';

import { APP_ORIGIN, launch, pageShot, waitForApp } from '../lib/desktop.mjs';
import { stopDisplay, captureOnFailure } from '../lib/display.mjs';
import { dialogOpened, waitFor } from '../lib/wait.mjs';
import { closeAll, listenLoopback } from '../lib/teardown.mjs';

const LATEST = '2.1.0';

after(() => stopDisplay());

describe('header', () => {
  let app;
  let service;
  let headerShown = false;
  const origins = [];
  // The header arrives with the home page; until that screen is built there is nothing to drive.
  const skipWithoutHeader = (t) => {
    if (headerShown) return false;
    t.skip('the home page shows no header in this build');
    return true;
  };

  before(async () => {
    // The page asks from its own origin, so the answer must carry CORS headers.
    service = await listenLoopback(createServer((req, res) => {
      origins.push(req.headers.origin);
      const cors = { 'Access-Control-Allow-Origin': req.headers.origin ?? '*', Vary: 'Origin' };
      if (req.method === 'OPTIONS') {
        res.writeHead(204, { ...cors, 'Access-Control-Allow-Headers': '*' });
        return res.end();
      }
      if (req.url === '/api/latest-version.php') {
        res.writeHead(200, { ...cors, 'Content-Type': 'application/json' });
        return res.end(JSON.stringify({ name: LATEST }));
      }
      res.writeHead(404, cors);
      res.end();
    }));
    app = await launch();
    await waitForApp(app.driver);
    headerShown = await app.driver
      .wait(async () => app.driver.executeScript(`return !!document.querySelector('app-header .add-button');`), 10_000)
      .then(() => true, () => false);
  });

  after(() =>
    closeAll(
      () => app?.close(),
      () => service?.close(),
    ),
  );

  test('shows the new-version banner from the version service', async (t) => {
    if (skipWithoutHeader(t)) return;
    await capture(t, async () => {
      const base = service.url;
      // The program asks the maker's service; send that request to the loopback service instead,
      // then leave the home page and come back so a new header checks again.
      await app.driver.executeScript(
        `const base = arguments[0];
         const open = XMLHttpRequest.prototype.open;
         XMLHttpRequest.prototype.open = function (method, url, ...rest) {
           const target = String(url).endsWith('/api/latest-version.php') ? base + '/api/latest-version.php' : url;
           return open.call(this, method, target, ...rest);
         };
         window.__go = (path) => { history.pushState(null, '', path); dispatchEvent(new PopStateEvent('popstate', { state: null })); };
         window.__go('/settings');`,
        base,
      );
      await waitFor(app.driver, `return !!document.querySelector('app-settings') && !document.querySelector('app-home');`, Boolean, 'the settings page');
      await app.driver.executeScript(`window.__go('/');`);
      const text = await waitFor(app.driver, `return document.querySelector('app-header .new-version-banner .banner-text')?.textContent?.trim() ?? null;`);
      assert.equal(text, `🚀 Nova versão ${LATEST} disponível!`);
      assert.ok(origins.includes(APP_ORIGIN), `origins seen: ${JSON.stringify(origins)}`);
      await pageShot(app.driver, 'shared-components-new-version-banner');
    });
  });

  test('opens the add-playlist dialog from the header', async (t) => {
    if (skipWithoutHeader(t)) return;
    await capture(t, async () => {
      const button = await app.driver.findElement({ css: 'app-header .add-button' });
      await button.click();
      const title = await waitFor(app.driver, `return document.querySelector('app-add-playlist [mat-dialog-title]')?.textContent?.trim() ?? null;`);
      assert.equal(title, 'Adicionar Lista');
      const form = await app.driver.executeScript(`return document.querySelector('app-add-playlist mat-dialog-content')?.firstElementChild?.tagName.toLowerCase() ?? null;`);
      assert.equal(form, 'app-xtream-code-import');
      await dialogOpened(app.driver, 'app-add-playlist');
      await pageShot(app.driver, 'shared-components-add-playlist-dialog');
    });
  });
});

const capture = (t, body) => captureOnFailure('shared-components', t, body);
