// The settings page of the browser edition in chromium: the guide note instead of guide rows, no
// external players, and a saved record without guide sources.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launchBrowser, watchPageProblems } from '../lib/browser.mjs';
import { E2E_ROOT, WEB_DIST } from '../lib/paths.mjs';
import { settingsInPage } from '../lib/page-storage.mjs';
import { startStaticServer } from '../lib/static-server.mjs';
import { settles } from '../lib/wait.mjs';
import { closeAll } from '../lib/teardown.mjs';

let files;
let browser;

before(async () => {
  assert.ok(existsSync(path.join(WEB_DIST, 'index.html')), `no UI build in ${WEB_DIST}: run \`npm run build\` in web/`);
  files = await startStaticServer(WEB_DIST);
  browser = await launchBrowser();
  // The maker's online service is not reachable from here; answer its version check.
  await browser.context.route(/\/api\/latest-version\.php$/, (route) => route.fulfill({ json: { name: '2.0.0' } }));
});

after(() =>
  closeAll(
    () => browser?.close(),
    () => files?.close(),
  ),
);

test('the browser edition shows the guide note, offers no external player and saves no guide list', async () => {
  const { page } = browser;
  const { problems } = watchPageProblems(page);
  await page.goto(`${files.url}/`, { waitUntil: 'load' });
  await page.locator('app-header .menu-button').click();
  await page.locator('.menu-settings').click();
  await page.locator('app-settings .save-button').waitFor({ timeout: 15_000 });
  assert.equal(new URL(page.url()).pathname, '/settings');

  const note = page.locator('app-settings .epg-note');
  assert.equal(
    (await note.textContent()).replace(/\s+/g, ' ').trim(),
    'O guia de programação (EPG) está disponível apenas na versão desktop do aplicativo. Verifique aqui',
  );
  assert.match(await note.locator('a').getAttribute('href'), /^https:\/\/.+\/releases$/);
  assert.equal(await page.locator('app-settings .epg-row').count(), 0);
  await page.locator('app-settings .version-message').filter({ hasText: 'Você está usando a versão mais recente' }).waitFor();

  await page.locator('app-settings .player-select').click();
  // The options are read once the panel has opened with them.
  await settles(() => page.locator('mat-option').allTextContents().then((all) => all.map((t) => t.trim())), [
    'HTML5 Video Player',
    'VideoJs Player',
    'ArtPlayer',
  ], 'the player options');
  await page.keyboard.press('Escape');
  await page.locator('.mat-mdc-select-panel').waitFor({ state: 'detached' });

  await page.locator('app-settings .captions-checkbox input').check();
  mkdirSync(path.join(E2E_ROOT, 'out'), { recursive: true });
  await page.screenshot({ path: path.join(E2E_ROOT, 'out', 'settings-browser.png') });
  await page.locator('app-settings .save-button').click();
  await page.getByText('Sucesso! A configuração foi salva.').waitFor();

  const stored = await page.evaluate(settingsInPage);
  assert.equal(stored.showCaptions, true);
  assert.equal('epgUrl' in stored, false, JSON.stringify(stored));
  assert.deepEqual(problems, []);
});

test('after English is saved the version line reads English too', async () => {
  const { page } = browser;
  await page.goto(`${files.url}/settings`, { waitUntil: 'load' });
  const message = page.locator('app-settings .version-message');
  await message.filter({ hasText: 'Você está usando a versão mais recente' }).waitFor({ timeout: 15_000 });
  await page.locator('app-settings .language-select').click();
  await page.locator('mat-option', { hasText: 'Inglês' }).click();
  await page.locator('.mat-mdc-select-panel').waitFor({ state: 'detached' });
  await page.locator('app-settings .save-button').click();
  await page.getByText('Success! Configuration was saved.').waitFor({ timeout: 15_000 });
  await message.filter({ hasText: 'You are using the latest version' }).waitFor({ timeout: 10_000 });
  assert.equal((await message.textContent()).trim(), 'You are using the latest version');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en', 'the document speaks English');
  await page.screenshot({ path: path.join(E2E_ROOT, 'out', 'settings-browser-english-version.png') });
  // Back to the default language for whatever runs after.
  await page.locator('app-settings .language-select').click();
  await page.locator('mat-option', { hasText: 'Português' }).click();
  await page.locator('app-settings .save-button').click();
  await message.filter({ hasText: 'Você está usando a versão mais recente' }).waitFor({ timeout: 10_000 });
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'pt');
});
