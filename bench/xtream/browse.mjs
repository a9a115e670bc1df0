// Browsing a 200,000-stream Xtream Codes account in the real program: switching the content type,
// opening a category of 20,000 films and changing page, each from the click to the next painted
// frame, beside a bare filter-and-slice of the same list in the same page; and how many short
// guides scrolling a 5,000-channel category to its end asks for.
import { invoke, removeDir } from '../../e2e/lib/desktop.mjs';
import { stopDisplay } from '../../e2e/lib/display.mjs';
import { makeLibrary, startXtreamServer } from '../../e2e/lib/xtream-server.mjs';
import { launchWithAccount, median, ms, timed } from './page-timing.mjs';

// Six categories of each kind: 5,000 channels, 20,000 films and about 8,333 series in each.
const SIZES = {
  live: Number(process.env.XTREAM_BENCH_LIVE ?? 30_000),
  vod: Number(process.env.XTREAM_BENCH_VOD ?? 120_000),
  series: Number(process.env.XTREAM_BENCH_SERIES ?? 50_000),
  categories: 6,
  unknownEvery: 0,
};
const RUNS = Number(process.env.XTREAM_BENCH_RUNS ?? 9);
const TARGET_MS = 100;
const USER = 'browse';
const PASSWORD = 'browse-pw';
const PLAYLIST_ID = '4a3b9b2f-1c8d-4e6f-8071-8b9cad0e1f30';

/** The same list through SQL, then a bare filter of one category and a slice of one page, timed. */
const BARE = `
  const [db, playlistId, categoryId, finish] = arguments;
  (async () => {
    const rows = await window.__CORVANE_IPC__.invoke('plugin:sql|select', {
      db,
      query: "SELECT content.id, content.category_id, content.title, content.rating, content.added, content.poster_url, content.xtream_id, content.type FROM content JOIN categories ON content.category_id = categories.id WHERE categories.playlist_id = ? AND content.type = 'movie'",
      values: [playlistId],
    });
    const times = [];
    for (let run = 0; run < 25; run++) {
      const t0 = performance.now();
      const page = rows.filter((row) => row.category_id === categoryId).slice(25, 50);
      times.push(performance.now() - t0);
      if (page.length !== 25) return finish({ error: 'page of ' + page.length });
    }
    finish({ times, rows: rows.length });
  })().catch((error) => finish({ error: String(error) }));`;

