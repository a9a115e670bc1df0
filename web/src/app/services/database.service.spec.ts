import { TestBed } from '@angular/core/testing';

import type { Playlist } from '../../../shared/playlist.interface';
import { DatabaseService, SQL_CLIENT, SqlClient } from './database.service';
import { SELECT_ABANDONED } from './host-client';
import { createSqliteFixture, SqliteFixture } from './testing/sqlite-fixture';

const XTREAM: Playlist = { _id: 'p1', title: 'Server', serverUrl: 'http://s.tv', username: 'u', password: 'pw' };

function count(fixture: SqliteFixture, sql: string): number {
  return Number(fixture.db.exec(sql)[0].values[0][0]);
}

/** One playlist row with `categories` categories, one content row each, a favourite and a recent row. */
function seed(fixture: SqliteFixture, id: string, categories: number): void {
  fixture.db.run("INSERT INTO playlists (id, name, type) VALUES (?, 'x', 'xtream')", [id]);
  for (let i = 0; i < categories; i++) {
    fixture.db.run("INSERT INTO categories (playlist_id, name, type, xtream_id) VALUES (?, 'c', 'live', ?)", [id, i]);
    fixture.db.run("INSERT INTO content (category_id, title, xtream_id, type) VALUES (last_insert_rowid(), 't', ?, 'live')", [i]);
  }
  if (categories > 0) {
    fixture.db.run('INSERT INTO favorites (content_id, playlist_id) VALUES ((SELECT MIN(id) FROM content), ?)', [id]);
    fixture.db.run('INSERT INTO recently_viewed (content_id, playlist_id) VALUES ((SELECT MIN(id) FROM content), ?)', [id]);
  }
  fixture.indexTitles();
}

