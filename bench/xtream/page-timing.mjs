// Timing clicks in the real window: from the click to the next painted frame after the screen shows the outcome.

import { invoke, launch, makeProfile, removeDir, waitForApp } from '../../e2e/lib/desktop.mjs';
import { putPlaylistRecords } from '../../e2e/lib/library.mjs';

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
export const ms = (value) => `${value.toFixed(1)} ms`;

/** Clicks the element, then waits for `done()` to hold and for the next painted frame. */
const TIMED_CLICK = `
  const [selector, text, doneSource, finish] = arguments;
  const done = new Function('return (' + doneSource + ')();');
  const target = [...document.querySelectorAll(selector)].find((e) => !text || e.textContent.trim().startsWith(text));
  if (!target) return finish({ error: 'no ' + selector + ' ' + text });
  const t0 = performance.now();
  target.click();
  const poll = () => {
    if (!done()) return requestAnimationFrame(poll);
    requestAnimationFrame(() => finish({ elapsed: performance.now() - t0 }));
  };
  requestAnimationFrame(poll);`;

/** Clicks the first `selector` whose text starts with `text` (any, when empty) and resolves with the milliseconds until `done()` holds and a frame is painted. */
export async function timed(driver, selector, text, done) {
  const result = await driver.executeAsyncScript(TIMED_CLICK, selector, text, done.toString());
  if (result.error) throw new Error(result.error);
  return result.elapsed;
}

/**
 * Starts the program with one Xtream account the library can open: its record in the page's store (read at
 * start-up, hence the restart) and its SQL row. Resolves with the running app, its profile and the database handle.
 */
export async function launchWithAccount({ id, title, serverUrl, username, password, scriptTimeout }) {
  const profile = makeProfile();
  const first = await launch(profile);
  await waitForApp(first.driver);
  const at = new Date().toISOString();
  await putPlaylistRecords(first.driver, [{ _id: id, title, serverUrl, username, password, importDate: at, lastUsage: at, favorites: [], autoRefresh: false }]);
  await first.close();
  const app = await launch(profile);
  try {
    await app.driver.manage().setTimeouts({ script: scriptTimeout });
    await waitForApp(app.driver);
    const db = (await invoke(app.driver, 'plugin:sql|load', { db: 'sqlite:database.db' })).value;
    await invoke(app.driver, 'plugin:sql|execute', {
      db,
      query: "INSERT INTO playlists (id, name, serverUrl, username, password, type) VALUES (?, ?, ?, ?, ?, 'xtream')",
      values: [id, title, serverUrl, username, password],
    });
    return { app, profile, db };
  } catch (error) {
    await app.close();
    removeDir(profile);
    throw error;
  }
}
