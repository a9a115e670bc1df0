// Two small accounts in a real SQLite file for the library screens' tests: "Zeta" and "alpha" share a title.
import type { SqliteFixture } from '../../services/testing/sqlite-fixture';

export const ZETA = 'zeta-id';
export const ALPHA = 'alpha-id';

/** Category row ids, fixed by insertion order. */
export const CATEGORY = { zetaLive: 1, zetaFilms: 2, zetaSeries: 3, alphaLive: 4, alphaFilms: 5 } as const;

/** Content row ids, fixed by insertion order. */
export const CONTENT = { zetaNews: 1, zetaFilm: 2, zetaOther: 3, zetaShow: 4, alphaNews: 5, alphaFilm: 6 } as const;

export function seedTwoAccounts(fixture: SqliteFixture): void {
  fixture.db.exec(`
    INSERT INTO playlists (id, name, type) VALUES ('${ZETA}', 'Zeta', 'xtream'), ('${ALPHA}', 'alpha', 'xtream');
    INSERT INTO categories (playlist_id, name, type, xtream_id) VALUES
      ('${ZETA}', 'News', 'live', 10), ('${ZETA}', 'Drama', 'movies', 20), ('${ZETA}', 'Shows', 'series', 30),
      ('${ALPHA}', 'News', 'live', 10), ('${ALPHA}', 'Drama', 'movies', 20);
    INSERT INTO content (category_id, title, rating, added, poster_url, xtream_id, type) VALUES
      (1, 'Zeta News', '', '', '', 101, 'live'),
      (2, 'Shared Film', '7', '', 'http://p/zeta.jpg', 201, 'movie'),
      (2, 'Other Film', '', '', '', 202, 'movie'),
      (3, 'Zeta Show', '', '', '', 301, 'series'),
      (4, 'alpha News', '', '', '', 111, 'live'),
      (5, 'Shared Film', '', '', '', 211, 'movie');
  `);
  fixture.indexTitles();
}

export function rowCount(fixture: SqliteFixture, sql: string): number {
  return Number(fixture.db.exec(sql)[0]?.values[0]?.[0] ?? 0);
}
