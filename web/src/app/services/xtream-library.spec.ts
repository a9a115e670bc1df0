import { TestBed } from '@angular/core/testing';

import { DatabaseService, SQL_CLIENT } from './database.service';
import { FavoritesService, LIBRARY_FEATURE_SQL } from './favorites.service';
import { createSqliteFixture, SqliteFixture } from './testing/sqlite-fixture';
import { buildCategoryMap, prepareBulkInsertData, readRowLines } from './xtream-library-rows';

const P = 'acc-1';

function rows<T = Record<string, unknown>>(fixture: SqliteFixture, sql: string, values: (string | number)[] = []): T[] {
  const statement = fixture.db.prepare(sql);
  statement.bind(values);
  const out: T[] = [];
  while (statement.step()) out.push(statement.getAsObject() as T);
  statement.free();
  return out;
}

const count = (fixture: SqliteFixture, sql: string, values: (string | number)[] = []) =>
  Number(Object.values(rows(fixture, sql, values)[0])[0]);

describe('prepareBulkInsertData', () => {
  const map = buildCategoryMap([
    { id: 11, xtream_id: 5 },
    { id: 12, xtream_id: '6' },
    { id: 13, xtream_id: 0 },
  ]);

  it.each([
    ['name before title, rating, added, first image', 'movie', { stream_id: '42', name: 'Film', title: 'T', category_id: '5', rating: '7.5', added: '1700000000', stream_icon: 'i.png', cover: 'c.png' }, [11, 'Film', '7.5', '1700000000', 'i.png', 42, 'movie']],
    ['title when the name is empty, rating_imdb, poster', 'live', { stream_id: 7, name: '', title: 'Channel', category_id: 6, rating: 0, rating_imdb: '6', poster: 'p.png' }, [12, 'Channel', '6', '', 'p.png', 7, 'live']],
    ['"Unknown Stream " and the id without name or title', 'movie', { stream_id: '99', category_id: 5 }, [11, 'Unknown Stream 99', '', '', '', 99, 'movie']],
    ['series: title before name, last_modified for added, added ignored', 'series', { series_id: '8', title: 'Show', name: 'N', category_id: '6', last_modified: '1710000000', added: '1', cover: 'c.png' }, [12, 'Show', '', '1710000000', 'c.png', 8, 'series']],
    ['"Unknown Series " and the id, no category as provider id 0', 'series', { series_id: 3 }, [13, 'Unknown Series 3', '', '', '', 3, 'series']],
    ['leading digits of ids after white space', 'movie', { stream_id: ' 12abc', category_id: ' 6 x' }, [12, 'Unknown Stream  12abc', '', '', '', 12, 'movie']],
    ['an empty id as 0', 'live', { stream_id: '', name: 'x', category_id: 5 }, [11, 'x', '', '', '', 0, 'live']],
  ] as const)('takes %s', (_name, type, entry, expected) => {
    expect(prepareBulkInsertData([entry as never], type, map)).toEqual([expected]);
  });

  it.each([
    ['an unknown category', 'movie', { stream_id: 1, category_id: 77 }],
    ['a film without category', 'movie', { stream_id: 1 }],
    ['a channel whose category has no digits', 'live', { stream_id: 1, category_id: 'abc' }],
    ['a value that is no record', 'live', null],
  ] as const)('drops %s', (_name, type, entry) => {
    expect(prepareBulkInsertData([entry as never], type, map)).toEqual([]);
  });
});

