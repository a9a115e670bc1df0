// The Xtream Codes login in the real window against a loopback server list and loopback servers:
// the first active server in list order wins even when a later one answers first.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, describe, test } from 'node:test';

import { launch, makeProfile, removeDir, waitForApp } from '../lib/desktop.mjs';
import { screenshot, stopDisplay } from '../lib/display.mjs';
import { submitXtreamLogin } from '../lib/library.mjs';
import { pointServerListAt, startServerList } from '../lib/server-list.mjs';
import { settles, waitFor } from '../lib/wait.mjs';
import { closeAll, listenLoopback } from '../lib/teardown.mjs';

after(() => stopDisplay());

const USERNAME = 'e2e-user';
const PASSWORD = 'e2e-pass';
const FAR_FUTURE = String(Math.floor(Date.now() / 1000) + 365 * 86_400);

/** An Xtream Codes server that answers the account check after `delayMs` with `userInfo`. */
async function xtreamServer(name, delayMs, userInfo) {
  const log = { name, requests: [], answeredAt: null, aborted: 0 };
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const action = url.searchParams.get('action');
    log.requests.push(action);
    if (action !== 'get_account_info') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      return res.end('[]');
    }
    const ok = url.searchParams.get('username') === USERNAME && url.searchParams.get('password') === PASSWORD;
    let done = false;
    const timer = setTimeout(() => {
      done = true;
      log.answeredAt = Date.now();
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ user_info: ok ? userInfo : { auth: 0 } }));
    }, delayMs);
    res.on('close', () => {
      if (!done) {
        clearTimeout(timer);
        log.aborted++;
      }
    });
  });
  const { url, close } = await listenLoopback(server);
  return { log, url, close };
}

/** An address on which nothing listens. */
async function downAddress() {
  const probe = createServer();
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const port = probe.address().port;
  await new Promise((resolve) => probe.close(resolve));
  return `http://127.0.0.1:${port}`;
}

function storedRecords(driver) {
  return driver.executeAsyncScript(
    `const done = arguments[0];
     const open = indexedDB.open('Corvane');
     open.onerror = () => done({ error: String(open.error) });
     open.onsuccess = () => {
       const all = open.result.transaction('playlists').objectStore('playlists').getAll();
       all.onsuccess = () => { open.result.close(); done(all.result); };
     };`,
  );
}

