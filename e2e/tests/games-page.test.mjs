// The games page in the real window: opened from the library, framed in a sandbox, and left by its back button.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launch, waitForApp } from '../lib/desktop.mjs';
import { screenshot, stopDisplay } from '../lib/display.mjs';
import { waitFor } from '../lib/wait.mjs';
import { closeAll } from '../lib/teardown.mjs';

after(() => stopDisplay());

describe('games page', () => {
  let app;

  before(async () => {
    app = await launch();
    await waitForApp(app.driver);
  });

  after(() => closeAll(() => app?.close()));

  test('opens from the library in a sandboxed frame and its back button returns to the library', async (t) => {
    try {
      await waitFor(app.driver, `return !!document.querySelector('.shortcut-games');`, Boolean, 'the games button');
      await app.driver.findElement({ css: '.shortcut-games' }).click();
      await waitFor(app.driver, `return location.pathname;`, (p) => p === '/games', 'the games route');
      const frame = await waitFor(
        app.driver,
        `const f = document.querySelector('app-games-of-the-day iframe');
         return f ? { sandbox: f.getAttribute('sandbox'), src: f.getAttribute('src') } : null;`,
        Boolean,
        'the frame',
      );
      assert.equal(frame.sandbox, 'allow-scripts allow-same-origin allow-popups');
      assert.match(frame.src, /^https:\/\/[^/]+\/$/);
      // Nothing of the application is drawn around the page.
      assert.equal(await app.driver.executeScript(`return document.querySelector('app-header') === null;`), true);
      await app.driver.findElement({ css: 'app-games-of-the-day [data-test=back]' }).click();
      await waitFor(app.driver, `return location.pathname;`, (p) => p === '/', 'back on the library');
      await waitFor(app.driver, `return !!document.querySelector('.shortcut-games');`, Boolean, 'the library again');
    } catch (error) {
      const file = await screenshot(`games-page-${t.name}`).catch(() => null);
      if (file) error.message += `\n(screenshot: ${file})`;
      throw error;
    }
  });
});
