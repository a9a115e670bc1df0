// The browser edition in chromium at 800 px: the settings rows inside their box (also after Save),
// and the Xtream Codes bar's breadcrumb on one line with a search field showing its icon and placeholder;
// at 800×600 and 1280×960, crumbs cut by the ellipsis show their whole text as a tooltip.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchBrowser } from '../lib/browser.mjs';
import { startEdition } from '../lib/edition-server.mjs';
import { storePlaylistsInPage } from '../lib/page-storage.mjs';
import { E2E_ROOT, WEB_DIST } from '../lib/paths.mjs';
import { startXtreamServer } from '../lib/xtream-server.mjs';
import { closeAll } from '../lib/teardown.mjs';

// A trail longer than the bar at 1280 px as well: its crumbs are cut at both sizes.
const LONG_CATEGORY = 'Dramas Premiados em Festivais de Cinema de Todo o Mundo, com Legendas em Português e Áudio Original das Produções';
const LONG_SERIES = 'A Longa Viagem das Marés do Atlântico Norte Contada por Quem Viveu Nelas Durante Três Gerações de Pescadores e Faroleiros';

const USER = 'narrow';
const PASSWORD = 'pw';
const LISTS = {
  vod_categories: [{ category_id: '1', category_name: 'Documentários e Reportagens Especiais' }],
  vod_streams: [{ stream_type: 'movie', stream_id: 41, name: 'Harbour', stream_icon: '', rating: '5', added: '1700000300', category_id: '1', container_extension: 'mp4' }],
  series_categories: [
    { category_id: '3', category_name: 'Séries Internacionais Premiadas' },
    { category_id: '4', category_name: LONG_CATEGORY },
  ],
  series: [
    { series_id: 70, name: 'Tide', cover: '', rating: '7', last_modified: '1700000000', category_id: '3' },
    { series_id: 71, name: LONG_SERIES, cover: '', rating: '7', last_modified: '1700000000', category_id: '4' },
  ],
  live_categories: [],
  live_streams: [],
};
const SERIES_INFO = {
  info: { name: 'Tide', plot: 'Waves.', genre: 'Drama', releaseDate: '2020-01-01', cover: '', backdrop_path: [] },
  episodes: { 1: [{ id: 1, episode_num: 1, title: 'Pilot', container_extension: 'mp4', info: {} }] },
};

const OUT_DIR = path.join(E2E_ROOT, 'out');
const SKIP = existsSync(path.join(WEB_DIST, 'index.html')) ? false : `no UI build in ${WEB_DIST}`;

/** Runs in the page: each settings row against the box it scrolls in, and how far the box is scrolled sideways. */
const settingsRows = () => {
  const box = document.querySelector('app-settings .settings-rows');
  if (!box) return null;
  const b = box.getBoundingClientRect();
  const rows = [...box.querySelectorAll('.row')].map((row) => {
    const r = row.getBoundingClientRect();
    const label = row.querySelector('.label')?.getBoundingClientRect();
    return { text: row.querySelector('.label')?.textContent.trim().slice(0, 30), left: r.left, right: r.right, labelLeft: label?.left ?? null };
  });
  return { left: b.left, right: b.right, scrollLeft: box.scrollLeft, scrollWidth: box.scrollWidth, clientWidth: box.clientWidth, rows };
};

function assertRowsInside(g, what) {
  assert.ok(g, `${what}: no settings rows`);
  assert.equal(g.scrollLeft, 0, `${what}: the rows are scrolled sideways by ${g.scrollLeft} px`);
  assert.ok(g.scrollWidth <= g.clientWidth, `${what}: the rows are wider than their box (${g.scrollWidth} > ${g.clientWidth})`);
  for (const row of g.rows) {
    assert.ok(row.left >= g.left - 0.5 && row.right <= g.right + 0.5, `${what}: the row "${row.text}" (${row.left}–${row.right}) outside its box (${g.left}–${g.right})`);
    if (row.labelLeft !== null) assert.ok(row.labelLeft >= g.left - 0.5, `${what}: the label "${row.text}" starts left of its box`);
  }
}

