import { EnvironmentInjector, createEnvironmentInjector, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { MatSnackBar } from '@angular/material/snack-bar';
import { ActivatedRoute, convertToParamMap } from '@angular/router';
import { provideMockStore } from '@ngrx/store/testing';

import { DataService } from '../services/data.service';
import { SQL_CLIENT } from '../services/database.service';
import { PlayerService } from '../media/player.service';
import { settled } from '../services/testing/settled';
import { createSqliteFixture, SqliteFixture } from '../services/testing/sqlite-fixture';
import { SettingsStore } from '../settings-store/settings.store';
import { PLAYLIST_STATE_KEY, initialPlaylistState } from '../state';
import { XtreamStore, resetStartupValues } from './xtream.store';

const A = 'acc-a';
const B = 'acc-b';

/** Two accounts; in A a film, a series and a channel share provider id 7. */
function seed(fixture: SqliteFixture) {
  const run = (sql: string, values: unknown[] = []) => fixture.db.run(sql, values as never);
  for (const [id, name] of [
    [A, 'Alpha'],
    [B, 'Beta'],
  ]) {
    run("INSERT INTO playlists (id, name, serverUrl, username, password, type) VALUES (?, ?, 'http://s', 'u', 'p', 'xtream')", [id, name]);
  }
  run("INSERT INTO categories (id, playlist_id, name, type, xtream_id) VALUES (1, ?, 'Films', 'movies', 1), (2, ?, 'Shows', 'series', 2), (3, ?, 'News', 'live', 3), (4, ?, 'Films', 'movies', 1)", [A, A, A, B]);
  run("INSERT INTO content (id, category_id, title, xtream_id, type) VALUES (10, 1, 'Film 7', 7, 'movie'), (11, 2, 'Show 7', 7, 'series'), (12, 3, 'Channel 7', 7, 'live'), (20, 4, 'Beta film', 7, 'movie')");
  for (let i = 0; i < 60; i++) run("INSERT INTO content (id, category_id, title, xtream_id, type) VALUES (?, 1, ?, ?, 'movie')", [100 + i, `Title ${i}`, 1000 + i]);
  fixture.indexTitles();
}

describe('XtreamStore favourites and recently viewed', () => {
  let fixture: SqliteFixture;
  /** A reactive method's statements and its reload have run to their end. */
  const settle = () => settled(null, fixture);
  let store: XtreamStore;
  let errors: unknown[][];

  beforeEach(async () => {
    fixture = await createSqliteFixture();
    seed(fixture);
    resetStartupValues();
    errors = [];
    vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => void errors.push(args));
    TestBed.configureTestingModule({
      providers: [
        { provide: SQL_CLIENT, useValue: fixture.client },
        { provide: DataService, useValue: { fetchData: async () => null } },
        provideMockStore({ initialState: { [PLAYLIST_STATE_KEY]: initialPlaylistState } }),
        { provide: MatSnackBar, useValue: { open: () => undefined } },
        { provide: SettingsStore, useValue: { streamFormat: signal('ts') } },
        { provide: PlayerService, useValue: { openPlayer: () => undefined } },
      ],
    });
    const route = { snapshot: { paramMap: convertToParamMap({ id: A }) } };
    store = createEnvironmentInjector([XtreamStore, { provide: ActivatedRoute, useValue: route }], TestBed.inject(EnvironmentInjector)).get(XtreamStore);
  });

  const favouriteRows = () => fixture.db.exec('SELECT content_id, playlist_id FROM favorites')[0]?.values ?? [];
  const items = () => store.recentItems() as unknown as Record<string, unknown>[];
  const historyIds = () => items().map((item) => item['xtream_id']);

  describe('favourites', () => {
    it('toggles a film on and off, leaving no row, and follows it in isFavorite', async () => {
      expect(await store.toggleFavorite(7, A, 'movie')).toBe(true);
      expect(store.isFavorite()).toBe(true);
      expect(favouriteRows()).toEqual([[10, A]]);
      expect(await store.toggleFavorite('7', A, 'movie')).toBe(false);
      expect(store.isFavorite()).toBe(false);
      expect(favouriteRows()).toEqual([]);
    });

    it('keeps a channel apart from the film and series of the same provider id', async () => {
      await store.toggleFavorite(7, A, 'live');
      expect(favouriteRows()).toEqual([[12, A]]);
      await store.checkFavoriteStatus(7, A, 'movie');
      expect(store.isFavorite()).toBe(false);
      await store.checkFavoriteStatus(7, A, 'live');
      expect(store.isFavorite()).toBe(true);
    });

    it.each([
      ['an id the account does not hold', 999, A, true],
      ['an empty id', '', A, false],
      ['no playlist', 7, '', false],
    ])('does nothing for %s and leaves isFavorite as it was', async (_case, id, playlist, logs) => {
      await store.toggleFavorite(7, A, 'movie');
      expect(await store.toggleFavorite(id as never, playlist, 'movie')).toBeUndefined();
      expect(store.isFavorite()).toBe(true);
      expect(favouriteRows()).toEqual([[10, A]]);
      expect(errors.some(([text]) => text === 'Content not found in database')).toBe(logs);
    });

    it('reads an empty id as no favourite', async () => {
      await store.toggleFavorite(7, A, 'movie');
      await store.checkFavoriteStatus('', A, 'movie');
      expect(store.isFavorite()).toBe(false);
    });
  });

  describe('recently viewed', () => {
    const view = async (contentId: number, playlistId: string | null = A, type: 'movie' | 'series' = 'movie') => {
      store.addRecentItem({ contentId, playlist: () => (playlistId ? { id: playlistId } : null), type });
      await settle();
    };

    it('keeps one entry per title and moves a repeated view to the top', async () => {
      await view(7);
      fixture.db.run("UPDATE recently_viewed SET viewed_at = '2020-01-01 00:00:00'");
      await view(7, A, 'series');
      expect(historyIds()).toEqual([7, 7]);
      expect(items().map((item) => item['type'])).toEqual(['series', 'movie']);
      fixture.db.run("UPDATE recently_viewed SET viewed_at = '2020-01-01 00:00:00'");
      await view(7);
      expect(items().map((item) => item['type'])).toEqual(['movie', 'series']);
      expect(fixture.db.exec('SELECT COUNT(*) FROM recently_viewed')[0].values[0][0]).toBe(2);
    });

    it('shows the 50 most recent of 60 viewed titles', async () => {
      for (let i = 0; i < 60; i++) {
        await view(1000 + i);
        fixture.db.run('UPDATE recently_viewed SET viewed_at = ? WHERE content_id = ?', [`2024-01-01 00:00:${String(i).padStart(2, '0')}`, 100 + i]);
      }
      store.loadRecentItems({ id: A });
      await settle();
      expect(store.recentItems()).toHaveLength(50);
      expect(historyIds()[0]).toBe(1059);
      expect(historyIds().at(-1)).toBe(1010);
    });

    it('records nothing without a playlist or for a title the account lacks', async () => {
      await view(7, null);
      await view(4242);
      expect(errors.some(([text]) => text === 'No active playlist found')).toBe(true);
      expect(fixture.db.exec('SELECT COUNT(*) FROM recently_viewed')[0].values[0][0]).toBe(0);
    });

    it('removes an entry only with its own account id, and clears one account', async () => {
      await view(7);
      fixture.db.run("INSERT INTO recently_viewed (content_id, playlist_id) VALUES (20, ?)", [B]);
      const entry = items()[0]['id'] as number;
      store.removeRecentItem({ itemId: entry, playlistId: B });
      await settle();
      expect(fixture.db.exec('SELECT COUNT(*) FROM recently_viewed')[0].values[0][0]).toBe(2);
      store.clearRecentItems({ id: A });
      await settle();
      expect(store.recentItems()).toEqual([]);
      expect(fixture.db.exec('SELECT playlist_id FROM recently_viewed')[0].values).toEqual([[B]]);
    });

    it('lists every account in the global history with its name, and clears it all', async () => {
      await view(7);
      fixture.db.run("INSERT INTO recently_viewed (content_id, playlist_id, viewed_at) VALUES (20, ?, '2000-01-01 00:00:00')", [B]);
      await store.loadGlobalRecentItems();
      expect(items().map((item) => item['playlist_name'])).toEqual(['Alpha', 'Beta']);
      await store.clearGlobalRecentlyViewed();
      expect(store.recentItems()).toEqual([]);
      expect(fixture.db.exec('SELECT COUNT(*) FROM recently_viewed')[0].values[0][0]).toBe(0);
    });
  });
});