describe('DatabaseService on real SQLite with the host migrations', () => {
  let fixture: SqliteFixture;
  let service: DatabaseService;

  function setUp(client?: SqlClient) {
    TestBed.configureTestingModule({ providers: [{ provide: SQL_CLIENT, useValue: client ?? fixture.client }] });
    service = TestBed.inject(DatabaseService);
  }

  beforeEach(async () => {
    fixture = await createSqliteFixture();
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  describe('playlist rows', () => {
    beforeEach(() => setUp());

    it('createPlaylist stores the Xtream row, always with type xtream, and refuses a second one', async () => {
      await service.createPlaylist({ ...XTREAM, macAddress: 'aa' });
      const row = await service.getPlaylistById('p1');
      expect(row).toMatchObject({ id: 'p1', name: 'Server', serverUrl: 'http://s.tv', username: 'u', password: 'pw', type: 'xtream' });
      expect(row!.date_created).toBeTruthy();
      await expect(service.createPlaylist(XTREAM)).rejects.toMatch(/UNIQUE constraint failed/);
    });

    it('getPlaylistById answers null for an unknown id', async () => {
      expect(await service.getPlaylistById('nope')).toBeNull();
    });
  });

  describe('deletePlaylist', () => {
    beforeEach(() => setUp());

    it('deletes a playlist without categories with no content statement', async () => {
      fixture.db.run("INSERT INTO playlists (id, name, type) VALUES ('m3u', 'x', 'm3u-url')");
      expect(await service.deletePlaylist('m3u')).toBe(true);
      expect(fixture.log.some((q) => q.startsWith('DELETE FROM content'))).toBe(false);
      expect(count(fixture, 'SELECT COUNT(*) FROM playlists')).toBe(0);
    });

    it('deletes 45 categories in content batches of 20, 20 and 5 and leaves other playlists alone', async () => {
      seed(fixture, 'p1', 45);
      seed(fixture, 'p2', 2);
      expect(await service.deletePlaylist('p1')).toBe(true);
      const batches = fixture.log.filter((q) => q.startsWith('DELETE FROM content')).map((q) => q.split('?').length - 1);
      expect(batches).toEqual([20, 20, 5]);
      expect(fixture.log[0]).toBe('BEGIN TRANSACTION');
      expect(fixture.log.at(-1)).toBe('COMMIT');
      expect(count(fixture, "SELECT COUNT(*) FROM categories WHERE playlist_id = 'p1'")).toBe(0);
      expect(count(fixture, 'SELECT COUNT(*) FROM content')).toBe(2);
      expect(count(fixture, "SELECT COUNT(*) FROM playlists WHERE id = 'p2'")).toBe(1);
    });

    it('rolls everything back when the second content batch fails', async () => {
      seed(fixture, 'p1', 45);
      let batch = 0;
      const client: SqlClient = {
        ...fixture.client,
        execute: (db, query, values) => {
          if (query.startsWith('DELETE FROM content') && ++batch === 2) return Promise.reject('disk I/O error');
          return fixture.client.execute(db, query, values);
        },
      };
      TestBed.resetTestingModule();
      setUp(client);
      expect(await service.deletePlaylist('p1')).toBe(false);
      expect(count(fixture, 'SELECT COUNT(*) FROM content')).toBe(45);
      expect(count(fixture, 'SELECT COUNT(*) FROM favorites')).toBe(1);
      expect(count(fixture, 'SELECT COUNT(*) FROM recently_viewed')).toBe(1);
      expect(fixture.log.at(-1)).toBe('ROLLBACK');
    });

    it('answers false when the connection cannot be loaded, and loads again on the next call', async () => {
      const load = vi.fn().mockRejectedValueOnce('no SQL service').mockResolvedValue('sqlite:database.db');
      TestBed.resetTestingModule();
      setUp({ ...fixture.client, load });
      expect(await service.deletePlaylist('p1')).toBe(false);
      expect(await service.deletePlaylist('p1')).toBe(true);
      await service.getPlaylistById('p1');
      expect(load).toHaveBeenCalledTimes(2);
    });
  });

  describe('transaction', () => {
    beforeEach(() => setUp());

    it('holds statements of other callers until it commits', async () => {
      let release!: () => void;
      const gate = new Promise<void>((resolve) => (release = resolve));
      let releaseEnd!: () => void;
      const end = new Promise<void>((resolve) => (releaseEnd = resolve));
      const tx = service.transaction(async (t) => {
        await t.execute("INSERT INTO playlists (id, name, type) VALUES ('a', 'x', 'xtream')");
        await gate;
        await t.execute("INSERT INTO playlists (id, name, type) VALUES ('b', 'x', 'xtream')");
        await end;
      });
      const logged = (id: string) => fixture.log.some((q) => q.includes(`'${id}'`));
      await vi.waitFor(() => expect(logged('a')).toBe(true));
      const outsider = service.execute("INSERT INTO playlists (id, name, type) VALUES ('outsider', 'x', 'xtream')");
      release();
      // A statement of the transaction sent after the outsider has run; the outsider still waits.
      await vi.waitFor(() => expect(logged('b')).toBe(true));
      expect(logged('outsider')).toBe(false);
      releaseEnd();
      await Promise.all([tx, outsider]);
      const order = fixture.log.filter((q) => /COMMIT|outsider/.test(q));
      expect(order).toEqual(['COMMIT', "INSERT INTO playlists (id, name, type) VALUES ('outsider', 'x', 'xtream')"]);
    });

    it('leaves the connection outside a transaction when the first ROLLBACK fails', async () => {
      fixture.failNext(/^ROLLBACK$/, 'channel closed');
      await expect(
        service.transaction(async (t) => {
          await t.execute("INSERT INTO playlists (id, name, type) VALUES ('a', 'x', 'xtream')");
          throw new Error('work failed');
        }),
      ).rejects.toThrow('work failed');
      // A later transaction can begin: the connection is not inside one.
      await service.transaction((t) => t.execute("INSERT INTO playlists (id, name, type) VALUES ('b', 'x', 'xtream')"));
      expect(fixture.db.exec('SELECT id FROM playlists')[0].values.flat()).toEqual(['b']);
    });

    it('a select abandoned while it waits behind a transaction leaves at once, never runs, and keeps the order of those behind it', async () => {
      let release!: () => void;
      const gate = new Promise<void>((resolve) => (release = resolve));
      const tx = service.transaction(async (t) => {
        await t.execute("INSERT INTO playlists (id, name, type) VALUES ('a', 'x', 'xtream')");
        await gate;
      });
      await vi.waitFor(() => expect(fixture.log.some((q) => q.includes("'a'"))).toBe(true));
      const controller = new AbortController();
      const abandoned = service.select("SELECT 'abandoned' AS n", [], { signal: controller.signal });
      const behind = service.select<{ n: string }>("SELECT 'behind' AS n");
      controller.abort();
      await expect(abandoned).rejects.toBe(SELECT_ABANDONED);
      // Still inside the transaction: the caller queued behind waits for its end, not for the abandoned one.
      expect(fixture.log.some((q) => q.includes("'behind'"))).toBe(false);
      release();
      expect(await behind).toEqual([{ n: 'behind' }]);
      await tx;
      expect(fixture.log.some((q) => q.includes("'abandoned'"))).toBe(false);
      // Already abandoned when asked: answered at once too.
      const late = new AbortController();
      late.abort();
      await expect(service.select('SELECT 1', [], { signal: late.signal })).rejects.toBe(SELECT_ABANDONED);
    });

    it('a failed transaction does not block the callers queued behind it', async () => {
      const failing = service.transaction(() => Promise.reject(new Error('boom')));
      const after = service.select<{ n: number }>('SELECT 1 AS n');
      await expect(failing).rejects.toThrow('boom');
      expect(await after).toEqual([{ n: 1 }]);
    });
  });

  describe('watch positions and watched marks', () => {
    beforeEach(() => {
      setUp();
      fixture.db.run("INSERT INTO playlists (id, name, type) VALUES ('p1', 'x', 'xtream'), ('p2', 'y', 'xtream')");
    });

    it('a second save replaces the row of its key, and the text episode number finds the integer row', async () => {
      await service.saveEpisodeProgress('p1', 7, '1', '3', 10.5, 1200);
      await service.saveEpisodeProgress('p1', 7, '1', '3', 12.25, 1200);
      await service.saveEpisodeProgress('p2', 7, '1', '3', 99, 1200);
      const row = await service.getEpisodeProgress('p1', 7, '1', 3);
      expect(row).toMatchObject({ playlist_id: 'p1', series_id: 7, season: '1', episode_num: 3, current_time: 12.25, duration: 1200 });
      expect(row!.last_updated).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
      expect(count(fixture, "SELECT COUNT(*) FROM episode_progress WHERE playlist_id = 'p1'")).toBe(1);
      // Seasons are text: "01" is another season.
      expect(await service.getEpisodeProgress('p1', 7, '01', '3')).toBeNull();
    });

    it('films: save, read, replace and delete under their own key', async () => {
      expect(await service.getMovieProgress('p1', 42)).toBeNull();
      await service.saveMovieProgress('p1', 42, 12, 30);
      await service.saveMovieProgress('p1', 42, 13, 30);
      await service.saveMovieProgress('p1', 43, 5, 30);
      expect(await service.getMovieProgress('p1', 42)).toMatchObject({ movie_id: 42, current_time: 13, duration: 30 });
      await service.deleteMovieProgress('p1', 42);
      expect(await service.getMovieProgress('p1', 42)).toBeNull();
      expect(await service.getMovieProgress('p1', 43)).not.toBeNull();
    });

    it('a save issued before the deletion at the end runs first, so the title ends with no row and one mark', async () => {
      // A player's pause save comes just before the end of a title; neither call is awaited in between.
      const pending = service.saveEpisodeProgress('p1', 7, '0', '0', 29.9, 30);
      const deleted = service.deleteEpisodeProgress('p1', 7, '0', '0');
      const marked = service.markEpisodeAsWatched('p1', 7, '0', '0');
      await Promise.all([pending, deleted, marked, service.markEpisodeAsWatched('p1', 7, '0', '0')]);
      expect(count(fixture, 'SELECT COUNT(*) FROM episode_progress')).toBe(0);
      expect(count(fixture, "SELECT COUNT(*) FROM watched_episodes WHERE season = '0' AND episode_num = 0")).toBe(1);
    });

    it('marks: a second mark leaves one row, an unmark removes only its key, isEpisodeWatched follows', async () => {
      expect(await service.isEpisodeWatched('p1', 7, '1', 3)).toBe(false);
      await service.markEpisodeAsWatched('p1', 7, '1', 3);
      fixture.db.run("UPDATE watched_episodes SET watched_at = '2000-01-01 00:00:00'");
      await service.markEpisodeAsWatched('p1', 7, '1', '3');
      await service.markEpisodeAsWatched('p1', 7, '1', 4);
      await service.markEpisodeAsWatched('p2', 7, '1', 3);
      const marks = await service.getWatchedEpisodesForSeries('p1', 7);
      expect(marks.map((m) => [m.season, m.episode_num]).sort()).toEqual([
        ['1', 3],
        ['1', 4],
      ]);
      expect(marks.find((m) => m.episode_num === 3)!.watched_at).not.toBe('2000-01-01 00:00:00');
      await service.unmarkEpisodeAsWatched('p1', 7, '1', '3');
      expect(await service.isEpisodeWatched('p1', 7, '1', 3)).toBe(false);
      expect(await service.isEpisodeWatched('p1', 7, '1', 4)).toBe(true);
      expect(await service.isEpisodeWatched('p2', 7, '1', 3)).toBe(true);
      expect(await service.getWatchedEpisodesForSeries('p1', 8)).toEqual([]);
    });

    it('lists a series by season text, then episode number, and films newest save first', async () => {
      for (const [season, episode] of [
        ['2', 1],
        ['10', 1],
        ['1', 10],
        ['1', 2],
      ] as const) {
        await service.saveEpisodeProgress('p1', 7, season, episode, 5, 60);
      }
      await service.saveEpisodeProgress('p2', 7, '1', 1, 5, 60);
      const rows = await service.getAllEpisodeProgressForSeries('p1', 7);
      expect(rows.map((r) => `${r.season}/${r.episode_num}`)).toEqual(['1/2', '1/10', '10/1', '2/1']);
      // "current_time" is a keyword too: the rows must carry the column, not the clock.
      expect(rows.every((r) => r.current_time === 5)).toBe(true);

      await service.saveMovieProgress('p1', 1, 5, 60);
      await service.saveMovieProgress('p1', 2, 6, 60);
      fixture.db.run("UPDATE movie_progress SET last_updated = '2020-01-01 00:00:00' WHERE movie_id = 2");
      await service.saveMovieProgress('p2', 3, 7, 60);
      expect((await service.getAllMovieProgressForPlaylist('p1')).map((r) => r.movie_id)).toEqual([1, 2]);
    });

    it('updates change an existing row only, and a missing length is stored as 0', async () => {
      await service.updateEpisodeProgress('p1', 7, '1', 3, 10, 20);
      await service.updateMovieProgress('p1', 42, 10, 20);
      expect(count(fixture, 'SELECT COUNT(*) FROM episode_progress') + count(fixture, 'SELECT COUNT(*) FROM movie_progress')).toBe(0);

      await service.saveEpisodeProgress('p1', 7, '1', 3, 1, null as unknown as number);
      await service.saveMovieProgress('p1', 42, 1, 30);
      expect(await service.getEpisodeProgress('p1', 7, '1', 3)).toMatchObject({ current_time: 1, duration: 0 });
      await service.updateEpisodeProgress('p1', 7, '1', '3', 11, 21);
      await service.updateMovieProgress('p1', 42, 12, 31);
      expect(await service.getEpisodeProgress('p1', 7, '1', 3)).toMatchObject({ current_time: 11, duration: 21 });
      expect(await service.getMovieProgress('p1', 42)).toMatchObject({ current_time: 12, duration: 31 });
      await expect(service.updateMovieProgress('p1', 42, null as unknown as number, 1)).rejects.toMatch(/NOT NULL/);
    });

    it('deleting the playlist row removes its positions and marks', async () => {
      await service.saveEpisodeProgress('p1', 7, '1', 3, 1, 2);
      await service.markEpisodeAsWatched('p1', 7, '1', 3);
      await service.saveMovieProgress('p1', 42, 1, 2);
      await service.saveMovieProgress('p2', 42, 1, 2);
      fixture.db.run("DELETE FROM playlists WHERE id = 'p1'");
      const left = ['episode_progress', 'watched_episodes', 'movie_progress'].map((t) => count(fixture, `SELECT COUNT(*) FROM ${t}`));
      expect(left).toEqual([0, 0, 1]);
    });

    it('rejects a save for a playlist without its row', async () => {
      await expect(service.saveMovieProgress('nope', 42, 1, 2)).rejects.toMatch(/FOREIGN KEY constraint failed/);
    });
  });
});
