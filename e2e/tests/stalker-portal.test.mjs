// A Stalker portal in the real window against a loopback portal: films, live TV page by page,
// search and a serial's episodes played in the player dialog, favourites and recently viewed
// kept across a restart; in the browser edition, the downloads page its rail leads to.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchBrowser, watchPageProblems } from '../lib/browser.mjs';
import { launch, makeProfile, paintedShot as shot, removeDir, waitForApp } from '../lib/desktop.mjs';
import { captureOnFailure, stopDisplay } from '../lib/display.mjs';
import { startEdition } from '../lib/edition-server.mjs';
import { storePlaylistsInPage } from '../lib/page-storage.mjs';
import { putPlaylists } from '../lib/page-storage.mjs';
import { E2E_ROOT, REPO_ROOT } from '../lib/paths.mjs';
import { LIVE_GENRE, SEASONS, SERIES_CATEGORY, startStalkerPortal } from '../lib/stalker-portal.mjs';
import { waitFor, waitUntil } from '../lib/wait.mjs';
import { closeAll } from '../lib/teardown.mjs';

after(() => stopDisplay());

// The portal screens embed the library's navigation bar and poster grid; until those are built
// (their stand-ins render nothing) there is nothing to walk.
const LIBRARY_SCREENS = existsSync(path.join(REPO_ROOT, 'web/src/app/library/navigation/navigation.component.html'));
const SKIP = LIBRARY_SCREENS ? false : 'the library navigation and content grid are not built yet';

const OUT_DIR = path.join(E2E_ROOT, 'out');
const MAC = '00:1A:79:12:34:56';
const TITLE = 'Loopback Portal';
const recordOf = (portalUrl) => ({ _id: 'e2e-portal-0001', title: TITLE, macAddress: MAC, portalUrl, password: '', username: '', userAgent: '', importDate: new Date().toISOString() });

/** Clicks the innermost element under `scope` whose text is `text`, once there is one. */
async function clickText(driver, scope, text, what = `"${text}" in ${scope}`) {
  const script = `const hit = [...document.querySelectorAll(${JSON.stringify(scope + ' *')})].filter((e) => e.textContent.trim() === ${JSON.stringify(text)}).at(-1);
    if (!hit) return null;
    hit.click();
    return true;`;
  await waitFor(driver, script, Boolean, what);
}

