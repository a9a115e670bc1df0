// A playlist added through the central store is in the browser database after a restart and loads again.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { after, test } from 'node:test';

import { launch, makeProfile, removeDir, waitForApp } from '../lib/desktop.mjs';
import { stopDisplay } from '../lib/display.mjs';

after(() => stopDisplay());

const TITLE = `E2E playlist ${Date.now()}`;

function record() {
  const now = new Date().toISOString();
  const raw = '#EXTINF:-1 tvg-id="one.tv" group-title="News",One HD\r\nhttp://127.0.0.1:9/one.ts';
  return {
    _id: randomUUID(),
    filename: TITLE,
    title: TITLE,
    count: 1,
    playlist: {
      header: { attrs: {}, raw: '#EXTM3U' },
      items: [
        {
          id: randomUUID(),
          name: 'One HD',
          tvg: { id: 'one.tv', name: '', logo: '', url: '', rec: '' },
          group: { title: 'News' },
          http: { referrer: '', 'user-agent': '' },
          url: 'http://127.0.0.1:9/one.ts',
          raw,
          line: 2,
          catchup: { type: '', days: '', source: '' },
          timeshift: '',
          radio: '',
        },
      ],
    },
    importDate: now,
    lastUsage: now,
    favorites: [],
    autoRefresh: false,
    isTemporary: false,
  };
}

/** Every record of the "playlists" store of the browser database "Corvane", without entries. */
async function storedPlaylists(driver) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const open = indexedDB.open('Corvane');
    open.onerror = () => done({ error: String(open.error) });
    open.onsuccess = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains('playlists')) { db.close(); return done([]); }
      const all = db.transaction('playlists').objectStore('playlists').getAll();
      all.onsuccess = () => { db.close(); done(all.result.map((r) => ({ _id: r._id, title: r.title, count: r.count }))); };
      all.onerror = () => done({ error: String(all.error) });
    };`);
}

async function bodyText(driver) {
  return driver.executeScript('return document.body.innerText');
}

test('a playlist stored through the store survives a restart', async () => {
  const profileDir = makeProfile();
  const playlist = record();
  try {
    let app = await launch(profileDir);
    try {
      await waitForApp(app.driver);
      // The home page answers the bus reply of an import with addPlaylist; its effect writes the record.
      await app.driver.wait(async () => app.driver.executeScript("return location.pathname === '/' && !!document.querySelector('app-home')"), 15_000);
      await app.driver.executeScript(
        "window.postMessage({ type: 'PLAYLIST:PARSE_PLAYLIST_RESPONSE', payload: arguments[0] }, location.origin === 'null' ? '*' : location.origin)",
        playlist,
      );
      await app.driver.wait(async () => {
        const stored = await storedPlaylists(app.driver);
        return Array.isArray(stored) && stored.some((r) => r._id === playlist._id);
      }, 15_000, 'the record never reached the browser database');
    } finally {
      const closed = await app.close();
      assert.equal(closed.exitStatus, 0, closed.output);
    }

    app = await launch(profileDir);
    try {
      await waitForApp(app.driver);
      const stored = await storedPlaylists(app.driver);
      assert.deepEqual(stored.filter((r) => r._id === playlist._id), [{ _id: playlist._id, title: TITLE, count: 1 }]);
      // Loaded into the store at start, the library list shows it.
      await app.driver.executeScript("if (location.pathname !== '/') history.back()");
      await app.driver.wait(async () => (await bodyText(app.driver)).includes(TITLE), 15_000, 'the library list does not show the stored playlist');
    } finally {
      await app.close();
    }
  } finally {
    removeDir(profileDir);
  }
});