async function main() {
  console.log(`Generating ${SIZES.live} channels, ${SIZES.vod} films, ${SIZES.series} series in ${SIZES.categories} categories each...`);
  const server = await startXtreamServer([{ username: USER, password: PASSWORD, lists: { 1: makeLibrary(SIZES) } }]);
  const { app, profile, db } = await launchWithAccount({ id: PLAYLIST_ID, title: 'Bench', serverUrl: server.url, username: USER, password: PASSWORD, scriptTimeout: 900_000 });
  try {
    const { driver } = app;
    await driver.executeScript(`history.pushState(null, '', '/xtreams/' + arguments[0]); dispatchEvent(new PopStateEvent('popstate', { state: null }));`, PLAYLIST_ID);
    console.log('Importing (the first opening)...');
    await driver.wait(
      async () => driver.executeScript(`return !document.querySelector('app-loading-overlay') && document.querySelectorAll('app-xtream-main-container .category-entry').length === ${SIZES.categories + 1};`),
      900_000,
    );

    const switching = [];
    const opening = [];
    const paging = [];
    for (let run = 0; run < RUNS; run++) {
      switching.push(await timed(driver, 'app-navigation [data-content-type="series"]', '', () => document.querySelector('app-xtream-main-container .category-entry:nth-child(2) .category-name')?.textContent.startsWith('Series')));
      switching.push(await timed(driver, 'app-navigation [data-content-type="vod"]', '', () => document.querySelector('app-xtream-main-container .category-entry:nth-child(2) .category-name')?.textContent.startsWith('Films')));
      opening.push(await timed(driver, 'app-xtream-main-container .category-entry', 'Films 1', () => document.querySelectorAll('app-grid-list .card').length > 0 && document.querySelector('.content-title')?.textContent.includes('Films 1')));
      paging.push(await timed(driver, 'mat-paginator .mat-mdc-paginator-navigation-next', '', () => document.querySelector('.mat-mdc-paginator-range-label')?.textContent.trim().startsWith('26 ')));
    }
    const categoryId = (await invoke(driver, 'plugin:sql|select', { db, query: "SELECT id FROM categories WHERE playlist_id = ? AND type = 'movies' AND name = 'Films 1'", values: [PLAYLIST_ID] })).value[0].id;
    const bare = await driver.executeAsyncScript(BARE, db, PLAYLIST_ID, categoryId);
    if (bare.error) throw new Error(bare.error);

    // Live: one category of 5,000 channels, scrolled to its end in steps.
    await timed(driver, 'app-navigation [data-content-type="live"]', '', () => document.querySelectorAll('app-live-stream-layout .category-entry').length > 0);
    const before = server.requests(USER, 'get_short_epg').length;
    await timed(driver, 'app-live-stream-layout .category-entry', 'Live 1', () => document.querySelectorAll('app-portal-channels-list .channel-row').length > 0);
    const scroll = await driver.executeAsyncScript(`
      const finish = arguments[0];
      const viewport = document.querySelector('app-portal-channels-list cdk-virtual-scroll-viewport');
      // Each row's first and last moment drawn: a row drawn 200 ms or longer may ask for its programme.
      const seen = new Map();
      let most = 0;
      const look = () => {
        const rows = document.querySelectorAll('app-portal-channels-list .channel-row');
        most = Math.max(most, rows.length);
        const now = performance.now();
        rows.forEach((row) => {
          const times = seen.get(row.dataset.streamId);
          if (times) times.last = now;
          else seen.set(row.dataset.streamId, { first: now, last: now });
        });
      };
      const step = () => {
        look();
        if (viewport.scrollTop + viewport.clientHeight >= viewport.scrollHeight - 1)
          return setTimeout(() => {
            look();
            const stayed = [...seen.values()].filter((times) => times.last - times.first >= 200).length;
            finish({ seen: seen.size, stayed, most, height: viewport.clientHeight });
          }, 2000);
        viewport.scrollTop += viewport.clientHeight / 2;
        setTimeout(step, 30);
      };
      step();`);
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const guides = server.requests(USER, 'get_short_epg').length - before;

    const rows = [
      ['switching content type', switching],
      ['opening a category of 20,000 films', opening],
      ['changing page', paging],
    ];
    const bareMedian = median(bare.times);
    console.log(`\nFilms in SQL: ${bare.rows}; runs: ${RUNS}`);
    console.log(`bare filter-and-slice of the same list in the page: median ${ms(bareMedian)}`);
    let missed = false;
    for (const [name, values] of rows) {
      const m = median(values);
      // A median that cannot be worked out (NaN) is a miss, not a pass.
      const met = m < TARGET_MS;
      missed ||= !met;
      console.log(`${name}: median ${ms(m)} (${(m / Math.max(bareMedian, 0.01)).toFixed(1)}x the bare pass), target < ${TARGET_MS} ms${met ? '' : ' MISSED'}`);
    }
    const guidesMet = guides <= scroll.stayed;
    console.log(
      `scrolling 5,000 channels to the end: ${scroll.seen} rows rendered on the way (at most ${scroll.most} at once, ${scroll.stayed} drawn 200 ms or longer), ${guides} short-guide requests, target <= ${scroll.stayed}${guidesMet ? '' : ' MISSED'}`,
    );
    if (!guidesMet) missed = true;
    process.exitCode = missed ? 1 : 0;
  } finally {
    await app.close();
    removeDir(profile);
    await server.close();
    await stopDisplay();
  }
}

await main();