describe('readRowLines', () => {
  const encode = (rows: unknown[]) => new TextEncoder().encode(rows.map((row) => `${JSON.stringify(row)}\n`).join(''));
  const parseRowLines = (bytes: Uint8Array) => readRowLines([bytes]);

  it('reads every row of an answer of several slices and pieces, texts with escaped line breaks, commas and wide letters whole', async () => {
    const odd = ['line\nbreak', 'comma, "quoted" ]', 'água \u2028 ☃ 𝄞', '', null];
    // Wide letters all along, so a slice boundary that split one would show.
    const rows = Array.from({ length: 9000 }, (_, i) => ({ id: i, title: `${odd[i % odd.length]} ${'é'.repeat(i % 97)}`, rating: i % 3 ? null : 7.5 }));
    const bytes = encode(rows);
    expect(bytes.length).toBeGreaterThan(2 * 256 * 1024);
    expect(await parseRowLines(bytes)).toEqual(rows);
    async function* pieces() {
      for (const part of [rows.slice(0, 10), [], rows.slice(10, 5000), rows.slice(5000)]) yield encode(part);
    }
    expect(await readRowLines(pieces())).toEqual(rows);
  });

  it.each([
    ['no rows', new Uint8Array(0), []],
    ['a last line without its line break', new TextEncoder().encode('{"a":1}\n{"a":2}'), [{ a: 1 }, { a: 2 }]],
    ['blank lines', new TextEncoder().encode('\n{"a":1}\n\n'), [{ a: 1 }]],
  ])('reads %s', async (_name, bytes, expected) => {
    expect(await parseRowLines(bytes)).toEqual(expected);
  });

  it('fails on a line that is not JSON', async () => {
    await expect(parseRowLines(new TextEncoder().encode('{"a":1}\n{"a":\n'))).rejects.toThrow(SyntaxError);
  });
});

