// The browser edition in chromium: it starts with the browser bridge against a fake backend on loopback.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchBrowser, watchPageProblems } from '../lib/browser.mjs';
import { startEdition } from '../lib/edition-server.mjs';
import { storePlaylistsInPage } from '../lib/page-storage.mjs';
import { WEB_DIST } from '../lib/paths.mjs';
import { settingsInPage } from '../lib/page-storage.mjs';
import { closeAll } from '../lib/teardown.mjs';

describe('browser edition against a fake backend', () => {
  let edition;
  let browser;

  before(async () => {
    assert.ok(existsSync(path.join(WEB_DIST, 'index.html')), `no UI build in ${WEB_DIST}: run \`npm run build\` in web/`);
    edition = await startEdition();
    browser = await launchBrowser();
    // The maker's online service is not reachable from here; answer its version check.
    await browser.context.route(/\/api\/latest-version\.php$/, (route) => route.fulfill({ json: { name: '2.0.0' } }));
  });

  after(() =>
    closeAll(
      () => browser?.close(),
      () => edition?.close(),
    ),
  );

  test('starts on the home page in Portuguese with the dark theme, and stores its first settings', async () => {
    const page = await browser.context.newPage();
    const { problems } = watchPageProblems(page);
    try {
      await page.goto(`${edition.url}/`, { waitUntil: 'load' });
      await page.locator('app-home').waitFor({ timeout: 15_000 });
      await page.waitForFunction(() => document.body.classList.contains('dark-theme'), null, { timeout: 15_000 });
      await page.waitForFunction(() => document.body.textContent.includes('Por favor, selecione uma lista de reprodução'), null, { timeout: 15_000 });
      const stored = await page.evaluate(settingsInPage);
      assert.deepEqual(stored, { theme: 'DARK_THEME' });
      assert.equal(await page.evaluate(() => window.__CORVANE_DESKTOP__), undefined);
      // The browser edition registers its service worker once the app is stable.
      await page.waitForFunction(() => navigator.serviceWorker.getRegistrations().then((list) => list.length === 1), null, { timeout: 40_000 });
      await page.waitForLoadState('networkidle');
      assert.deepEqual(problems, []);
    } finally {
      await page.close();
    }
  });

  test('checks a stored account through the backend, and unknown addresses end on the home page', async () => {
    const page = await browser.context.newPage();
    try {
      await page.goto(`${edition.url}/nothing-here`, { waitUntil: 'load' });
      await page.locator('app-home').waitFor({ timeout: 15_000 });
      assert.equal(new URL(page.url()).pathname, '/');

      // The start-up load has created the playlist database; put an account into it and start again.
      await storePlaylistsInPage(page, [{ _id: 'acc-1', title: 'Fake account', serverUrl: 'http://127.0.0.1:9', username: 'u', password: 'p', importDate: new Date().toISOString() }]);
      await page.reload({ waitUntil: 'load' });
      await page.getByText('Fake account').first().waitFor({ timeout: 15_000 });
      const deadline = Date.now() + 15_000;
      const wanted = '/api/xtream?url=http%3A%2F%2F127.0.0.1%3A9&password=p&username=u&action=get_account_info';
      while (!edition.requests.includes(wanted) && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 100));
      assert.ok(edition.requests.includes(wanted), `backend saw: ${edition.requests.join(', ')}`);
    } finally {
      await page.close();
    }
  });
});
