// The page's own browser databases, reached from a test through WebDriver scripts.
import { randomUUID } from 'node:crypto';

/**
 * Runs `body` (the text of a function `(store, ...args) => IDBRequest`) inside the key/value
 * database "ngStorage" (store "localStorage") of the page.
 * @returns {Promise<{value?: unknown, error?: string}>}
 */
export function withKeyValueStore(driver, body, ...args) {
  return driver.executeAsyncScript(
    `
    const done = arguments[arguments.length - 1];
    const args = Array.from(arguments).slice(0, -1);
    const open = indexedDB.open('ngStorage', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('localStorage');
    open.onerror = () => done({ error: String(open.error) });
    open.onsuccess = () => {
      const db = open.result;
      const tx = db.transaction('localStorage', 'readwrite');
      const store = tx.objectStore('localStorage');
      const run = ${body};
      const request = run(store, ...args);
      request.onsuccess = () => { const value = request.result; tx.oncomplete = () => { db.close(); done({ value }); }; };
      request.onerror = () => done({ error: String(request.error) });
    };`,
    ...args,
  );
}

/**
 * Runs inside the page (playwright's `page.evaluate`, or as script text): resolves with the
 * settings record as the page stored it, its key order intact.
 */
export const settingsInPage = () =>
  new Promise((resolve, reject) => {
    const open = indexedDB.open('ngStorage');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const get = open.result.transaction('localStorage').objectStore('localStorage').get('settings');
      get.onsuccess = () => {
        open.result.close();
        resolve(get.result);
      };
    };
  });

/** The settings record as stored, or undefined. */
export async function storedSettings(driver) {
  const read = await withKeyValueStore(driver, '(store) => store.get("settings")');
  if (read.error) throw new Error(read.error);
  return read.value;
}

/**
 * Puts playlist records into the "playlists" store of the database "Corvane", waiting (10 s at
 * most) for the program to have created it. Resolves with "ok" or the error text.
 */
export function putPlaylists(driver, records) {
  return driver.executeAsyncScript(
    `const [records, done] = arguments;
     const tryOpen = (left) => {
       const open = indexedDB.open('Corvane');
       open.onerror = () => done(String(open.error));
       open.onsuccess = () => {
         const db = open.result;
         if (!db.objectStoreNames.contains('playlists')) {
           db.close();
           return left > 0 ? setTimeout(() => tryOpen(left - 1), 200) : done('no playlists store');
         }
         const tx = db.transaction('playlists', 'readwrite');
         records.forEach((r) => tx.objectStore('playlists').put(r));
         tx.oncomplete = () => { db.close(); done('ok'); };
         tx.onerror = () => done(String(tx.error));
       };
     };
     tryOpen(50);`,
    records,
  );
}

/**
 * The stored record the import would make of an M3U file of `channels` ({name, url, group?, radio?}
 * in file order), for `putPlaylists`.
 */
export function m3uRecord(title, channels) {
  const items = channels.map(({ name, url, group = '', radio = '' }, index) => ({
    id: randomUUID(),
    name,
    tvg: { id: '', name: '', logo: '', url: '', rec: '' },
    group: { title: group },
    http: { referrer: '', 'user-agent': '' },
    url,
    raw: `#EXTINF:-1,${name}\r\n${url}`,
    line: index * 2 + 2,
    catchup: { type: '', days: '', source: '' },
    timeshift: '',
    radio,
  }));
  const now = new Date().toISOString();
  return {
    _id: randomUUID(),
    title,
    count: items.length,
    playlist: { header: { attrs: {}, raw: '#EXTM3U' }, items },
    importDate: now,
    lastUsage: now,
    favorites: [],
    autoRefresh: false,
  };
}

/**
 * Puts playlist records into the "playlists" store of the browser edition's database "Corvane"
 * in a playwright `page`, once the app has created it.
 */
export async function storePlaylistsInPage(page, records) {
  await page.waitForFunction(() => indexedDB.databases().then((dbs) => dbs.some((db) => db.name === 'Corvane')), null, { timeout: 20_000 });
  await page.evaluate(
    (entries) =>
      new Promise((resolve, reject) => {
        const request = indexedDB.open('Corvane');
        request.onsuccess = () => {
          const tx = request.result.transaction('playlists', 'readwrite');
          for (const entry of entries) tx.objectStore('playlists').put(entry);
          tx.oncomplete = () => { request.result.close(); resolve(); };
          tx.onerror = () => reject(tx.error);
        };
      }),
    records,
  );
}
