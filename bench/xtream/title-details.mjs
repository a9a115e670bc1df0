// The series page in the real program with one season of 1,100 episodes: opening that season (to the
// first screenful of rows with their marks) and one watched toggle, for a series with 1,100 stored
// positions and 550 watched marks against the same series with no rows at all, alternating in the same
// run; each from the click to the next painted frame. Then scrolling that season to its last row.
import { invoke, removeDir } from '../../e2e/lib/desktop.mjs';
import { stopDisplay } from '../../e2e/lib/display.mjs';
import { startXtreamServer } from '../../e2e/lib/xtream-server.mjs';
import { launchWithAccount, median, ms, timed } from './page-timing.mjs';

const EPISODES = Number(process.env.TITLE_BENCH_EPISODES ?? 1100);
const RUNS = Number(process.env.TITLE_BENCH_RUNS ?? 9);
const TARGET_RATIO = 1.5;
const TARGET_OPEN_MS = 300;
const USER = 'titles';
const PASSWORD = 'titles-pw';
const PLAYLIST_ID = '5c2d8e41-7a3b-4f19-9e62-0d4b7c8a1e52';
const CATEGORY = '7';
const WITH_ROWS = 8001;
const EMPTY = 8002;
const NOW = Math.floor(Date.now() / 1000);

const LISTS = {
  live_categories: [],
  live_streams: [],
  vod_categories: [],
  vod_streams: [],
  series_categories: [{ category_id: CATEGORY, category_name: 'Long shows' }],
  series: [WITH_ROWS, EMPTY].map((id) => ({ series_id: id, name: `Show ${id}`, category_id: CATEGORY, last_modified: String(NOW) })),
};

function seriesInfo(base) {
  return (id) => ({
    info: { name: `Show ${id}`, cover: '', plot: 'A long season.', genre: 'Drama', releaseDate: '2020-01-01', rating: '7', episode_run_time: '45' },
    seasons: [],
    episodes: {
      1: Array.from({ length: EPISODES }, (_, i) => ({
        id: String(id * 10_000 + i + 1),
        episode_num: i + 1,
        season: 1,
        title: `Episode ${i + 1}`,
        container_extension: 'mp4',
        // Thumbnails from the loopback server (not found there): the page must not wait for them.
        info: { duration: '00:45:00', movie_image: `${base}/thumbs/${id}/${i + 1}.jpg` },
      })),
    },
  });
}

async function seedRows(driver, db) {
  const run = (query, values = []) => invoke(driver, 'plugin:sql|execute', { db, query, values });
  await run('BEGIN TRANSACTION');
  for (let start = 1; start <= EPISODES; start += 100) {
    const numbers = Array.from({ length: Math.min(100, EPISODES - start + 1) }, (_, i) => start + i);
    await run(
      `INSERT INTO episode_progress (playlist_id, series_id, season, episode_num, current_time, duration) VALUES ${numbers.map(() => "(?, ?, '1', ?, ?, 2700)").join(', ')}`,
      numbers.flatMap((n) => [PLAYLIST_ID, WITH_ROWS, n, 60 + n]),
    );
    // Every even episode is marked watched: 550 of 1,100.
    const marked = numbers.filter((n) => n % 2 === 0);
    if (marked.length) {
      await run(`INSERT INTO watched_episodes (playlist_id, series_id, season, episode_num) VALUES ${marked.map(() => "(?, ?, '1', ?)").join(', ')}`, marked.flatMap((n) => [PLAYLIST_ID, WITH_ROWS, n]));
    }
  }
  await run('COMMIT');
}

let lastRequests = () => [];
const goTo = (driver, address) => driver.executeScript(`history.pushState(null, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate', { state: null }));`, address);

const clickText = (driver, selector, text) =>
  driver.wait(
    async () =>
      driver.executeScript(
        `const el = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim().startsWith(arguments[1])); if (el) el.click(); return !!el;`,
        selector,
        text,
      ),
    60_000,
  );

/** Opens the series page from the category's grid and waits for its one season card with the full count. */
async function openSeries(driver, id) {
  await clickText(driver, 'app-xtream-main-container .category-entry', 'Long shows');
  await clickText(driver, 'app-grid-list .card .title', `Show ${id}`);
  await driver.wait(
    async () =>
      driver.executeScript(
        `return document.querySelector('.serial-details .title')?.textContent.trim() === arguments[0] && document.querySelector('.season-card .season-count')?.textContent.trim() === arguments[1];`,
        `Show ${id}`,
        `${EPISODES} ep`,
      ),
    60_000,
  ).catch(async (error) => {
    const seen = await driver.executeScript(`return [location.pathname, document.querySelector('.serial-details .title')?.textContent, document.querySelector('.season-card .season-count')?.textContent, document.querySelector('app-xtream-main-container')?.innerText.slice(0, 400)];`);
    throw new Error(`series ${id} not shown: ${JSON.stringify(seen)} ${JSON.stringify(lastRequests())}`, { cause: error });
  });
}