describe('library statements on real SQLite with the host migrations', () => {
  let fixture: SqliteFixture;
  let db: DatabaseService;

  beforeEach(async () => {
    fixture = await createSqliteFixture();
    TestBed.configureTestingModule({ providers: [{ provide: SQL_CLIENT, useValue: fixture.client }] });
    db = TestBed.inject(DatabaseService);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    fixture.db.run("INSERT INTO playlists (id, name, type) VALUES (?, 'Account', 'xtream'), ('acc-2', 'Other', 'xtream')", [P]);
  });

  const films = (n: number, category = '5') =>
    Array.from({ length: n }, (_, i) => ({ stream_id: 1000 + i, name: `Film ${i}`, category_id: category, added: String(1_700_000_000 + i) }));

  describe('import statements', () => {
    it('stores a list of 250 in statements of 100, 100 and 50, counting 100, 200, 250, and reads it newest first', async () => {
      await db.saveXtreamCategories(P, [{ category_id: '5', category_name: 'Drama' }], 'movies');
      const progress: number[] = [];
      const stored = await db.saveXtreamContent(P, films(250), 'movie', (n) => progress.push(n));
      expect(stored).toBe(250);
      expect(progress).toEqual([100, 200, 250]);
      const inserts = fixture.log.join(';\n').split(';\n').filter((q) => q.startsWith('INSERT INTO content ('));
      expect(inserts.map((q) => q.split('(?, ?, ?, ?, ?, ?, ?)').length - 1)).toEqual([100, 100, 50]);
      expect(await db.hasXtreamContent(P, 'movie')).toBe(true);
      expect(await db.hasXtreamContent(P, 'live')).toBe(false);
      const read = await db.getXtreamContent(P, 'movie');
      expect(read).toHaveLength(250);
      expect(read[0]).toEqual({ id: expect.any(Number), category_id: expect.any(Number), title: 'Film 249', rating: '', added: '1700000249', poster_url: '', xtream_id: 1249, type: 'movie' });
      expect(await db.getXtreamCategories(P, 'movies')).toEqual([{ id: expect.any(Number), playlist_id: P, name: 'Drama', type: 'movies', xtream_id: 5 }]);
    });

    it('takes a whole list back when one group fails, so the kind stays absent', async () => {
      await db.saveXtreamCategories(P, [{ category_id: '5', category_name: 'Drama' }], 'movies');
      fixture.failNext(/INSERT INTO content/, 'disk I/O error');
      const progress: number[] = [];
      await expect(db.saveXtreamContent(P, films(1500), 'movie', (n) => progress.push(n))).rejects.toBe('disk I/O error');
      expect(count(fixture, 'SELECT COUNT(*) FROM content')).toBe(0);
      expect(await db.hasXtreamContent(P, 'movie')).toBe(false);
      expect(fixture.log).toContain('ROLLBACK');
    });

    it('takes a category list back when one entry lacks its name', async () => {
      const list = [{ category_id: 1, category_name: 'A' }, { category_id: 2 }] as never[];
      await expect(db.saveXtreamCategories(P, list, 'live')).rejects.toMatch(/NOT NULL/);
      expect(await db.hasXtreamCategories(P, 'live')).toBe(false);
    });
  });

  describe('a list stored from a body the host holds', () => {
    // Entries of every shape the page-side conversion has a rule for, each list in one body.
    const odd: unknown[] = [
      { stream_id: '42', name: 'Film', title: 'T', category_id: '5', rating: '7.5', added: '1700000000', stream_icon: 'i.png', cover: 'c.png' },
      { stream_id: 7, name: '', title: 'Titled', category_id: 6, rating: 0, rating_imdb: '6', poster: 'p.png' },
      { stream_id: '99', category_id: 5 },
      { stream_id: null, category_id: 5 },
      { stream_id: false, name: null, title: 0, category_id: 5 },
      { stream_id: ' 12abc', category_id: ' 6 x', name: 123, rating: 8, added: 1700000001 },
      { stream_id: '', name: 'x', category_id: 5, rating: 7.25, stream_icon: '', poster: 0, cover: 'cover.png' },
      { stream_id: 3.9, name: true, category_id: 5.7, rating: 2.0, added: false },
      { stream_id: '-4', name: { a: 1 }, category_id: '+5', rating_imdb: ['a', 1, true] },
      { stream_id: 'abc', name: 'no digits in the id', category_id: 5 },
      { stream_id: 1, name: 'unknown category', category_id: 77 },
      { stream_id: 2, name: 'no category' },
      { stream_id: 3, name: 'category without digits', category_id: 'abc' },
      { stream_id: 4, name: 'category true', category_id: true },
      { stream_id: 5, name: 'category 0', category_id: 0 },
      { stream_id: 6, name: 'Ñame with "quotes" and \\ and é', category_id: '6' },
      [1, 2],
      null,
      'text',
      17,
    ];
    const series: unknown[] = [
      { series_id: '8', title: 'Show', name: 'N', category_id: '6', last_modified: '1710000000', added: '1', cover: 'c.png' },
      { series_id: 3 },
      { series_id: 4, name: 'Named', category_id: '' },
      { name: 'no id', category_id: 5, last_modified: 0 },
      { series_id: 5, title: '', name: '', category_id: 'x' },
    ];

    beforeEach(async () => {
      await db.saveXtreamCategories(P, [{ category_id: 5, category_name: 'A' }, { category_id: '6', category_name: 'B' }], 'movies');
      await db.saveXtreamCategories(P, [{ category_id: 0, category_name: 'Zero' }, { category_id: 6, category_name: 'S' }, { category_id: 5, category_name: 'T' }], 'series');
    });

    // The list as the host binds its entries: objects only, null members as absent, true/false as 1/0,
    // objects and arrays as their JSON text. Entries of plain texts and numbers are left as they are.
    const asBound = (list: readonly unknown[]) =>
      list
        .filter((entry) => entry !== null && typeof entry === 'object' && !Array.isArray(entry))
        .map((entry) =>
          Object.fromEntries(
            Object.entries(entry as Record<string, unknown>)
              .filter(([, value]) => value !== null)
              .map(([key, value]) => [key, typeof value === 'boolean' ? Number(value) : typeof value === 'object' ? JSON.stringify(value) : value]),
          ),
        );

    const storedValues = (type: string) =>
      fixture.db.exec(`SELECT category_id, title, rating, added, poster_url, xtream_id, type FROM content WHERE type = '${type}' ORDER BY id`)[0]?.values ?? [];

    it.each([
      ['films', 'movie', 'movies', odd],
      ['series', 'series', 'series', series],
    ] as const)('stores the %s the page-side conversion stores, in entry order, and lets go of the body', async (_name, type, categoryType, list) => {
      const map = buildCategoryMap(rows<{ id: number; xtream_id: number }>(fixture, 'SELECT id, xtream_id FROM categories WHERE playlist_id = ? AND type = ?', [P, categoryType]));
      const expected = prepareBulkInsertData(asBound(list) as never[], type, map);
      const rid = fixture.holdBody(JSON.stringify(list));
      const outcome = await db.storeXtreamContentBody(P, rid, type);
      expect(outcome).toEqual({ length: list.length, stored: expected.length });
      // Through SQLite's own conversion of each bound value, as the page's rows would be stored.
      fixture.db.run('CREATE TEMP TABLE expected AS SELECT * FROM content WHERE 0');
      for (const row of expected) fixture.db.run('INSERT INTO expected (category_id, title, rating, added, poster_url, xtream_id, type) VALUES (?, ?, ?, ?, ?, ?, ?)', row as unknown as never[]);
      expect(storedValues(type)).toEqual(fixture.db.exec('SELECT category_id, title, rating, added, poster_url, xtream_id, type FROM expected')[0].values);
      expect(fixture.heldBodies()).toEqual([]);
    });

    it('teaches the title index the rows of each stored list, and only those', async () => {
      const integrity = () => fixture.db.run("INSERT INTO content_search(content_search) VALUES ('integrity-check')");
      await db.storeXtreamContentBody(P, fixture.holdBody(JSON.stringify([{ stream_id: 1, name: 'Água Viva', category_id: 5 }, { stream_id: 2, name: 'Other', category_id: 6 }])), 'movie');
      integrity();
      // A second list, and one that stores nothing, after it.
      await db.storeXtreamContentBody(P, fixture.holdBody(JSON.stringify([{ series_id: 3, name: 'ÁGUA SÉRIE', category_id: 5 }])), 'series');
      await db.storeXtreamContentBody(P, fixture.holdBody('[]'), 'movie');
      integrity();
      expect((await db.searchXtreamContent(P, 'água', ['movie', 'series'])).map((row) => row.title)).toEqual(['Água Viva', 'ÁGUA SÉRIE']);
    });

    it.each([
      ['an object', '{"user_info": {}}', null],
      ['null', 'null', null],
      ['an empty array', '[]', 0],
    ])('stores nothing for %s and gives its length (%j)', async (_name, body, length) => {
      expect(await db.storeXtreamContentBody(P, fixture.holdBody(body), 'movie')).toEqual({ length, stored: 0 });
      expect(count(fixture, 'SELECT COUNT(*) FROM content')).toBe(0);
    });

    it.each([
      ['a body that is no JSON', '[{"stream_id": 1,', 'Failed to parse API response as JSON'],
      ['an HTML page', '<!DOCTYPE html><html><body>Login</body></html>', 'API returned HTML instead of JSON'],
    ])('fails for %s, storing nothing', async (_name, body, text) => {
      await expect(db.storeXtreamContentBody(P, fixture.holdBody(body), 'movie')).rejects.toThrow(text);
      expect(count(fixture, 'SELECT COUNT(*) FROM content')).toBe(0);
    });

    it('fails for a body that is gone', async () => {
      const rid = fixture.holdBody('[]');
      await db.storeXtreamContentBody(P, rid, 'movie');
      await expect(db.storeXtreamContentBody(P, rid, 'movie')).rejects.toBe(`resource id ${rid} is invalid`);
    });

    it('reads the rows back through the byte path as the plain select reads them', async () => {
      await db.storeXtreamContentBody(P, fixture.holdBody(JSON.stringify(films(1200))), 'movie');
      const plain = await db.select(`SELECT content.id, content.category_id, content.title, content.rating, content.added, content.poster_url, content.xtream_id, content.type FROM content INNER JOIN categories ON content.category_id = categories.id WHERE categories.playlist_id = ? AND content.type = ? ORDER BY content.added DESC`, [P, 'movie']);
      expect(await db.getXtreamContent(P, 'movie')).toEqual(plain);
      expect(plain).toHaveLength(1200);
    });
  });

  describe('searches and history', () => {
    beforeEach(async () => {
      await db.saveXtreamCategories(P, [{ category_id: 1, category_name: 'News' }], 'live');
      await db.saveXtreamCategories(P, [{ category_id: 5, category_name: 'Drama' }], 'movies');
      await db.saveXtreamCategories('acc-2', [{ category_id: 5, category_name: 'Drama' }], 'movies');
      await db.saveXtreamContent(P, [{ stream_id: 1, name: 'World NEWS', category_id: 1 }], 'live');
      await db.saveXtreamContent(P, [{ stream_id: 1, name: 'news of the day', category_id: 5 }, { stream_id: 2, name: 'Ñews', category_id: 5 }], 'movie');
      await db.saveXtreamContent('acc-2', [{ stream_id: 3, name: 'Bad News', category_id: 5 }], 'movie');
    });

    it('lists the global history newest first and clears it', async () => {
      expect(await db.getGlobalRecentlyViewed()).toEqual([]);
      const [live] = rows<{ id: number }>(fixture, "SELECT id FROM content WHERE type = 'live'");
      fixture.db.run("INSERT INTO recently_viewed (content_id, playlist_id, viewed_at) VALUES (?, ?, '2026-01-02 10:00:00')", [live.id, P]);
      const history = await db.getGlobalRecentlyViewed();
      expect(history).toEqual([expect.objectContaining({ id: live.id, title: 'World NEWS', playlist_id: P, playlist_name: 'Account', viewed_at: '2026-01-02 10:00:00' })]);
      await db.clearGlobalRecentlyViewed();
      expect(await db.getGlobalRecentlyViewed()).toEqual([]);
    });

    it('keeps a film and a channel with one provider id apart in the favourites and the lookups', async () => {
      const favorites = TestBed.inject(FavoritesService);
      const [film] = rows<{ id: number }>(fixture, "SELECT id FROM content WHERE type = 'movie' AND xtream_id = 1");
      await favorites.addToFavorites({ content_id: film.id, playlist_id: P });
      expect(await favorites.isFavorite(1, P, 'movie')).toBe(true);
      expect(await favorites.isFavorite(1, P, 'live')).toBe(false);
      expect(rows(fixture, LIBRARY_FEATURE_SQL.contentByProviderId, [1, 'live', P])).toHaveLength(1);
      const [favorite] = await new Promise<{ title: string; added_at: string }[]>((resolve) => favorites.getFavorites(P).subscribe(resolve));
      expect(favorite).toMatchObject({ title: 'news of the day', content_id: film.id, playlist_id: P, added_at: expect.any(String) });
      await favorites.removeFromFavorites(film.id, P);
      expect(await favorites.isFavorite(1, P, 'movie')).toBe(false);
    });

    it('renames the account row and reports a failed rename as false', async () => {
      expect(await db.updateXtreamPlaylist({ id: P, name: 'Renamed' })).toBe(true);
      expect(rows(fixture, 'SELECT name FROM playlists WHERE id = ?', [P])).toEqual([{ name: 'Renamed' }]);
      expect(await db.updateXtreamPlaylist({ id: P, name: null as never })).toBe(false);
    });
  });

  describe('refresh', () => {
    const categories = {
      live: [{ category_id: 1, category_name: 'News' }],
      movies: [{ category_id: 5, category_name: 'Drama' }, { category_id: 6, category_name: 'Comedy' }],
      series: [{ category_id: 9, category_name: 'Shows' }],
    };
    const content = {
      live: Array.from({ length: 30 }, (_, i) => ({ stream_id: i, name: `Ch ${i}`, category_id: 1 })),
      movies: Array.from({ length: 100 }, (_, i) => ({ stream_id: i, name: `Film ${i}`, category_id: i % 2 ? 5 : 6 })),
      series: Array.from({ length: 20 }, (_, i) => ({ series_id: i, name: `Show ${i}`, category_id: 9 })),
    };
    const idOf = (type: string, xtreamId: number) =>
      rows<{ id: number }>(fixture, 'SELECT content.id FROM content JOIN categories ON content.category_id = categories.id WHERE categories.playlist_id = ? AND content.type = ? AND content.xtream_id = ?', [P, type, xtreamId])[0]?.id;
    const snapshot = () => ({
      categories: rows(fixture, 'SELECT name, type, xtream_id FROM categories WHERE playlist_id = ? ORDER BY id', [P]),
      content: rows(fixture, 'SELECT title, type, xtream_id FROM content ORDER BY id'),
      favorites: rows(fixture, 'SELECT content_id, added_at FROM favorites ORDER BY id'),
      recent: rows(fixture, 'SELECT content_id, viewed_at FROM recently_viewed ORDER BY id'),
    });

    beforeEach(async () => {
      await db.refreshXtreamData(P, categories, content);
      // A film and a channel share provider id 3; both are favourites, the film is in the history too.
      fixture.db.run("INSERT INTO favorites (content_id, playlist_id, added_at) VALUES (?, ?, '2025-01-01 08:00:00'), (?, ?, '2025-02-01 08:00:00')", [idOf('movie', 3), P, idOf('live', 3), P]);
      fixture.db.run("INSERT INTO recently_viewed (content_id, playlist_id, viewed_at) VALUES (?, ?, '2025-03-01 08:00:00')", [idOf('movie', 3), P]);
    });

    it('rebuilds the library, re-links each favourite by id and type with its old time, and counts over the kinds together', async () => {
      const changed = {
        ...content,
        // The film moves category; the channel with id 3 leaves the provider.
        movies: content.movies.map((film) => (film.stream_id === 3 ? { ...film, category_id: 6 } : film)),
        live: content.live.filter((channel) => channel.stream_id !== 3),
      };
      const progress: number[] = [];
      await db.refreshXtreamData(P, categories, changed, (n) => progress.push(n));
      expect(progress).toEqual([29, 129, 149]);
      expect(rows(fixture, 'SELECT content_id, added_at FROM favorites')).toEqual([{ content_id: idOf('movie', 3), added_at: '2025-01-01 08:00:00' }]);
      expect(rows(fixture, 'SELECT content_id, viewed_at FROM recently_viewed')).toEqual([{ content_id: idOf('movie', 3), viewed_at: '2025-03-01 08:00:00' }]);
      expect(count(fixture, 'SELECT COUNT(*) FROM content')).toBe(149);
    });

    it.each([
      ['a category entry without its name', () => ({ categories: { ...categories, series: [{ category_id: 9 }] }, content })],
      ['a failing group', () => (fixture.failNext(/INSERT INTO content/), { categories, content })],
    ])('rolls back on %s and leaves every row as it was', async (_name, arrange) => {
      const before = snapshot();
      const { categories: c, content: l } = arrange();
      await expect(db.refreshXtreamData(P, c, l as never)).rejects.toBeDefined();
      expect(snapshot()).toEqual(before);
    });

    it.each([null, { error: 'x' }, 'text'])('keeps the films with their favourites and history when their answer is %j, and refreshes the rest', async (answer) => {
      const before = snapshot();
      const film = idOf('movie', 3);
      const renamed = { live: content.live.map((c) => ({ ...c, name: `${c.name} new` })), movies: answer, series: [] };
      const progress: number[] = [];
      await db.refreshXtreamData(P, { ...categories, movies: answer as never }, renamed, (n) => progress.push(n));
      const after = snapshot();
      expect(after.content.filter((r) => r['type'] === 'movie')).toEqual(before.content.filter((r) => r['type'] === 'movie'));
      expect(after.categories.filter((r) => r['type'] === 'movies')).toEqual(before.categories.filter((r) => r['type'] === 'movies'));
      // The film's favourite is untouched; the channel's is carried over to its new row.
      expect(after.favorites).toEqual([
        { content_id: film, added_at: '2025-01-01 08:00:00' },
        { content_id: idOf('live', 3), added_at: '2025-02-01 08:00:00' },
      ]);
      expect(after.recent).toEqual(before.recent);
      expect(after.content.filter((r) => r['type'] === 'live').every((r) => String(r['title']).endsWith(' new'))).toBe(true);
      // An empty list really empties its kind.
      expect(after.content.filter((r) => r['type'] === 'series')).toEqual([]);
      expect(progress).toEqual([30]);
    });

    it('binds the re-link ids as values, not as statement text', async () => {
      await db.refreshXtreamData(P, categories, content);
      const lookups = fixture.log.filter((q) => q.startsWith('SELECT id, xtream_id, type FROM content WHERE id IN'));
      expect(lookups).toEqual(['SELECT id, xtream_id, type FROM content WHERE id IN (?, ?)']);
    });
  });
});
