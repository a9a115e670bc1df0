// The browser edition: the built UI served from loopback and opened in chromium.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchBrowser, watchPageProblems } from '../lib/browser.mjs';
import { WEB_DIST } from '../lib/paths.mjs';
import { startStaticServer } from '../lib/static-server.mjs';
import { closeAll } from '../lib/teardown.mjs';

describe('browser edition', () => {
  let server;
  let browser;

  before(async () => {
    assert.ok(existsSync(path.join(WEB_DIST, 'index.html')), `no UI build in ${WEB_DIST}: run \`npm run build\` in web/`);
    server = await startStaticServer(WEB_DIST);
    browser = await launchBrowser();
    // The maker's online service is not reachable from here; answer the header's version check.
    await browser.context.route(/\/api\/latest-version\.php$/, (route) => route.fulfill({ json: { name: '2.0.0' } }));
  });

  after(() =>
    closeAll(
      () => browser?.close(),
      () => server?.close(),
    ),
  );

  for (const route of ['/', '/some/deep/route']) {
    test(`renders the root page at ${route} without console errors`, async () => {
      const page = await browser.context.newPage();
      const { problems } = watchPageProblems(page);
      try {
        await page.goto(server.url + route, { waitUntil: 'load' });
        const title = page.locator('#app-title');
        await title.waitFor({ timeout: 15_000 });
        assert.equal((await title.textContent())?.trim(), 'Corvane Player');
        // Give late errors (fonts, lazy chunks) a moment to surface.
        await page.waitForLoadState('networkidle');
        assert.deepEqual(problems, []);
      } finally {
        await page.close();
      }
    });
  }
});
