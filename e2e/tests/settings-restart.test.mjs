// Language and theme of the stored settings record are applied at the next start of the real window.
import assert from 'node:assert/strict';
import { after, test } from 'node:test';

import { launch, makeProfile, removeDir, waitForApp } from '../lib/desktop.mjs';
import { stopDisplay } from '../lib/display.mjs';
import { withKeyValueStore } from '../lib/page-storage.mjs';

after(() => stopDisplay());

const EN_SUBTITLE = 'Please select a playlist from the list or add a new playlist';
const PT_SUBTITLE = 'Por favor, selecione uma lista de reprodução da lista ou adicione uma nova lista de reprodução';

const bodyState = (driver) =>
  driver.executeScript(
    'return { dark: document.body.classList.contains("dark-theme"), background: getComputedStyle(document.body).backgroundColor, text: document.body.textContent }',
  );

test('a stored language and theme are applied after a restart', async () => {
  const profileDir = makeProfile();
  try {
    let app = await launch(profileDir);
    try {
      await waitForApp(app.driver);
      // First start: the dark theme is applied and stored, texts are Portuguese.
      await app.driver.wait(async () => {
        const stored = await withKeyValueStore(app.driver, '(store) => store.get("settings")');
        return stored.value?.theme === 'DARK_THEME';
      }, 15_000, 'start-up never stored the dark theme');
      await app.driver.wait(async () => (await bodyState(app.driver)).text.includes(PT_SUBTITLE), 15_000, 'no Portuguese text on first start');
      const first = await bodyState(app.driver);
      assert.equal(first.dark, true);
      assert.equal(first.background, 'rgb(19, 19, 22)');

      const written = await withKeyValueStore(
        app.driver,
        '(store, record) => store.put(record, "settings")',
        { language: 'en', theme: 'LIGHT_THEME' },
      );
      assert.equal(written.error, undefined);
    } finally {
      const closed = await app.close();
      assert.equal(closed.exitStatus, 0, closed.output);
    }

    app = await launch(profileDir);
    try {
      await waitForApp(app.driver);
      await app.driver.wait(async () => (await bodyState(app.driver)).text.includes(EN_SUBTITLE), 15_000, 'the stored language was not applied');
      const state = await bodyState(app.driver);
      assert.equal(state.dark, false, 'the stored light theme was not applied');
      assert.equal(state.background, 'rgb(252, 248, 253)');
      assert.equal(state.text.includes(PT_SUBTITLE), false);
      const stored = await withKeyValueStore(app.driver, '(store) => store.get("version")');
      assert.equal(stored.value, '2.0.0');
      const workers = await app.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        if (!navigator.serviceWorker) return done(0);
        navigator.serviceWorker.getRegistrations().then((list) => done(list.length), () => done(0));`);
      assert.equal(workers, 0, 'no service worker inside the desktop host');
    } finally {
      await app.close();
    }
  } finally {
    removeDir(profileDir);
  }
});
