import { TestBed } from '@angular/core/testing';

import { DatabaseService, SQL_CLIENT } from './database.service';
import { hostMigrations } from './testing/sqlite-fixture';
import { openSystemSqlite, type SystemSqlite } from './testing/system-sqlite';

const P = 'acc-1';
const ALL = ['live', 'movie', 'series'];

// The statements the searches ran before the title index, for side-by-side runs.
const OLD_ACCOUNT = (types: number) =>
  `SELECT content.* FROM content INNER JOIN categories ON content.category_id = categories.id WHERE content.title LIKE ? AND categories.playlist_id = ? AND content.type IN (${Array(types).fill('?').join(', ')}) LIMIT 50`;
const OLD_GLOBAL = (types: number) =>
  `WITH filtered_content AS (SELECT content.id, content.category_id, content.title, content.rating, content.added, content.poster_url, content.xtream_id, content.type, categories.playlist_id, playlists.name AS playlist_name FROM content INNER JOIN categories ON content.category_id = categories.id INNER JOIN playlists ON categories.playlist_id = playlists.id WHERE content.type IN (${Array(types).fill('?').join(', ')})) SELECT * FROM filtered_content WHERE LOWER(title) LIKE LOWER(?) ORDER BY title LIMIT 50`;

interface Row {
  id: number;
  category_id: number;
  title: string;
  type: string;
  playlist_id: string;
  playlist_name: string;
}

// Titles with accented capitals and small letters, other scripts, quotes, LIKE's wildcards
// as text, equal titles over accounts and types, and more than 50 hits for "Film".
const LIBRARY: Record<string, Record<string, string[]>> = {
  [P]: {
    live: ['World NEWS', 'Água Viva', 'ÁGUA FRESCA', 'Canal "Um"', 'news 100% live', 'Same'],
    movie: ['news of the day', 'Ñews', 'água de coco', 'Ação Total', 'AÇÃO 2', 'Émile', 'Straße', 'Über Alles', 'ΑΘΗΝΑ', 'Мир ТВ', 'Film_1', 'Same',
      ...Array.from({ length: 60 }, (_, i) => `Film ${60 - i}`)],
    series: ['Série Água', 'Same'],
  },
  'acc-2': { movie: ['Bad News', 'Same', 'água viva', 'émile zola'], series: ['Same', 'ação'] },
};
const KIND = { live: 'live', movie: 'movies', series: 'series' } as const;

async function seed(db: DatabaseService) {
  for (const [account, kinds] of Object.entries(LIBRARY)) {
    for (const [type, titles] of Object.entries(kinds)) {
      const kind = KIND[type as keyof typeof KIND];
      // Two categories per kind, so the account order (category, then row) shows.
      await db.saveXtreamCategories(account, [{ category_id: 1, category_name: 'A' }, { category_id: 2, category_name: 'B' }], kind);
      const entries = titles.map((name, i) => ({ [type === 'series' ? 'series_id' : 'stream_id']: 100 + i, name, category_id: 2 - (i % 2) }));
      await db.saveXtreamContent(account, entries as never, type as never);
    }
  }
}

/** What a search must find: the term in the title with every letter's case folded. */
function expected(all: Row[], term: string, types: string[], account?: string): Row[] {
  const hits = all.filter((row) => types.includes(row.type) && row.title.toLowerCase().includes(term.toLowerCase()) && (!account || row.playlist_id === account));
  const byte = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
  hits.sort(account ? (a, b) => a.category_id - b.category_id || a.id - b.id : (a, b) => byte(a.title, b.title) || byte(a.type, b.type) || a.id - b.id);
  return hits.slice(0, 50);
}

// Each case talks to a child process: generous time for a loaded machine.
const SLOW = 60_000;

