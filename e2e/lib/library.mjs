// The local Xtream Codes library in the real window: SQL through the host, the playlist cards, moving around.
import assert from 'node:assert/strict';

import { invoke } from './desktop.mjs';
import { waitFor } from './wait.mjs';

/** The library waits longer than the harness default: imports run behind the overlay. */
export const waitLong = (driver, script, check, what, timeoutMs = 30_000) => waitFor(driver, script, check, what, timeoutMs);

/** Rows of a query (or the result of a statement) through the host's own SQL service. */
export async function sql(driver, query, values = []) {
  const loaded = await invoke(driver, 'plugin:sql|load', { db: 'sqlite:database.db' });
  assert.ok(loaded.ok, loaded.error);
  const result = await invoke(driver, query.trimStart().startsWith('SELECT') ? 'plugin:sql|select' : 'plugin:sql|execute', { db: loaded.value, query, values });
  assert.ok(result.ok, result.error);
  return result.value;
}

/** Routes inside the page, as a link would. */
export const goTo = (driver, path) =>
  driver.executeScript(`history.pushState(null, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate', { state: null }));`, path);

export const goHome = (driver) => goTo(driver, '/');

/** Clicks `selector` inside the playlist card titled `title`, once the card is listed. */
export async function clickInCard(driver, title, selector) {
  await waitLong(driver, `return [...document.querySelectorAll('app-playlist-item .card-title')].map((e) => e.textContent.trim());`, (t) => t.includes(title), `the card "${title}"`);
  await driver.executeScript(
    `const card = [...document.querySelectorAll('app-playlist-item')].find((c) => c.querySelector('.card-title').textContent.trim() === arguments[0]);
     card.querySelector(arguments[1]).click();`,
    title,
    selector,
  );
}

/** Opens the card's library and waits until no import overlay is left. */
export async function openCard(driver, title) {
  await clickInCard(driver, title, '.playlist-card');
  await waitLong(driver, `return !!document.querySelector('app-xtream-shell') && !document.querySelector('app-loading-overlay');`, Boolean, 'the library shell without the overlay');
}

/** Refreshes the card's account from the playlist library; answers the toast's text. */
export async function refreshCard(driver, title) {
  // The buttons fade in on hover; click them from the page.
  await clickInCard(driver, title, '.refresh-button');
  await waitLong(driver, `const ok = document.querySelector('.refresh-ok'); return !!ok && !ok.disabled;`, Boolean, 'the finished refresh dialog');
  const toast = await waitLong(driver, `return document.querySelector('.mat-mdc-snack-bar-label')?.textContent.trim() ?? null;`, Boolean, 'the refresh toast');
  await driver.executeScript(`document.querySelector('.refresh-ok').click();`);
  await waitLong(driver, `return !document.querySelector('app-refresh-progress-dialog');`, Boolean, 'the dialog closed');
  return toast;
}

/** Puts playlist records into the page's browser database (read by the store at the next start). */
export async function putPlaylistRecords(driver, records) {
  const stored = await driver.executeAsyncScript(
    `const [records, done] = arguments;
     const open = indexedDB.open('Corvane');
     open.onerror = () => done(String(open.error));
     open.onsuccess = () => {
       const tx = open.result.transaction('playlists', 'readwrite');
       for (const record of records) tx.objectStore('playlists').put(record);
       tx.oncomplete = () => { open.result.close(); done('ok'); };
       tx.onerror = () => done(String(tx.error));
     };`,
    records,
  );
  assert.equal(stored, 'ok');
}

/** Fills and sends the header's Xtream Codes login form, as a new user would. */
export async function submitXtreamLogin(driver, username, password) {
  await waitLong(driver, `return !!document.querySelector('app-header .add-button');`, Boolean, 'the header add button');
  await driver.findElement({ css: 'app-header .add-button' }).click();
  await waitLong(driver, `return !!document.querySelector('app-xtream-code-import input[name=username]');`, Boolean, 'the login form');
  // The dialog moves focus to its first field once it has opened; typing before that lands in the wrong field.
  await waitLong(driver, `return document.activeElement?.getAttribute('name') ?? null;`, (name) => name === 'username', 'the dialog focus on the user name');
  await driver.findElement({ css: 'app-xtream-code-import input[name=username]' }).sendKeys(username);
  await driver.findElement({ css: 'app-xtream-code-import input[name=password]' }).sendKeys(password);
  await driver.findElement({ css: 'app-xtream-code-import [data-test=add]' }).click();
}

/** The playlist id of the library the login opened, once its address shows. */
export async function libraryAddressId(driver) {
  const pathname = await waitLong(driver, `return location.pathname;`, (p) => p.startsWith('/xtreams/'), 'the library address');
  return pathname.split('/')[2];
}

/** Clicks the first `selector` whose text starts with `text`, once there is one. */
export async function clickText(driver, selector, text) {
  const script = `const el = [...document.querySelectorAll(${JSON.stringify(selector)})].find((e) => e.textContent.trim().startsWith(${JSON.stringify(text)}));
    if (el) el.click(); return !!el;`;
  await waitLong(driver, script, Boolean, `a click on ${selector} "${text}"`);
}