async function measure(driver, id, marks) {
  await openSeries(driver, id);
  // The first screenful: rows down past the window's bottom (or all of them), every even one marked
  // in the series with rows. (Episode 1's position goes with its first timed mark, so bars are not counted.)
  const open = await timed(
    driver,
    '.season-card',
    '',
    new Function(`return () => {
      const rows = document.querySelectorAll('.episode');
      if (!rows.length) return false;
      const full = rows.length === ${EPISODES} || rows[rows.length - 1].getBoundingClientRect().bottom >= innerHeight;
      const marked = ${marks ? 'Math.floor(rows.length / 2)' : '0'};
      return full && document.querySelectorAll('.episode.watched').length === marked;
    };`)(),
  ).catch(async (error) => {
    const seen = await driver.executeScript(`const rows = document.querySelectorAll('.episode'); return { rows: rows.length, watched: document.querySelectorAll('.episode.watched').length, bars: document.querySelectorAll('.episode .thumb-bar').length, lastBottom: rows[rows.length - 1]?.getBoundingClientRect().bottom, innerHeight };`);
    throw new Error(`season of ${id} not drawn: ${JSON.stringify(seen)}`, { cause: error });
  });
  // Episode 1 is unwatched in both series.
  const row = `.episode[data-episode-num="1"]`;
  const toggle = await timed(driver, `${row} .watched-toggle`, '', new Function(`return () => !!document.querySelector('${row}.watched');`)());
  // Back as it was, untimed, so every run starts alike.
  await driver.executeScript(`document.querySelector(arguments[0]).click();`, `${row} .watched-toggle`);
  await driver.wait(async () => driver.executeScript(`return !document.querySelector(arguments[0]);`, `${row}.watched`), 30_000);
  return { open, toggle };
}

/** The open season scrolled to its end in screen-high steps: ms until the last row shows with its mark. */
const SCROLL_TO_END = `
  const [episodes, finish] = arguments;
  const started = performance.now();
  const step = () => {
    const rows = document.querySelectorAll('.episode');
    const last = document.querySelector('.episode[data-episode-num="' + episodes + '"]');
    if (last && rows.length === episodes && last.classList.contains('watched')) return requestAnimationFrame(() => finish(performance.now() - started));
    if (performance.now() - started > 60000) return finish(-1);
    rows[rows.length - 1].scrollIntoView({ block: 'end' });
    requestAnimationFrame(step);
  };
  step();`;

async function main() {
  const server = await startXtreamServer([{ username: USER, password: PASSWORD, exp_date: null, lists: { 1: LISTS }, seriesInfo: (id) => seriesInfo(server.url)(Number(id)) }]);
  lastRequests = () => server.log.slice(-3);
  const { app, profile, db } = await launchWithAccount({ id: PLAYLIST_ID, title: 'Titles', serverUrl: server.url, username: USER, password: PASSWORD, scriptTimeout: 120_000 });
  try {
    const { driver } = app;
    await seedRows(driver, db);
    await goTo(driver, `/xtreams/${PLAYLIST_ID}/series`);
    await driver.wait(async () => driver.executeScript(`return !document.querySelector('app-loading-overlay') && [...document.querySelectorAll('app-xtream-main-container .category-entry')].some((e) => e.textContent.includes('Long shows'));`), 120_000);

    const results = { [WITH_ROWS]: { open: [], toggle: [] }, [EMPTY]: { open: [], toggle: [] } };
    // One untimed round of each first: the code and the answers are warm for both.
    await measure(driver, WITH_ROWS, Math.floor(EPISODES / 2));
    await measure(driver, EMPTY, 0);
    for (let run = 0; run < RUNS; run++) {
      for (const [id, marks] of [
        [WITH_ROWS, Math.floor(EPISODES / 2)],
        [EMPTY, 0],
      ]) {
        const { open, toggle } = await measure(driver, id, marks);
        results[id].open.push(open);
        results[id].toggle.push(toggle);
      }
    }

    // Scrolling the season with rows to its end: every row drawn on the way, the last one marked.
    await openSeries(driver, WITH_ROWS);
    await driver.executeScript(`document.querySelector('.season-card').click();`);
    await driver.wait(async () => driver.executeScript(`return document.querySelectorAll('.episode').length > 0;`), 30_000);
    const scrollMs = await driver.executeAsyncScript(SCROLL_TO_END, EPISODES);

    console.log(`\nOne season of ${EPISODES} episodes; runs: ${RUNS}`);
    let missed = false;
    for (const [name, key] of [
      ['opening the season', 'open'],
      ['one watched toggle', 'toggle'],
    ]) {
      const full = median(results[WITH_ROWS][key]);
      const empty = median(results[EMPTY][key]);
      const ratio = full / Math.max(empty, 0.01);
      // A figure that cannot be worked out (NaN) is a miss, not a pass.
      const met = ratio <= TARGET_RATIO;
      missed ||= !met;
      console.log(
        `${name}: ${ms(full)} with ${EPISODES} positions and ${Math.floor(EPISODES / 2)} marks, ${ms(empty)} with no rows: ${ratio.toFixed(2)}x, target <= ${TARGET_RATIO}x${met ? '' : ' MISSED'}`,
      );
      if (key === 'open') {
        const slowest = Math.max(full, empty);
        const quick = slowest < TARGET_OPEN_MS;
        missed ||= !quick;
        console.log(`  first screenful: ${ms(slowest)} at most, target < ${TARGET_OPEN_MS} ms${quick ? '' : ' MISSED'}`);
      }
    }
    const reached = scrollMs >= 0;
    console.log(`scrolling the season with rows to its last row (drawn, marked): ${reached ? ms(scrollMs) : 'not reached in 60 s'}`);
    missed ||= !reached;
    process.exitCode = missed ? 1 : 0;
  } finally {
    await app.close();
    removeDir(profile);
    await server.close();
    await stopDisplay();
  }
}

await main();
