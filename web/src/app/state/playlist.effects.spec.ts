import { ErrorHandler } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { MatSnackBar } from '@angular/material/snack-bar';
import { Router } from '@angular/router';
import { provideMockActions } from '@ngrx/effects/testing';
import { Action } from '@ngrx/store';
import { MockStore, provideMockStore } from '@ngrx/store/testing';
import { TranslateService } from '@ngx-translate/core';
import { Observable, Subject, defer, of, throwError } from 'rxjs';

import type { Channel, Playlist } from '../../../shared/playlist.interface';
import { IS_DESKTOP_HOST } from '../desktop-host';
import { DataService } from '../services/data.service';
import { DatabaseService, SQL_CLIENT } from '../services/database.service';
import { PlaylistsService } from '../services/playlists.service';
import { settled } from '../services/testing/settled';
import { createSqliteFixture, SqliteFixture } from '../services/testing/sqlite-fixture';
import { SettingsService } from '../settings-store/settings.service';
import { adjacentChannel, PlaylistEffects } from './playlist.effects';
import * as A from './playlists.actions';
import { selectActive, selectActivePlaylist, selectActivePlaylistId, selectChannels, selectFavorites } from './playlists.selectors';

/** Generous bound for work that crosses several SQL round trips while other suites run. */
const WAIT = { timeout: 10_000 };
const failing = () => throwError(() => new Error('database down'));
/** A write of the fake database that takes a while. */
const slowly = () => new Promise((resolve) => setTimeout(resolve, 60));

/** Playlist database fake: every operation answers one value, or fails when told to. */
function fakePlaylists(records: Playlist[] = []) {
  return {
    getAllPlaylists: vi.fn(() => of(records)),
    addPlaylist: vi.fn((playlist: Playlist) => of(playlist)),
    deletePlaylist: vi.fn(() => of([])),
    removeAll: vi.fn(() => of(true)),
    updatePlaylist: vi.fn((_id: string, playlist: Playlist) => of(playlist)),
    updatePlaylistMeta: vi.fn((playlist: Playlist) => of(playlist)),
    updatePlaylistPositions: vi.fn(() => of([])),
    addManyPlaylists: vi.fn(() => of([])),
    updateManyPlaylists: vi.fn(() => of([])),
    updateFavorites: vi.fn(() => of({})),
    setFavorites: vi.fn(() => of({})),
    handlePlaylistParsing: vi.fn((_type: string, _text: string, title: string) => ({ _id: 'parsed', title }) as Playlist),
  };
}

const channel = (id: string, extra: Partial<Channel> = {}): Channel =>
  ({ id, name: id, url: `http://tv/${id}.m3u8`, radio: '', http: { referrer: '', 'user-agent': '' }, ...extra }) as Channel;

interface Setup {
  desktop?: boolean;
  records?: Playlist[];
  settings?: unknown;
  store?: { favorites?: string[]; activeId?: string; record?: Partial<Playlist> | null; channels?: Channel[]; active?: unknown };
}

