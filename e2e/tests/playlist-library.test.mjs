// The playlist library in the real window: records put into the browser database are listed,
// filtered, refreshed from a loopback server with a changed file, and removed.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { createServer } from 'node:http';
import { after, before, describe, test } from 'node:test';

import { launch, makeProfile, removeDir, waitForApp } from '../lib/desktop.mjs';
import { screenshot, stopDisplay } from '../lib/display.mjs';
import { putPlaylists } from '../lib/page-storage.mjs';
import { painted, waitFor } from '../lib/wait.mjs';
import { closeAll, listenLoopback } from '../lib/teardown.mjs';

after(() => stopDisplay());

const DAY = 86_400_000;
const FIRST = '#EXTM3U\n#EXTINF:-1,One\nhttp://127.0.0.1:9/1.ts\n#EXTINF:-1,Two\nhttp://127.0.0.1:9/2.ts\n';
const SECOND = FIRST + '#EXTINF:-1,Three\nhttp://127.0.0.1:9/3.ts\n';

function entry(name, line) {
  return {
    id: randomUUID(),
    name,
    tvg: { id: '', name: '', logo: '', url: '', rec: '' },
    group: { title: '' },
    http: { referrer: '', 'user-agent': '' },
    url: `http://127.0.0.1:9/${line}.ts`,
    raw: `#EXTINF:-1,${name}\r\nhttp://127.0.0.1:9/${line}.ts`,
    line,
    catchup: { type: '', days: '', source: '' },
    timeshift: '',
    radio: '',
  };
}

function m3uRecord(fields, daysAgo) {
  const imported = new Date(Date.now() - daysAgo * DAY).toISOString();
  return {
    _id: randomUUID(),
    count: 2,
    playlist: { header: { attrs: {}, raw: '#EXTM3U' }, items: [entry('One', 1), entry('Two', 2)] },
    importDate: imported,
    lastUsage: imported,
    favorites: [],
    autoRefresh: false,
    ...fields,
  };
}