const texts = (driver, selector) =>
  driver.executeScript(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.replace(/\\s+/g, ' ').trim());`, selector);

async function openPortalFromHome(driver) {
  await waitFor(driver, `return [...document.querySelectorAll('app-playlist-item .card-title')].some((e) => e.textContent.trim() === ${JSON.stringify(TITLE)}) || null;`, Boolean, 'the portal card');
  await driver.executeScript(
    `[...document.querySelectorAll('app-playlist-item')].find((c) => c.querySelector('.card-title').textContent.trim() === arguments[0]).querySelector('.playlist-card').click();`,
    TITLE,
  );
  await waitFor(driver, `return document.querySelector('app-stalker-shell app-stalker-main-container') ? location.pathname : null;`, (p) => /\/stalker\/[^/]+\/vod$/.test(p ?? ''), 'the film screen of the portal');
}

describe('Stalker portal', { skip: SKIP }, () => {
  let portal;
  let profile;
  let app;

  before(async () => {
    portal = await startStalkerPortal({ macAddress: MAC });
    profile = makeProfile();
    const first = await launch(profile);
    await waitForApp(first.driver);
    // No opener of the add dialog reaches the portal form in this release: store the record as that form does.
    assert.equal(await putPlaylists(first.driver, [recordOf(portal.portalUrl)]), 'ok');
    await first.close();
    app = await launch(profile);
    await waitForApp(app.driver);
  });

  after(() =>
    closeAll(
      () => app?.close(),
      () => profile && removeDir(profile),
      () => portal?.close(),
    ),
  );

  test('opens from the home page on its film categories; a category shows its films and a film its details', async (t) => {
    await captureOnFailure('stalker-portal', t, async () => {
      const { driver } = app;
      await openPortalFromHome(driver);
      await clickText(driver, 'app-stalker-main-container app-category-view', 'Action');
      await waitFor(driver, `return location.pathname;`, (p) => p.endsWith('/vod/10'), 'the category address');
      await clickText(driver, 'app-grid-list', 'Silent Harbour');
      await waitFor(driver, `return document.querySelector('app-vod-details')?.textContent ?? null;`, (text) => text?.includes('Silent Harbour'), "the film's details");
      assert.deepEqual(portal.requests('get_categories').map((e) => e.query.type), ['vod']);
      assert.equal(portal.requests('get_ordered_list', 'vod')[0].search, '?action=get_ordered_list&type=vod&category=10&genre=10&sortby=added&p=1');
    });
  });

  test('a film category pages by the portal\'s own length and reaches its last film', async (t) => {
    await captureOnFailure('stalker-portal', t, async () => {
      const { driver } = app;
      const cards = `return [...document.querySelectorAll('app-grid-list .card')].map((c) => c.textContent.replace(/\\s+/g, ' ').trim());`;
      const range = `return document.querySelector('mat-paginator .mat-mdc-paginator-range-label')?.textContent.trim() ?? null;`;
      await clickText(driver, 'app-stalker-main-container app-category-view', 'Drama');
      await waitFor(driver, cards, (c) => c.length === 14 && c[0] === 'Drama Film 01', 'the first portal page');
      await waitFor(driver, range, (r) => r === '1 – 14 de 30', 'the range of page 1');
      // The portal's length is the only size: the paginator shows it with no list to choose from.
      const size = await driver.executeScript(
        `return [document.querySelector('mat-paginator mat-select') !== null, document.querySelector('mat-paginator .mat-mdc-paginator-page-size-value')?.textContent.trim() ?? null];`,
      );
      assert.deepEqual(size, [false, '14']);
      for (const [first, count, label] of [['Drama Film 15', 14, '15 – 28 de 30'], ['Drama Film 29', 2, '29 – 30 de 30']]) {
        await driver.executeScript(`document.querySelector('mat-paginator .mat-mdc-paginator-navigation-next').click();`);
        await waitFor(driver, cards, (c) => c.length === count && c[0] === first, `the page from ${first}`);
        await waitFor(driver, range, (r) => r === label, label);
      }
      assert.deepEqual(await driver.executeScript(cards), ['Drama Film 29', 'Drama Film 30']);
      await shot(driver, 'stalker-portal-last-page');
    });
  });

  test('live TV pages a genre with Load More up to 30 channels; a star keeps a channel', async (t) => {
    await captureOnFailure('stalker-portal', t, async () => {
      const { driver } = app;
      await driver.findElement({ css: 'app-navigation [data-content-type="itv"]' }).click();
      await clickText(driver, 'app-stalker-main-container app-category-view', LIVE_GENRE.title);
      const rowsAndButton = `return [document.querySelectorAll('.channel-row').length, document.querySelector('.load-more:not([disabled])')?.textContent.trim() ?? null];`;
      for (const [rows, label] of [[14, 'Load More (Page 1)'], [28, 'Load More (Page 2)']]) {
        await waitFor(driver, rowsAndButton, ([n, text]) => n === rows && text === label, `${rows} channels and "${label}"`);
        await driver.findElement({ css: '.load-more' }).click();
      }
      await waitFor(driver, rowsAndButton, ([n, text]) => n === 30 && text === null, '30 channels and no button');
      const names = await texts(driver, '.channel-row .channel-name');
      assert.deepEqual(names, [...names].sort());
      assert.deepEqual(portal.requests('get_ordered_list', 'itv').map((e) => e.query.p), ['1', '2', '3']);

      await driver.findElement({ css: '.channel-row .star-button' }).click();
      await waitFor(driver, `return document.querySelector('.channel-row .star-button').textContent.trim();`, (icon) => icon === 'star', 'the filled star');
      await waitFor(driver, `return document.querySelector('.mat-mdc-snack-bar-label')?.textContent.trim() ?? null;`, (text) => text === 'Adicionado aos favoritos', 'the stored toast');
      await shot(driver, 'stalker-live-list');
    });
  });

  test('search finds serials; an episode of a season plays in the player dialog; the serial becomes a favourite', async (t) => {
    await captureOnFailure('stalker-portal', t, async () => {
      const { driver } = app;
      await driver.findElement({ css: 'app-navigation .search-link' }).click();
      await waitFor(driver, `return document.querySelector('app-stalker-search app-search-form input') ? true : null;`, Boolean, 'the search page');
      await clickText(driver, 'app-stalker-search app-search-form', 'Séries');
      await driver.findElement({ css: 'app-stalker-search app-search-form input' }).sendKeys('ser');
      await waitFor(driver, `return [...document.querySelectorAll('app-search-result-item .title')].map((e) => e.textContent.trim());`, (titles) => titles.length === 2, 'two serials');
      assert.deepEqual(portal.requests('get_ordered_list', 'series').filter((e) => e.query.search).map((e) => e.search), ['?action=get_ordered_list&type=series&search=ser&max_page_items=100']);

      await clickText(driver, 'app-stalker-search', 'Serial Dreams');
      await waitFor(driver, `return [...document.querySelectorAll('app-stalker-series-view .season-name')].map((e) => e.textContent.trim());`, (names) => names.join() === 'Specials,Season 2,Season 10', 'the seasons in order');
      await shot(driver, 'stalker-series-view');

      await driver.executeScript(`document.querySelectorAll('app-stalker-series-view .episodes')[1].querySelectorAll('button')[2].click();`);
      await waitUntil(() => portal.requests('create_link').length === 1, 'the link request');
      const [link] = portal.requests('create_link');
      assert.equal(link.path, '/portal.php');
      assert.deepEqual(
        { type: link.query.type, cmd: link.query.cmd, series: link.query.series },
        { type: 'vod', cmd: SEASONS[1].cmd, series: '3' },
      );
      const time = `const v = document.querySelector('mat-dialog-container video'); return v ? v.currentTime : null;`;
      await waitFor(driver, time, (t0) => t0 > 0.5, 'the clip playing in the player dialog', 30_000);
      await waitFor(driver, `return document.querySelector('mat-dialog-container')?.textContent.includes('Serial Dreams') || null;`, Boolean, "the serial's name as the dialog title");
      await driver.executeScript(`document.querySelector('.cdk-overlay-backdrop')?.click(); document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));`);
      await waitFor(driver, `return document.querySelector('mat-dialog-container') ? null : true;`, Boolean, 'the dialog closed');

      await clickText(driver, 'app-stalker-series-view app-favorites-button', 'Adicionar aos favoritos');
      await waitFor(driver, `return document.querySelector('app-favorites-button')?.textContent ?? null;`, (text) => text?.includes('Remover dos favoritos'), 'the toggle in its remove form');
    });
  });

  test('a serial picked in a series category shows its seasons in place of the grid', async (t) => {
    await captureOnFailure('stalker-portal', t, async () => {
      const { driver } = app;
      await driver.findElement({ css: 'app-navigation [data-content-type="series"]' }).click();
      await clickText(driver, 'app-stalker-main-container app-category-view', SERIES_CATEGORY.title);
      await waitFor(driver, `return location.pathname;`, (p) => p.endsWith(`/series/${SERIES_CATEGORY.id}`), 'the series category address');
      await clickText(driver, 'app-grid-list', 'Serial Dreams');
      const seasons = `return [...document.querySelectorAll('app-category-content-view app-stalker-series-view .season-name')].map((e) => e.textContent.trim());`;
      await waitFor(driver, seasons, (names) => names.join() === 'Specials,Season 2,Season 10', "the serial's seasons in the grid's place");
      await shot(driver, 'stalker-series-in-category');
    });
  });

  test('after a restart the favourites list the serial and the channel, the recently viewed the serial; a channel is removed', async (t) => {
    await captureOnFailure('stalker-portal', t, async () => {
      await app.close();
      app = await launch(profile);
      await waitForApp(app.driver);
      const { driver } = app;
      await openPortalFromHome(driver);

      await driver.findElement({ css: 'app-navigation .favorites-link' }).click();
      const cards = `return [...document.querySelectorAll('app-favorites-layout .card-title-text')].map((e) => e.textContent.trim());`;
      const tabs = `return [...document.querySelectorAll('app-favorites-layout app-category-view')].map((e) => e.textContent.replace(/\\s+/g, ' ').trim()).join();`;
      await waitFor(driver, tabs, (text) => text.includes('Filmes (0)') && text.includes('TV ao vivo (1)') && text.includes('Séries (1)'), 'the tab counts');
      await clickText(driver, 'app-favorites-layout app-category-view', 'Séries (1)');
      await waitFor(driver, cards, (titles) => titles.join() === 'Serial Dreams', 'the serial favourite');
      await shot(driver, 'stalker-favorites');

      await clickText(driver, 'app-favorites-layout app-category-view', 'TV ao vivo (1)');
      await waitFor(driver, cards, (titles) => titles.length === 1 && titles[0].startsWith('Channel'), 'the channel favourite');
      await driver.findElement({ css: 'app-favorites-layout .remove-button' }).click();
      await waitFor(driver, tabs, (text) => text.includes('TV ao vivo (0)'), 'the channel gone');

      await driver.findElement({ css: 'app-navigation .recent-link' }).click();
      await waitFor(driver, tabs, (text) => text.includes('Séries (1)'), 'the recently viewed serial');
      await clickText(driver, 'app-favorites-layout app-category-view', 'Séries (1)');
      await waitFor(driver, cards, (titles) => titles.join() === 'Serial Dreams', 'the serial in recently viewed');

      assert.deepEqual(portal.requests('handshake'), []);
      assert.ok(portal.log.every((entry) => entry.cookie === `mac=${MAC}`), 'every request carried the mac cookie alone');
    });
  });
});

describe('Stalker portal in the browser edition', { skip: SKIP }, () => {
  let portal;
  let edition;
  let browser;

  before(async () => {
    portal = await startStalkerPortal({ macAddress: MAC });
    edition = await startEdition({ passStalker: true });
    browser = await launchBrowser();
    await browser.context.route(/\/api\/latest-version\.php$/, (route) => route.fulfill({ json: { name: '2.0.0' } }));
  });

  after(() =>
    closeAll(
      () => browser?.close(),
      () => edition?.close(),
      () => portal?.close(),
    ),
  );

  test('lists the film categories through the backend and plays a film in the player dialog', async () => {
    const { page } = browser;
    await page.goto(`${edition.url}/`, { waitUntil: 'load' });
    await page.locator('app-home').waitFor({ timeout: 20_000 });
    await storePlaylistsInPage(page, [recordOf(portal.portalUrl)]);
    await page.reload({ waitUntil: 'load' });
    await page.locator('app-playlist-item .playlist-card', { hasText: TITLE }).first().click({ timeout: 20_000 });
    await page.locator('app-stalker-main-container app-category-view').getByText('Action', { exact: true }).click({ timeout: 20_000 });
    await page.locator('app-grid-list').getByText('Silent Harbour', { exact: true }).click({ timeout: 20_000 });
    await page.locator('app-vod-details .play').click({ timeout: 20_000 });
    await page.waitForFunction(() => (document.querySelector('mat-dialog-container video')?.currentTime ?? 0) > 0.5, null, { timeout: 30_000 });
    assert.ok(edition.requests.some((r) => r.startsWith('/api/stalker?url=') && r.includes('action=get_categories&type=vod&macAddress=')), edition.requests.join('\n'));
    assert.ok(portal.requests('create_link').length >= 1);
  });

  test('Downloads, from the home shortcut and from the portal rail, says in one line that the desktop program downloads: no spinner, no folder buttons', async () => {
    const page = await browser.context.newPage();
    const { problems } = watchPageProblems(page);
    try {
      const shown = () =>
        page.locator('app-downloads').evaluate((el) => ({
          line: el.querySelector('.desktop-only')?.textContent.trim() ?? null,
          // What else it says: nothing of a folder, a spinner or a button the browser lacks.
          other: ['Carregando', 'Baixar', 'Mudar pasta', 'Abrir pasta', 'Nenhum'].filter((word) => el.textContent.includes(word)),
          spinner: !!el.querySelector('mat-progress-bar, mat-spinner, .spinning'),
          buttons: [...el.querySelectorAll('button')].map((b) => (b.classList.contains('back-button') ? 'back' : b.className)),
        }));
      const expected = {
        line: 'Os downloads são feitos apenas pela versão desktop do aplicativo.',
        other: [],
        spinner: false,
        buttons: ['back'],
      };
      await page.goto(`${edition.url}/`, { waitUntil: 'load' });
      await page.locator('.shortcut-downloads').click({ timeout: 20_000 });
      await page.locator('app-downloads .desktop-only').waitFor({ timeout: 20_000 });
      assert.deepEqual(await shown(), expected);
      for (const [width, height] of [[800, 600], [1280, 960]]) {
        await page.setViewportSize({ width, height });
        await page.waitForFunction(([w, h]) => innerWidth === w && innerHeight === h, [width, height]);
        mkdirSync(OUT_DIR, { recursive: true });
        await page.screenshot({ path: path.join(OUT_DIR, `stalker-browser-downloads-${width}x${height}.png`) });
      }
      // The shortcut stays on the home page; the portal's rail leads to the same page.
      await page.locator('app-downloads .back-button').click();
      await page.locator('app-playlist-item .playlist-card', { hasText: TITLE }).first().click({ timeout: 20_000 });
      await page.locator('app-navigation .downloads-link').click({ timeout: 20_000 });
      await page.locator('app-downloads .desktop-only').waitFor({ timeout: 20_000 });
      assert.deepEqual(await shown(), expected);
      assert.deepEqual(problems.filter((p) => !/latest-version/.test(p)), []);
    } finally {
      await page.close();
    }
  });
});