// Every case opens a fresh SQLite with the host's migrations, which is slow while other suites run.
describe('PlaylistEffects', { timeout: 30_000 }, () => {
  let actions$: Subject<Action>;
  let sqlite: SqliteFixture;
  let playlists: ReturnType<typeof fakePlaylists>;
  let effects: PlaylistEffects;
  const sendIpcEvent = vi.fn();
  const navigate = vi.fn();
  const toast = vi.fn();
  const handleError = vi.fn();
  /** Reads of the stored settings answered so far. */
  let settingsReads = 0;

  async function setUp({ desktop = true, records = [], settings, store = {} }: Setup = {}) {
    actions$ = new Subject<Action>();
    sqlite = await createSqliteFixture();
    playlists = fakePlaylists(records);
    for (const mock of [sendIpcEvent, navigate, toast, handleError]) mock.mockReset();
    settingsReads = 0;
    sendIpcEvent.mockResolvedValue(undefined);
    navigate.mockResolvedValue(true);
    TestBed.configureTestingModule({
      providers: [
        PlaylistEffects,
        provideMockActions(() => actions$),
        provideMockStore({
          selectors: [
            { selector: selectFavorites, value: store.favorites ?? [] },
            { selector: selectActivePlaylistId, value: store.activeId ?? '' },
            { selector: selectActivePlaylist, value: store.record ?? null },
            { selector: selectChannels, value: store.channels ?? [] },
            { selector: selectActive, value: store.active },
          ],
        }),
        { provide: SQL_CLIENT, useValue: sqlite.client },
        { provide: IS_DESKTOP_HOST, useValue: desktop },
        { provide: PlaylistsService, useValue: playlists },
        { provide: DataService, useValue: { sendIpcEvent } },
        { provide: SettingsService, useValue: { getValueFromKeyValueStore: () => defer(async () => (settingsReads++, settings)) } },
        { provide: Router, useValue: { navigate } },
        { provide: MatSnackBar, useValue: { open: toast } },
        { provide: TranslateService, useValue: { instant: (key: string) => key } },
        { provide: ErrorHandler, useValue: { handleError } },
      ],
    });
    effects = TestBed.inject(PlaylistEffects);
    mockStore = TestBed.inject(MockStore);
  }

  // Overridden selectors are module-wide; give them back to the other suites.
  let mockStore: MockStore | undefined;
  afterEach(() => {
    mockStore?.resetSelectors();
    mockStore = undefined;
  });

  /**
   * Subscribes to one effect, sends the action, and collects what it dispatched until `done` holds
   * (the action's outcome, or the last answer its work takes) and the answer's follow-ups have run.
   */
  async function run(effect: Observable<unknown>, action: Action, done: (out: unknown[]) => boolean): Promise<unknown[]> {
    const out: unknown[] = [];
    const subscription = effect.subscribe((value) => out.push(value));
    actions$.next(action);
    try {
      await vi.waitFor(() => expect(done(out)).toBe(true), WAIT);
      // The statements the work still sent have been answered, and what followed them has run.
      await settled(null, sqlite, WAIT);
    } finally {
      subscription.unsubscribe();
    }
    return out;
  }

  const rows = (sql: string) => {
    const result = sqlite.db.exec(sql);
    return result.length ? result[0].values : [];
  };
  const sent = (type: string) => sendIpcEvent.mock.calls.filter((call) => call[0] === type).map((call) => call[1]);

  describe('loadPlaylists$', () => {
    it('takes updateDate from the SQL row where it is set', async () => {
      await setUp({ records: [{ _id: 'x1', serverUrl: 'http://s', updateDate: 5 }, { _id: 'x2', serverUrl: 'http://s', updateDate: 6 }, { _id: 'm', updateDate: 7 }] });
      sqlite.db.run("INSERT INTO playlists (id, name, type, last_updated) VALUES ('x1', 'a', 'xtream', 1700000000000), ('x2', 'b', 'xtream', NULL)");
      const out = await run(effects.loadPlaylists$, A.loadPlaylists(), (values) => values.length > 0);
      expect(out).toEqual([
        A.loadPlaylistsSuccess({ playlists: [{ _id: 'x1', serverUrl: 'http://s', updateDate: 1700000000000 }, { _id: 'x2', serverUrl: 'http://s', updateDate: 6 }, { _id: 'm', updateDate: 7 }] }),
      ]);
    });

    it('dispatches nothing when the SQL read fails, and keeps listening', async () => {
      await setUp({ records: [{ _id: 'a' }] });
      sqlite.failNext(/SELECT id, last_updated/);
      const out: unknown[] = [];
      const subscription = effects.loadPlaylists$.subscribe((value) => out.push(value));
      actions$.next(A.loadPlaylists());
      await vi.waitFor(() => expect(handleError).toHaveBeenCalledTimes(1), WAIT);
      expect(out).toEqual([]);
      actions$.next(A.loadPlaylists());
      await vi.waitFor(() => expect(out).toHaveLength(1), WAIT);
      subscription.unsubscribe();
    });

    it('skips SQL in the browser', async () => {
      await setUp({ desktop: false, records: [{ _id: 'a' }] });
      expect(await run(effects.loadPlaylists$, A.loadPlaylists(), (out) => out.length > 0)).toEqual([A.loadPlaylistsSuccess({ playlists: [{ _id: 'a' }] })]);
      expect(sqlite.log).toEqual([]);
    });
  });

  describe('addPlaylist$', () => {
    it('stores an Xtream Codes record, inserts its SQL row and then opens it', async () => {
      await setUp();
      await run(effects.addPlaylist$, A.addPlaylist({ playlist: { _id: 'x', serverUrl: 'http://srv', username: 'u' } }), () => navigate.mock.calls.length > 0);
      expect(rows('SELECT id, name, serverUrl, username, password, type FROM playlists')).toEqual([['x', '', 'http://srv', 'u', '', 'xtream']]);
      expect(navigate.mock.calls).toEqual([[['/xtreams', 'x']]]);
    });

    it.each<[string, boolean, Playlist, string]>([
      ['an Xtream Codes record in the browser', false, { _id: 'x', serverUrl: 'http://srv' }, '/xtreams'],
      ['a Stalker portal', true, { _id: 's', macAddress: '00:1A' }, '/stalker'],
      ['an M3U playlist', true, { _id: 'm', title: 'M' }, '/playlists'],
    ])('opens %s without SQL', async (_case, desktop, playlist, route) => {
      await setUp({ desktop });
      await run(effects.addPlaylist$, A.addPlaylist({ playlist }), () => navigate.mock.calls.length > 0);
      expect(navigate.mock.calls).toEqual([[[route, playlist._id]]]);
      expect(sqlite.log).toEqual([]);
    });

    it.each<[string, () => void]>([
      ['storing fails', () => playlists.addPlaylist.mockReturnValue(failing())],
      ['the SQL insert fails', () => sqlite.failNext(/INSERT INTO playlists/)],
    ])('does not navigate when %s', async (_case, arrange) => {
      await setUp();
      arrange();
      // The failure is reported once the write has been tried; wait for that, not for a fixed time.
      await run(effects.addPlaylist$, A.addPlaylist({ playlist: { _id: 'x', serverUrl: 'http://srv' } }), () => handleError.mock.calls.length > 0);
      expect(navigate).not.toHaveBeenCalled();
      expect(handleError).toHaveBeenCalledTimes(1);
    });

    it('never stores a temporary playlist', async () => {
      await setUp();
      // Refused before anything is asked: a store or navigation would have begun at once.
      await run(effects.addPlaylist$, A.addPlaylist({ playlist: { _id: 't', isTemporary: true } }), () => true);
      expect(playlists.addPlaylist).not.toHaveBeenCalled();
      expect(navigate).not.toHaveBeenCalled();
    });
  });

  describe('parsePlaylist$', () => {
    it('adds the record it built, and nothing when the text is refused', async () => {
      await setUp();
      const action = A.parsePlaylist({ uploadType: 'TEXT', playlist: '#EXTM3U', title: 'T' });
      expect(await run(effects.parsePlaylist$, action, (out) => out.length > 0)).toEqual([A.addPlaylist({ playlist: { _id: 'parsed', title: 'T' } })]);
      playlists.handlePlaylistParsing.mockImplementation(() => {
        throw new Error('Parsing failed, not a valid playlist: Error: Playlist is not valid');
      });
      expect(await run(effects.parsePlaylist$, action, () => handleError.mock.calls.length > 0)).toEqual([]);
      expect(handleError).toHaveBeenCalledTimes(1);
    });
  });

  describe('removing', () => {
    const seed = () => {
      sqlite.db.run("INSERT INTO playlists (id, name, type, password) VALUES ('x', 'a', 'xtream', 'secret'), ('y', 'b', 'xtream', 'p2')");
      sqlite.db.run("INSERT INTO categories (playlist_id, name, type, xtream_id) VALUES ('x', 'News', 'live', 1)");
    };

    it('deletes the SQL rows on the desktop and the browser record, then reports success', async () => {
      await setUp();
      seed();
      const out = await run(effects.removePlaylist$, A.removePlaylist({ playlistId: 'x' }), (o) => o.length > 0);
      expect(out).toEqual([A.removePlaylistSuccess({ playlistId: 'x' })]);
      expect(playlists.deletePlaylist).toHaveBeenCalledWith('x');
      expect(rows('SELECT id FROM playlists')).toEqual([['y']]);
      expect(rows('SELECT COUNT(*) FROM categories')).toEqual([[0]]);
      expect(toast).not.toHaveBeenCalled();
    });

    it.each<[string, () => void, boolean]>([
      // The SQL delete is one transaction: a refused row rolls it all back, and the record is not touched.
      ['the SQL delete', () => sqlite.db.run("CREATE TRIGGER keep BEFORE DELETE ON playlists BEGIN SELECT RAISE(ABORT, 'kept'); END"), false],
      ['the browser-database delete', () => playlists.deletePlaylist.mockReturnValue(failing()), true],
    ])('brings the entry back as still stored, with a message, when %s fails', async (_name, breakIt, browserDeleteTried) => {
      await setUp({ records: [{ _id: 'x', title: 'a' }, { _id: 'y', title: 'b' }] });
      seed();
      breakIt();
      const out = await run(effects.removePlaylist$, A.removePlaylist({ playlistId: 'x' }), (o) => o.length > 0);
      expect(out).toEqual([A.removePlaylistFailure({ playlistId: 'x', playlist: { _id: 'x', title: 'a' } })]);
      expect(playlists.deletePlaylist).toHaveBeenCalledTimes(browserDeleteTried ? 1 : 0);
      expect(toast).toHaveBeenCalledWith('HOME.PLAYLISTS.REMOVE_DIALOG.FAILURE', undefined, { duration: 5000 });
      expect(handleError).toHaveBeenCalledTimes(1);
      if (!browserDeleteTried) expect(rows('SELECT COUNT(*) FROM categories')).toEqual([[1]]);
    });

    it('removes all records and their SQL rows, then tells the user', async () => {
      await setUp({ records: [{ _id: 'x' }, { _id: 'y' }] });
      seed();
      // Subscribed until the toast: the SQL deletes may take longer than a fixed pause.
      await run(effects.removeAll$, A.removeAllPlaylists(), () => toast.mock.calls.length > 0);
      expect(playlists.removeAll).toHaveBeenCalled();
      expect(rows('SELECT COUNT(*) FROM playlists')).toEqual([[0]]);
      expect(toast).toHaveBeenCalledWith('SETTINGS.PLAYLISTS_REMOVED', undefined, { duration: 2000 });
    });

    it('shows no success when removing all fails', async () => {
      await setUp({ desktop: false });
      playlists.removeAll.mockReturnValue(failing());
      await run(effects.removeAll$, A.removeAllPlaylists(), () => handleError.mock.calls.length > 0);
      expect(toast).not.toHaveBeenCalled();
      expect(handleError).toHaveBeenCalledTimes(1);
    });
  });

  describe('updatePlaylistMeta$', () => {
    it('writes last_updated of an Xtream Codes row, now when the record has no date', async () => {
      await setUp();
      sqlite.db.run("INSERT INTO playlists (id, name, type) VALUES ('x', 'a', 'xtream')");
      const before = Date.now();
      const written = () => rows("SELECT last_updated FROM playlists WHERE id = 'x'");
      await run(effects.updatePlaylistMeta$, A.updatePlaylistMeta({ playlist: { _id: 'x', serverUrl: 'http://s' } }), () => written()[0]?.[0] !== null);
      const [[stamp]] = written() as number[][];
      expect(stamp).toBeGreaterThanOrEqual(before);

      await run(effects.updatePlaylistMeta$, A.updatePlaylistMeta({ playlist: { _id: 'x', serverUrl: 'http://s', updateDate: 42 } }), () => written()[0]?.[0] === 42);
    });

    it('runs no SQL for an M3U record, nor after a failed write', async () => {
      await setUp();
      await run(effects.updatePlaylistMeta$, A.updatePlaylistMeta({ playlist: { _id: 'm', title: 'M' } }), () => playlists.updatePlaylistMeta.mock.calls.length === 1);
      playlists.updatePlaylistMeta.mockReturnValue(failing());
      await run(effects.updatePlaylistMeta$, A.updatePlaylistMeta({ playlist: { _id: 'x', serverUrl: 'http://s' } }), () => handleError.mock.calls.length > 0);
      expect(sqlite.log).toEqual([]);
      expect(handleError).toHaveBeenCalledTimes(1);
    });
  });

  describe('plain persistence', () => {
    type Case = [string, keyof PlaylistEffects, keyof ReturnType<typeof fakePlaylists>, Action, unknown[]];
    const cases: Case[] = [
      ['updatePlaylist$', 'updatePlaylist$', 'updatePlaylist', A.updatePlaylist({ playlistId: 'p', playlist: { _id: 'new', count: 1 } }), ['p', { _id: 'p', count: 1 }]],
      ['updatePlaylistPositions$', 'updatePlaylistPositions$', 'updatePlaylistPositions', A.updatePlaylistPositions({ positionUpdates: [{ id: 'p', changes: { position: 2 } }] }), [[{ id: 'p', changes: { position: 2 } }]]],
      ['addManyPlaylists$', 'addManyPlaylists$', 'addManyPlaylists', A.addManyPlaylists({ playlists: [{ _id: 'a' }, { _id: 't', isTemporary: true }] }), [[{ _id: 'a' }]]],
      ['updateManyPlaylists$', 'updateManyPlaylists$', 'updateManyPlaylists', A.updateManyPlaylists({ playlists: [{ _id: 'a' }] }), [[{ _id: 'a' }]]],
      ['setFavorites$', 'setFavorites$', 'setFavorites', A.setFavorites({ channelIds: ['c2', 'c1'] }), ['active', ['c2', 'c1']]],
    ];

    it.each(cases)('%s writes through the playlist database', async (_name, effect, operation, action, args) => {
      await setUp({ store: { activeId: 'active' } });
      await run(effects[effect] as Observable<unknown>, action, () => playlists[operation].mock.calls.length > 0);
      expect(playlists[operation]).toHaveBeenCalledWith(...args);
    });

    it.each(cases)('%s reports a failed write and keeps listening', async (_name, effect, operation, action) => {
      await setUp({ store: { activeId: 'active' } });
      (playlists[operation] as unknown as { mockReturnValueOnce(value: unknown): void }).mockReturnValueOnce(failing());
      const subscription = (effects[effect] as Observable<unknown>).subscribe();
      actions$.next(action);
      actions$.next(action);
      await vi.waitFor(() => expect(playlists[operation]).toHaveBeenCalledTimes(2), WAIT);
      await vi.waitFor(() => expect(handleError).toHaveBeenCalledTimes(1), WAIT);
      subscription.unsubscribe();
    });
  });

  describe('updateFavorites$', () => {
    it('writes the selected playlist\'s whole list, then tells the user', async () => {
      await setUp({ store: { record: { _id: 'p', favorites: ['c1', 'c3'] } } });
      await run(effects.updateFavorites$, A.updateFavorites({ channel: channel('c3') }), () => toast.mock.calls.length > 0);
      expect(playlists.updateFavorites).toHaveBeenCalledWith('p', ['c1', 'c3']);
      expect(toast).toHaveBeenCalledWith('CHANNELS.FAVORITES_UPDATED', undefined, { duration: 2000 });
    });

    it('does not drop a pending write when the next one is for another playlist', async () => {
      await setUp({ store: { record: { _id: 'A', favorites: ['c1'] } } });
      playlists.updateFavorites.mockImplementation(() => defer(async () => (await slowly(), {})));
      const subscription = effects.updateFavorites$.subscribe();
      actions$.next(A.updateFavorites({ channel: channel('c1') }));
      mockStore!.overrideSelector(selectActivePlaylist, { _id: 'B', favorites: [] });
      mockStore!.refreshState();
      actions$.next(A.updateFavorites({ channel: channel('c1') }));
      await vi.waitFor(() => expect(toast).toHaveBeenCalledTimes(2), WAIT);
      subscription.unsubscribe();
      expect(playlists.updateFavorites.mock.calls.map((call: unknown[]) => call[0])).toEqual(['A', 'B']);
    });

    it('shows nothing when the write fails', async () => {
      await setUp({ store: { record: { _id: 'p', favorites: [] } } });
      playlists.updateFavorites.mockReturnValue(failing());
      await run(effects.updateFavorites$, A.updateFavorites({ channel: channel('c3') }), () => handleError.mock.calls.length > 0);
      expect(toast).not.toHaveBeenCalled();
      expect(handleError).toHaveBeenCalledTimes(1);
    });

    it.each<[string, Partial<Playlist> | null]>([
      ['no active record (a temporary playlist)', null],
      ['a record without a favourites list', { _id: 'x' }],
    ])('with %s neither writes nor tells the user', async (_case, record) => {
      await setUp({ store: { record } });
      // Decided as the action comes: a write would have been asked for at once.
      await run(effects.updateFavorites$, A.updateFavorites({ channel: channel('c3') }), () => true);
      expect(playlists.updateFavorites).not.toHaveBeenCalled();
      expect(toast).not.toHaveBeenCalled();
    });
  });

  describe('setActiveChannel$', () => {
    const withAgent = channel('c1', { http: { referrer: 'http://ref', 'user-agent': 'UA/1' } });

    it.each<[string, unknown, Channel, number, number]>([
      ['mpv, a TV channel', { player: 'mpv', mpvPlayerPath: '/usr/bin/mpv' }, withAgent, 1, 0],
      ['mpv, a radio entry', { player: 'mpv' }, channel('r', { radio: 'true' }), 0, 0],
      ['vlc, a TV channel', { player: 'vlc', vlcPlayerPath: '/vlc' }, withAgent, 0, 1],
      ['an embedded player', { player: 'artplayer' }, withAgent, 0, 0],
      ['no stored record', undefined, withAgent, 0, 0],
      ['an empty record', {}, withAgent, 0, 0],
    ])('with %s sends %s mpv and %s VLC launches', async (_case, settings, picked, mpv, vlc) => {
      await setUp({ settings });
      expect(await run(effects.setActiveChannel$, A.setActiveChannel({ channel: picked }), (out) => out.length > 0 && settingsReads > 0)).toEqual([A.setActiveChannelSuccess({ channel: picked })]);
      expect(sent('EPG:GET_PROGRAM')).toEqual([{ channel: picked }]);
      expect(sent('OPEN_MPV_PLAYER')).toHaveLength(mpv);
      expect(sent('OPEN_VLC_PLAYER')).toHaveLength(vlc);
    });

    it('passes the channel\'s headers to the host and to mpv', async () => {
      await setUp({ settings: { player: 'mpv', mpvPlayerPath: '/mpv' } });
      await run(effects.setActiveChannel$, A.setActiveChannel({ channel: withAgent }), (out) => out.length > 0 && settingsReads > 0);
      const headers = { referer: 'http://ref', userAgent: 'UA/1', origin: undefined };
      expect(sent('CHANNEL:SET_USER_AGENT')).toEqual([headers]);
      expect(sent('OPEN_MPV_PLAYER')).toEqual([{ url: 'http://tv/c1.m3u8', mpvPlayerPath: '/mpv', ...headers }]);
    });

    it('still activates the channel when the settings cannot be read', async () => {
      await setUp();
      TestBed.inject(SettingsService).getValueFromKeyValueStore = () => throwError(() => new Error('kv down'));
      expect(await run(effects.setActiveChannel$, A.setActiveChannel({ channel: withAgent }), () => handleError.mock.calls.length > 0)).toHaveLength(1);
      expect(handleError).toHaveBeenCalledTimes(1);
      expect(sent('OPEN_MPV_PLAYER')).toEqual([]);
    });
  });

  describe('setActiveEpgProgram$', () => {
    const program = { start: '2026-12-15T10:30:00.000Z', stop: '', title: 't', desc: null, channel: 'c', category: null, icon: null, language: null };

    it('opens the catch-up address in the chosen external player', async () => {
      await setUp({ settings: { player: 'vlc', vlcPlayerPath: '/vlc' }, store: { active: { url: 'http://tv/c.m3u8?token=1', epgParams: '?utc=1&lutc=2' } } });
      await run(effects.setActiveEpgProgram$, A.setActiveEpgProgram({ program }), () => sent('OPEN_VLC_PLAYER').length > 0);
      expect(sent('OPEN_VLC_PLAYER')).toEqual([{ url: 'http://tv/c.m3u8?token=1&utc=1&lutc=2', vlcPlayerPath: '/vlc' }]);
    });

    it('sends nothing without a stored record', async () => {
      await setUp({ store: { active: { url: 'http://tv/c.m3u8', epgParams: '?utc=1&lutc=2' } } });
      await run(effects.setActiveEpgProgram$, A.setActiveEpgProgram({ program }), () => settingsReads > 0);
      expect(sendIpcEvent).not.toHaveBeenCalled();
    });
  });

  describe('neighbouring channel', () => {
    const [a, b, c] = [channel('a'), channel('b'), channel('c')];
    it.each<[string, Channel[], Channel, 'next' | 'previous', Channel]>([
      ['next in the middle', [a, b, c], b, 'next', c],
      ['next on the last', [a, b, c], c, 'next', c],
      ['next when not in the list', [a, b], c, 'next', a],
      ['next in an empty list', [], c, 'next', c],
      ['previous in the middle', [a, b, c], b, 'previous', a],
      ['previous on the first', [a, b, c], a, 'previous', a],
      ['previous when not in the list', [a, b], c, 'previous', c],
    ])('%s', (_case, channels, active, direction, expected) => {
      expect(adjacentChannel(channels, active, direction)).toBe(expected);
    });

    it.each<[string, Channel[], Channel | undefined]>([
      ['an empty list', [], b],
      ['no active channel', [a, b], undefined],
    ])('with %s makes nothing active', async (_case, channels, active) => {
      await setUp({ store: { channels, active } });
      for (const direction of ['next', 'previous'] as const) {
        // Filtered as the action comes, with nothing to wait for.
        expect(await run(effects.setAdjacentChannelAsActive$, A.setAdjacentChannelAsActive({ direction }), () => true)).toEqual([]);
      }
    });

    it('dispatches the neighbour from the store', async () => {
      await setUp({ store: { channels: [a, b], active: a } });
      expect(await run(effects.setAdjacentChannelAsActive$, A.setAdjacentChannelAsActive({ direction: 'next' }), (out) => out.length > 0)).toEqual([
        A.setActiveChannelSuccess({ channel: b }),
      ]);
    });
  });
});