describe('Xtream Codes login', () => {
  const servers = [];
  let list;
  let profile;
  let app;

  before(async () => {
    const expired = await xtreamServer('Expired', 10, { status: 'Active', exp_date: '1' });
    const slow = await xtreamServer('Slow', 6500, { status: 'Active', exp_date: FAR_FUTURE });
    const activeLate = await xtreamServer('Active late', 1500, { status: 'Active', exp_date: FAR_FUTURE });
    const activeFast = await xtreamServer('Active fast', 0, { status: 'Active', exp_date: FAR_FUTURE });
    const activeSlowest = await xtreamServer('Active slowest', 4000, { status: 'Active', exp_date: FAR_FUTURE });
    const unlisted = await xtreamServer('Switched off', 0, { status: 'Active', exp_date: FAR_FUTURE });
    servers.push(expired, slow, activeLate, activeFast, activeSlowest, unlisted);
    const entries = [
      { name: 'Down', url: await downAddress(), active: true },
      { name: 'Expired', url: expired.url, active: true },
      { name: 'Switched off', url: unlisted.url, active: false },
      { name: 'Slow', url: slow.url, active: 1 },
      { name: 'Active late', url: activeLate.url, active: true },
      { name: 'Active fast', url: activeFast.url, active: true },
      { name: 'Active slowest', url: activeSlowest.url, active: 'yes' },
    ];
    list = await startServerList(entries);
    profile = makeProfile();
    app = await launch(profile);
    await waitForApp(app.driver);
  });

  after(() =>
    closeAll(
      () => app?.close(),
      () => profile && removeDir(profile),
      () => Promise.all(servers.map(({ close }) => close())),
      () => list?.close(),
    ),
  );

  test('stores the first active server in list order and opens its library; the record survives a restart', async (t) => {
    try {
      // The page asks the maker's service for the list; point that one request at the loopback list.
      await pointServerListAt(app.driver, list.url);
      await submitXtreamLogin(app.driver, USERNAME, PASSWORD);

      const counter = await waitFor(
        app.driver,
        `return document.querySelector('app-xtream-code-import [data-test=counter]')?.textContent?.trim() ?? null;`,
        (text) => text !== null && text.endsWith('/6)'),
        'the status block with the list read',
      );
      assert.equal(counter, 'Testando servidores... (0/6)');

      // First batch (down, expired, slow) fails within 5 s; the second is won by "Active late".
      const pathname = await waitFor(app.driver, `return location.pathname;`, (p) => p.startsWith('/xtreams/'), 'the new playlist route', 30_000);
      const records = await storedRecords(app.driver);
      assert.equal(records.length, 1, JSON.stringify(records));
      const [record] = records;
      assert.equal(pathname.split('/')[2], record._id);
      assert.deepEqual(
        { title: record.title, serverUrl: record.serverUrl, username: record.username, password: record.password },
        { title: 'Active late', serverUrl: servers[2].url, username: USERNAME, password: PASSWORD },
      );
      const [, , activeLate, activeFast, activeSlowest, unlisted] = servers;
      assert.ok(activeFast.log.answeredAt < activeLate.log.answeredAt, 'the later server answered first');
      // The slowest of the winning batch is stopped once the winner is known; the switched-off one is never asked.
      await waitFor(app.driver, `return true;`, () => activeSlowest.log.aborted === 1 || activeSlowest.log.answeredAt !== null, 'the slowest check settling', 6000);
      assert.equal(activeSlowest.log.aborted, 1, 'the check after the winner was aborted');
      assert.deepEqual(unlisted.log.requests, []);
      assert.equal(list.requests(), 1);
      // The dialog closes as the winner is stored; its element goes once the closing has run.
      await settles(() => app.driver.executeScript(`return document.querySelector('app-add-playlist') === null;`), true, 'the login dialog gone');

      await app.close();
      app = await launch(profile);
      await waitForApp(app.driver);
      await app.driver.executeScript(`if (location.pathname !== '/') { history.pushState(null, '', '/'); dispatchEvent(new PopStateEvent('popstate', { state: null })); }`);
      const titles = await waitFor(
        app.driver,
        `return [...document.querySelectorAll('app-playlist-item .card-title')].map((e) => e.textContent.trim());`,
        (list) => list.length > 0,
        'the library after a restart',
      );
      assert.deepEqual(titles, ['Active late']);
    } catch (error) {
      const file = await screenshot(`xtream-login-${t.name}`).catch(() => null);
      if (file) error.message += `\n(screenshot: ${file})`;
      throw error;
    }
  });

  test('a server list that cannot be reached shows "Erro de conexão." and keeps the form to try again', async (t) => {
    try {
      await app.driver.executeScript(`history.pushState(null, '', '/'); dispatchEvent(new PopStateEvent('popstate', { state: null }));`);
      await pointServerListAt(app.driver, await downAddress());
      await submitXtreamLogin(app.driver, 'someone', 'secret');
      const toast = await waitFor(
        app.driver,
        `return document.querySelector('.mat-mdc-snack-bar-label')?.textContent.replace(/\\s+/g, ' ').trim() || null;`,
        Boolean,
        'the login toast',
      );
      // The text, then its action.
      assert.equal(toast, 'Erro de conexão. Fechar');
      await screenshot('xtream-login-unreachable-list');
      // The dialog stays with what was typed, and the button takes a new try.
      const form = await waitFor(
        app.driver,
        `const form = document.querySelector('app-xtream-code-import');
         const add = form?.querySelector('[data-test=add]');
         return form && add && !add.disabled
           ? { username: form.querySelector('input[name=username]').value, password: form.querySelector('input[name=password]').value }
           : null;`,
        Boolean,
        'the login idle again',
      );
      assert.deepEqual(form, { username: 'someone', password: 'secret' });
      assert.equal((await storedRecords(app.driver)).length, 1, 'nothing more stored');
    } catch (error) {
      const file = await screenshot(`xtream-login-${t.name}`).catch(() => null);
      if (file) error.message += `\n(screenshot: ${file})`;
      throw error;
    }
  });
});