describe('title search on the system SQLite with the host migrations', () => {
  let sqlite: SystemSqlite;
  let db: DatabaseService;
  let all: Row[];
  const ids = (rows: { id: number }[]) => rows.map((row) => row.id);
  const titles = (rows: { title: string }[]) => rows.map((row) => row.title);

  beforeEach(async () => {
    sqlite = await openSystemSqlite();
    TestBed.configureTestingModule({ providers: [{ provide: SQL_CLIENT, useValue: sqlite.client }] });
    db = TestBed.inject(DatabaseService);
    await sqlite.script(`INSERT INTO playlists (id, name, type) VALUES ('${P}', 'Account', 'xtream'), ('acc-2', 'Other', 'xtream');`);
    await seed(db);
    all = await sqlite.rows<Row>(
      'SELECT content.*, categories.playlist_id, playlists.name AS playlist_name FROM content JOIN categories ON content.category_id = categories.id JOIN playlists ON categories.playlist_id = playlists.id',
    );
  }, SLOW);

  afterEach(() => sqlite.close());

  it.each([
    // Accented capitals written in small letters and the reverse.
    ['água', ALL],
    ['ÁGUA', ALL],
    ['ção', ['movie', 'series']],
    ['AÇÃ', ALL],
    ['émile', ALL],
    ['über', ALL],
    ['αθη', ALL],
    ['мир', ALL],
    // ASCII terms, where the results are exactly the old statement's.
    ['news', ALL],
    ['NEWS', ['movie']],
    ['film', ALL],
    ['film', ['movie', 'series']],
    ['m 1', ['movie']],
    ['same', ALL],
    ['same', ['series']],
    ['al "u', ALL],
    ['da', ALL],
    ['xyz', ALL],
    ['news', []],
  ])('finds %j in %j in every account and in one', async (term, types) => {
    const global = await db.globalSearchContent(term, types);
    expect(global.map((row) => [row.title, row.playlist_id, row.playlist_name])).toEqual(
      expected(all, term, types).map((row) => [row.title, row.playlist_id, row.playlist_name]),
    );
    expect(ids(global)).toEqual(ids(expected(all, term, types)));
    const account = await db.searchXtreamContent(P, term, types);
    expect(ids(account)).toEqual(ids(expected(all, term, types, P)));
    if (/^[\x20-\x7e]*$/.test(term)) {
      // Where the old statements folded every letter there was, the answers are theirs, row for row.
      expect(global).toEqual(await sqlite.rows(OLD_GLOBAL(types.length), [...types, `%${term}%`]));
      // The old account statement had no order: its rows came in the order of the query plan,
      // category then row on a large library; with more than 50 hits the plan picked the 50.
      const before = await sqlite.rows<Row>(OLD_ACCOUNT(types.length), [`%${term}%`, P, ...types]);
      if (before.length < 50) expect([...account].sort((a, b) => a.id - b.id)).toEqual(before.sort((a, b) => a.id - b.id));
    }
  }, SLOW);

  it('keeps "%" and "_" as LIKE wildcards and folds only ASCII in such terms, as before', async () => {
    expect(titles(await db.globalSearchContent('n_ws', ['movie']))).toEqual(['Bad News', 'news of the day']);
    expect(titles(await db.globalSearchContent('w%e', ['live']))).toEqual(['World NEWS', 'news 100% live']);
    expect(titles(await db.globalSearchContent('100%', ALL))).toEqual(['news 100% live']);
    expect(titles(await db.searchXtreamContent(P, 'água_', ALL))).toEqual(['água de coco']);
  }, SLOW);

  it('searches one account and only the given types; every account with its name, skipping rows without a playlist row', async () => {
    expect(titles(await db.searchXtreamContent(P, 'news', ['live', 'movie'])).sort()).toEqual(['World NEWS', 'news 100% live', 'news of the day']);
    expect(titles(await db.searchXtreamContent(P, 'news', ['movie']))).toEqual(['news of the day']);
    await sqlite.script(
      "INSERT INTO playlists (id, name, type) VALUES ('acc-3', 'Gone', 'xtream'); INSERT INTO categories (id, playlist_id, name, type, xtream_id) VALUES (900, 'acc-3', 'D', 'movies', 5); INSERT INTO content (category_id, title, xtream_id, type) VALUES (900, 'news gone', 9, 'movie'); PRAGMA foreign_keys = OFF; DELETE FROM playlists WHERE id = 'acc-3'; PRAGMA foreign_keys = ON;",
    );
    expect((await db.globalSearchContent('NEWS', ['movie'])).map((r) => [r.title, r.playlist_id, r.playlist_name])).toEqual([
      ['Bad News', 'acc-2', 'Other'],
      ['news of the day', P, 'Account'],
    ]);
  }, SLOW);

  it('follows the library through an import, a refresh of one kind and a removal, in step at each', async () => {
    const integrity = () => sqlite.script("INSERT INTO content_search(content_search) VALUES ('integrity-check');");
    await integrity();
    // Few rows go: each title leaves the index. Channels replaced, the rest kept as stored.
    await db.refreshXtreamData(P, { live: [{ category_id: 1, category_name: 'A' }] }, { live: [{ stream_id: 1, name: 'Água Viva', category_id: 1 }] });
    await integrity();
    expect(titles(await db.searchXtreamContent(P, 'água', ['live']))).toEqual(['Água Viva']);
    // Most rows go: the index is built again from the rows left. Films replaced.
    await db.refreshXtreamData(
      P,
      { movies: [{ category_id: 1, category_name: 'A' }] },
      { movies: [{ stream_id: 1, name: 'Nova Água', category_id: 1 }] },
    );
    await integrity();
    expect(titles(await db.searchXtreamContent(P, 'água', ALL)).sort()).toEqual(['Nova Água', 'Série Água', 'Água Viva'].sort());
    expect(await db.searchXtreamContent(P, 'film', ALL)).toEqual([]);
    expect(await db.deletePlaylist(P)).toBe(true);
    await integrity();
    expect(titles(await db.globalSearchContent('água', ALL))).toEqual(['água viva']);
    expect(await sqlite.rows('SELECT rowid FROM content_search WHERE content_search MATCH ?', ['"nova"'])).toEqual([]);
    // A list stored after the removal is found as well.
    await sqlite.script(`INSERT INTO playlists (id, name, type) VALUES ('${P}', 'Again', 'xtream');`);
    await db.saveXtreamCategories(P, [{ category_id: 1, category_name: 'A' }], 'live');
    await db.saveXtreamContent(P, [{ stream_id: 5, name: 'ÁGUA NOVA', category_id: 1 }] as never, 'live');
    await integrity();
    expect(titles(await db.searchXtreamContent(P, 'água', ALL))).toEqual(['ÁGUA NOVA']);
  }, SLOW);

  it('stores and finds titles in a database that ran the index with its triggers', async () => {
    const older = await openSystemSqlite(7);
    try {
      await older.script("INSERT INTO playlists (id, name, type) VALUES ('p', 'Old', 'xtream');");
      TestBed.resetTestingModule();
      TestBed.configureTestingModule({ providers: [{ provide: SQL_CLIENT, useValue: older.client }] });
      const store = TestBed.inject(DatabaseService);
      await store.saveXtreamCategories('p', [{ category_id: 1, category_name: 'A' }], 'movies');
      await expect(store.saveXtreamContent('p', [{ stream_id: 1, name: 'Água Viva', category_id: 1 }] as never, 'movie')).rejects.toMatch(/unsafe use of virtual table/);
      await older.script(hostMigrations().find((migration) => migration.version === 8)!.sql);
      expect(await store.saveXtreamContent('p', [{ stream_id: 1, name: 'Água Viva', category_id: 1 }] as never, 'movie')).toBe(1);
      expect(titles(await store.searchXtreamContent('p', 'água', ALL))).toEqual(['Água Viva']);
    } finally {
      older.close();
    }
  }, SLOW);

  it('indexes the titles of a library stored before the index existed', async () => {
    const older = await openSystemSqlite(6);
    try {
      await older.script(
        "INSERT INTO playlists (id, name, type) VALUES ('p', 'Old', 'xtream'); INSERT INTO categories (id, playlist_id, name, type, xtream_id) VALUES (1, 'p', 'A', 'movies', 1); INSERT INTO content (category_id, title, xtream_id, type) VALUES (1, 'Água Viva', 1, 'movie'), (1, 'Other', 2, 'movie');",
      );
      await older.script(hostMigrations().find((migration) => migration.version === 7)!.sql);
      expect(await older.rows('SELECT title FROM content_search WHERE content_search MATCH ?', ['"água"'])).toEqual([{ title: 'Água Viva' }]);
    } finally {
      older.close();
    }
  }, SLOW);
});