const cardTitles = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll('app-playlist-item .card-title')].map((e) => e.textContent.trim());`);

/** The stored record's title, count and update date, or null when it is gone. */
function storedRecord(driver, id) {
  return driver.executeAsyncScript(
    `const [id, done] = arguments;
     const open = indexedDB.open('Corvane');
     open.onerror = () => done({ error: String(open.error) });
     open.onsuccess = () => {
       const get = open.result.transaction('playlists').objectStore('playlists').get(id);
       get.onsuccess = () => {
         open.result.close();
         const r = get.result;
         done(r ? { title: r.title, count: r.count, items: r.playlist?.items?.length, updateDate: r.updateDate ?? null } : null);
       };
     };`,
    id,
  );
}

describe('playlist library', () => {
  let app;
  let profile;
  let server;
  let served = FIRST;
  const requests = [];
  const byUrl = m3uRecord({ title: 'Alpha News' }, 10);
  const byFile = m3uRecord({ title: 'Beta Sports', filePath: '/nonexistent/beta.m3u' }, 12);
  const portal = { _id: randomUUID(), title: 'Gamma Portal', macAddress: '00:1A:79:00:00:01', portalUrl: 'http://127.0.0.1:9/c/', importDate: new Date().toISOString(), favorites: [] };

  before(async () => {
    server = await listenLoopback(createServer((req, res) => {
      requests.push(req.url);
      if (req.url !== '/list.m3u') {
        res.writeHead(404);
        return res.end();
      }
      // Header values in ISO-8859-1 (Node writes them so), as older servers send them.
      res.writeHead(200, {
        'Content-Type': 'audio/x-mpegurl',
        'Content-Disposition': 'attachment; filename="Programação.m3u"',
        Server: 'Serveur Français',
      });
      res.end(served);
    }));
    byUrl.url = `${server.url}/list.m3u`;

    profile = makeProfile();
    const first = await launch(profile);
    await waitForApp(first.driver);
    // No import form exists yet: put the records where the import would, then start the program again.
    const stored = await putPlaylists(first.driver, [byUrl, byFile, portal]);
    assert.equal(stored, 'ok');
    await first.close();
    app = await launch(profile);
    await waitForApp(app.driver);
  });

  after(() =>
    closeAll(
      () => app?.close(),
      () => profile && removeDir(profile),
      () => server?.close(),
    ),
  );

  test('lists the stored records, newest import first, and filters them by title', async () => {
    const titles = await waitFor(app.driver, `return [...document.querySelectorAll('app-playlist-item .card-title')].map((e) => e.textContent.trim());`, (t) => t.length === 3, 'three cards');
    assert.deepEqual(titles, ['Gamma Portal', 'Alpha News', 'Beta Sports']);
    const search = await app.driver.findElement({ css: 'app-recent-playlists .search-input' });
    await search.sendKeys('BETA');
    await waitFor(app.driver, `return [...document.querySelectorAll('app-playlist-item .card-title')].map((e) => e.textContent.trim());`, (t) => t.length === 1, 'one card after the search');
    assert.deepEqual(await cardTitles(app.driver), ['Beta Sports']);
    await app.driver.executeScript(
      `const input = document.querySelector('app-recent-playlists .search-input');
       input.value = ''; input.dispatchEvent(new Event('input'));`,
    );
    await waitFor(app.driver, `return document.querySelectorAll('app-playlist-item').length;`, (n) => n === 3, 'all cards again');
    // Ten and twelve days since import: the outdated mark shows on the M3U cards.
    const marks = await app.driver.executeScript(
      `return [...document.querySelectorAll('app-playlist-item')].map((c) => c.querySelector('.warning-icon')?.textContent.trim() ?? null);`,
    );
    assert.deepEqual(marks, [null, 'schedule', 'schedule']);
    // The picture once the cards have stopped moving in.
    await painted(app.driver, 'the cards at rest');
    await screenshot('playlist-library-list');
  });

  test('refreshes an M3U record from its address with the changed file', async () => {
    served = SECOND;
    const before = Date.now();
    // The buttons fade in on hover; click them from the page.
    await app.driver.executeScript(
      `const card = [...document.querySelectorAll('app-playlist-item')].find((c) => c.querySelector('.card-title').textContent.trim() === 'Alpha News');
       card.querySelector('.refresh-button').click();`,
    );
    const count = await waitFor(
      app.driver,
      `const card = [...document.querySelectorAll('app-playlist-item')].find((c) => c.querySelector('.card-title').textContent.trim() === 'Alpha News');
       return card?.querySelector('.fact-count')?.textContent.trim() ?? null;`,
      (text) => text === 'live_tv3',
      'the card shows three channels',
    );
    assert.equal(count, 'live_tv3');
    assert.ok(requests.includes('/list.m3u'));
    let record;
    await app.driver.wait(async () => (record = await storedRecord(app.driver, byUrl._id))?.items === 3, 10_000).catch(() => {});
    assert.equal(record?.title, 'Alpha News');
    assert.equal(record?.items, 3);
    assert.ok(record.updateDate >= before, `updateDate ${record.updateDate}`);
    // Updated now: no outdated mark on its card any more.
    const mark = await app.driver.executeScript(
      `const card = [...document.querySelectorAll('app-playlist-item')].find((c) => c.querySelector('.card-title').textContent.trim() === 'Alpha News');
       return card.querySelector('.warning-icon')?.textContent.trim() ?? null;`,
    );
    assert.equal(mark, null);
  });

  test('a failed refresh keeps the old record and says so', async () => {
    await app.driver.executeScript(
      `const card = [...document.querySelectorAll('app-playlist-item')].find((c) => c.querySelector('.card-title').textContent.trim() === 'Beta Sports');
       card.querySelector('.refresh-button').click();`,
    );
    const toast = await waitFor(
      app.driver,
      `return document.querySelector('.mat-mdc-snack-bar-label')?.textContent.trim() ?? null;`,
      (text) => !!text && text.startsWith('Erro'),
      'the update error toast',
    );
    assert.equal(toast, 'Erro: a lista de reprodução não pôde ser atualizada.');
    assert.deepEqual(await storedRecord(app.driver, byFile._id), { title: 'Beta Sports', count: 2, items: 2, updateDate: null });
  });

  test('removes a record after confirmation', async () => {
    await app.driver.executeScript(
      `const card = [...document.querySelectorAll('app-playlist-item')].find((c) => c.querySelector('.card-title').textContent.trim() === 'Alpha News');
       card.querySelector('.remove-button').click();`,
    );
    await waitFor(app.driver, `return !!document.querySelector('.confirm-dialog-confirm');`, Boolean, 'the confirm dialog');
    await app.driver.executeScript(`document.querySelector('.confirm-dialog-confirm').click();`);
    await waitFor(app.driver, `return document.querySelectorAll('app-playlist-item').length;`, (n) => n === 2, 'two cards left');
    assert.deepEqual(await cardTitles(app.driver), ['Gamma Portal', 'Beta Sports']);
    let gone;
    await app.driver.wait(async () => (gone = await storedRecord(app.driver, byUrl._id)) === null, 10_000).catch(() => {});
    assert.equal(gone, null);
  });
});