describe('the browser edition at 800 px', { skip: SKIP }, () => {
  let server;
  let edition;
  let browser;
  let page;

  const shot = async (name) => {
    mkdirSync(OUT_DIR, { recursive: true });
    await page.screenshot({ path: path.join(OUT_DIR, `${name}.png`) });
  };

  before(async () => {
    server = await startXtreamServer([{ username: USER, password: PASSWORD, lists: { 1: LISTS }, seriesInfo: () => SERIES_INFO }]);
    edition = await startEdition({ passXtream: true });
    browser = await launchBrowser({ viewport: { width: 800, height: 600 } });
    page = browser.page;
    // The maker's online service is not reachable from here; answer its version check.
    await browser.context.route(/\/api\/latest-version\.php$/, (route) => route.fulfill({ json: { name: '2.0.0' } }));
    await page.goto(`${edition.url}/`, { waitUntil: 'load' });
    await storePlaylistsInPage(page, [
      { _id: 'narrow-1', title: 'Narrow account', serverUrl: server.url, username: USER, password: PASSWORD, importDate: new Date().toISOString() },
    ]);
  });

  after(() =>
    closeAll(
      () => browser?.close(),
      () => edition?.close(),
      () => server?.close(),
    ),
  );

  test('settings: the rows stay inside their box, before and after Save', async () => {
    await page.goto(`${edition.url}/settings`, { waitUntil: 'load' });
    await page.locator('app-settings .save-button').waitFor({ timeout: 15_000 });
    await page.waitForFunction(() => document.querySelectorAll('app-settings .settings-rows .row').length > 3);
    assertRowsInside(await page.evaluate(settingsRows), 'settings at 800 px');
    // Save waits for a change; the checkbox keeps the focus, as a user's click leaves it.
    await page.locator('app-settings .captions-checkbox input').check();
    await page.locator('app-settings .save-button').click();
    await page.getByText('Sucesso! A configuração foi salva.').waitFor();
    await shot('browser-layout-settings-saved-800');
    assertRowsInside(await page.evaluate(settingsRows), 'settings at 800 px after Save');
  });

  test('the bar: the breadcrumb on one line, the search field with its icon and the whole placeholder', async () => {
    // The card's click below waits for the page; "load" also waits for every late asset.
    await page.goto(`${edition.url}/`, { waitUntil: 'domcontentloaded' });
    await page.locator('app-playlist-item .playlist-card', { hasText: 'Narrow account' }).first().click({ timeout: 20_000 });
    await page.locator('app-navigation-bar mat-button-toggle[data-type="series"] button').click({ timeout: 20_000 });
    await page.locator('app-browser-category-view .category', { hasText: 'Séries Internacionais' }).click({ timeout: 20_000 });
    // The search field shows in the category's grid.
    await page.locator('app-navigation-bar .search input').waitFor({ timeout: 20_000 });
    const field = await page.evaluate(() => {
      const r = (e) => e.getBoundingClientRect();
      const label = document.querySelector('app-navigation-bar .search');
      const icon = label.querySelector('mat-icon');
      const input = label.querySelector('input');
      const style = getComputedStyle(input);
      const canvas = document.createElement('canvas').getContext('2d');
      canvas.font = style.font;
      return {
        icon: { width: r(icon).width, size: parseFloat(getComputedStyle(icon).fontSize), scrollWidth: icon.scrollWidth, clientWidth: icon.clientWidth },
        placeholder: input.placeholder,
        placeholderWidth: canvas.measureText(input.placeholder).width,
        inputWidth: input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
        fieldWidth: r(label).width,
      };
    });
    await shot('browser-layout-search-800');
    assert.equal(Math.round(field.fieldWidth), 160, JSON.stringify(field));
    // The glyph's box as wide as its size: a squeezed box showed only the ring of the magnifier, like a "Q".
    assert.ok(field.icon.size >= 18 && field.icon.width >= field.icon.size - 0.5 && field.icon.scrollWidth <= field.icon.clientWidth, `the magnifier is cut: ${JSON.stringify(field.icon)}`);
    assert.equal(field.placeholder, 'Search by name');
    assert.ok(field.placeholderWidth <= field.inputWidth, `the placeholder (${field.placeholderWidth} px) does not fit the field (${field.inputWidth} px)`);

    await page.getByText('Tide', { exact: true }).first().click({ timeout: 20_000 });
    // The deepest trail: the categories, the category and the series.
    await page.waitForFunction(() => document.querySelectorAll('app-navigation-bar .crumb').length >= 3, null, { timeout: 20_000 });
    const bar = await page.evaluate(() => {
      const r = (e) => e.getBoundingClientRect();
      const trail = document.querySelector('app-navigation-bar .breadcrumbs');
      return {
        crumbs: [...trail.querySelectorAll('.crumb')].map((c) => ({ text: c.textContent.trim(), top: r(c).top, bottom: r(c).bottom })),
        trailHeight: r(trail).height,
        panelHeight: r(document.querySelector('app-navigation-bar .sub-panel')).height,
      };
    });
    await shot('browser-layout-bar-800');
    assert.ok(bar.crumbs.length >= 3, JSON.stringify(bar));
    const lineHeight = bar.crumbs[0].bottom - bar.crumbs[0].top;
    for (const crumb of bar.crumbs) assert.ok(Math.abs(crumb.top - bar.crumbs[0].top) < 1, `the crumbs are not on one line: ${JSON.stringify(bar.crumbs)}`);
    assert.ok(bar.trailHeight <= Math.max(lineHeight, 24) + 1, `the trail takes ${bar.trailHeight} px`);
    // One line of tools (icon buttons of 40 px) with 10 px above and below; the stacked trail took 110 px.
    assert.ok(bar.panelHeight <= 64, `the sub-panel takes ${bar.panelHeight} px`);
  });

  test('the bar at 800×600 and 1280×960: the trail on one line, each cut crumb ends in an ellipsis with its whole text as its tooltip', async () => {
    await page.goto(`${edition.url}/`, { waitUntil: 'domcontentloaded' });
    await page.locator('app-playlist-item .playlist-card', { hasText: 'Narrow account' }).first().click({ timeout: 20_000 });
    await page.locator('app-navigation-bar mat-button-toggle[data-type="series"] button').click({ timeout: 20_000 });
    await page.locator('app-browser-category-view .category', { hasText: 'Cinema de Todo o Mundo' }).click({ timeout: 20_000 });
    await page.getByText(LONG_SERIES, { exact: true }).first().click({ timeout: 20_000 });
    await page.locator('app-browser-serial-details h2').waitFor({ timeout: 20_000 });
    await page.waitForFunction(() => document.querySelectorAll('app-navigation-bar .crumb').length === 3, null, { timeout: 20_000 });
    for (const [width, height] of [[800, 600], [1280, 960]]) {
      await page.setViewportSize({ width, height });
      await page.waitForFunction(([w, h]) => innerWidth === w && innerHeight === h, [width, height]);
      const crumbs = await page.evaluate(() =>
        [...document.querySelectorAll('app-navigation-bar .crumb')].map((c) => ({
          text: c.textContent.trim(),
          title: c.getAttribute('title'),
          cut: c.scrollWidth > c.clientWidth,
          overflow: getComputedStyle(c).textOverflow,
          top: c.getBoundingClientRect().top,
        })),
      );
      await shot(`browser-layout-crumbs-${width}x${height}`);
      const what = `at ${width}×${height}: ${JSON.stringify(crumbs)}`;
      assert.deepEqual(crumbs.map((c) => c.text), ['All categories', LONG_CATEGORY, LONG_SERIES], what);
      for (const crumb of crumbs) assert.ok(Math.abs(crumb.top - crumbs[0].top) < 1, `the crumbs are not on one line ${what}`);
      assert.ok(crumbs.some((c) => c.cut), `no crumb is cut, so the tooltips are not tested ${what}`);
      for (const crumb of crumbs.filter((c) => c.cut)) {
        assert.equal(crumb.overflow, 'ellipsis', `"${crumb.text}" is cut without an ellipsis ${what}`);
        assert.equal(crumb.title, crumb.text, `the cut crumb "${crumb.text}" has no tooltip with its whole text ${what}`);
      }
    }
    await page.setViewportSize({ width: 800, height: 600 });
  });
});
