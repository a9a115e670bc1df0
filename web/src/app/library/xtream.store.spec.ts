import { EnvironmentInjector, createEnvironmentInjector, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { MatSnackBar } from '@angular/material/snack-bar';
import { ActivatedRoute, convertToParamMap } from '@angular/router';
import { watchState } from '@ngrx/signals';
import { MockStore, provideMockStore } from '@ngrx/store/testing';

import type { PlaylistMeta } from '../../../shared/playlist.interface';
import { DataService } from '../services/data.service';
import { DatabaseService, SQL_CLIENT } from '../services/database.service';
import { PlayerService } from '../media/player.service';
import { settled } from '../services/testing/settled';
import { createSqliteFixture, SqliteFixture } from '../services/testing/sqlite-fixture';
import { SettingsStore } from '../settings-store/settings.store';
import { PLAYLIST_STATE_KEY, initialPlaylistState } from '../state';
import { IMPORT_ERROR_TOAST } from './xtream-import';
import { NO_CURRENT_PLAYLIST, XtreamStore, resetStartupValues } from './xtream.store';

const ID = 'acc-1';
const ACCOUNT: PlaylistMeta = { _id: ID, title: 'Loopback', serverUrl: 'http://srv.tv', username: 'user', password: 'pw' };
const OTHER: PlaylistMeta = { _id: 'acc-2', title: 'Other', serverUrl: 'http://other.tv', username: 'o', password: 'op' };

const b64 = (text: string) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

function centralState(records: PlaylistMeta[], activeId: string, loaded = true) {
  return {
    [PLAYLIST_STATE_KEY]: {
      ...initialPlaylistState,
      playlists: {
        ...initialPlaylistState.playlists,
        ids: records.map((r) => r._id),
        entities: Object.fromEntries(records.map((r) => [r._id, r])),
        selectedId: activeId,
        allPlaylistsLoaded: loaded,
      },
    },
  };
}

/** A player API that answers from a table by action and records every request. */
class FakeApi {
  answers: Record<string, unknown> = {};
  failing = new Set<string>();
  requests: { url: string; keys: string[]; params: Record<string, unknown> }[] = [];
  held: (() => void)[] = [];
  hold = false;
  async fetchData(url: string, params: Record<string, unknown>): Promise<unknown> {
    this.requests.push({ url, keys: Object.keys(params), params });
    if (this.hold) await new Promise<void>((resolve) => this.held.push(resolve));
    const action = String(params['action']);
    if (this.failing.has(action)) throw new Error('Error: Internal Server Error (Status: 500)');
    const answer = this.answers[action];
    return typeof answer === 'function' ? answer(params) : answer;
  }
  actions() {
    return this.requests.map((r) => r.params['action']);
  }
  /** Answers the list requests as bodies held like the host's, for the statements to read. */
  holdBodiesIn(fixture: SqliteFixture): void {
    Object.assign(this, {
      fetchHeldBody: async (url: string, params: Record<string, unknown>) => fixture.holdBody(JSON.stringify(await this.fetchData(url, params))),
    });
  }
}

const range = (n: number) => Array.from({ length: n }, (_, i) => i);

describe('XtreamStore', () => {
  let fixture: SqliteFixture;
  /** The store's statements have been answered and what follows them has run. */
  const settle = () => settled(null, fixture);
  let api: FakeApi;
  let ngrx: MockStore;
  let toasts: string[];
  let played: unknown[][];
  let streamFormat: ReturnType<typeof signal<string>>;

  beforeEach(async () => {
    fixture = await createSqliteFixture();
    api = new FakeApi();
    toasts = [];
    played = [];
    streamFormat = signal('m3u8');
    resetStartupValues();
    localStorage.clear();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    TestBed.configureTestingModule({
      providers: [
        { provide: SQL_CLIENT, useValue: fixture.client },
        { provide: DataService, useValue: api },
        provideMockStore({ initialState: centralState([ACCOUNT, OTHER], OTHER._id) }),
        { provide: MatSnackBar, useValue: { open: (text: string) => toasts.push(text) } },
        { provide: SettingsStore, useValue: { streamFormat } },
        { provide: PlayerService, useValue: { openPlayer: (...args: unknown[]) => played.push(args) } },
      ],
    });
    ngrx = TestBed.inject(MockStore);
    api.answers = {
      get_live_categories: [{ category_id: '1', category_name: 'News' }],
      get_vod_categories: [{ category_id: 5, category_name: 'Drama' }],
      get_series_categories: [{ category_id: '9', category_name: 'Shows' }],
      get_live_streams: range(50).map((i) => ({ stream_id: i, name: `Ch ${i}`, category_id: 1 })),
      // One film of an unknown category: fetched and counted in the total, never stored.
      get_vod_streams: range(300).map((i) => ({ stream_id: String(i), name: `Film ${i}`, category_id: i === 299 ? 77 : '5', added: String(1_700_000_000 + i) })),
      get_series: range(20).map((i) => ({ series_id: i, title: `Show ${i}`, category_id: 9 })),
    };
  });

  /** A library shell's own instance for `id`; destroy it through the returned injector. */
  function shellStore(id: string | null = ID) {
    const route = { snapshot: { paramMap: convertToParamMap(id ? { id } : {}) } };
    const injector = createEnvironmentInjector([XtreamStore, { provide: ActivatedRoute, useValue: route }], TestBed.inject(EnvironmentInjector));
    return { store: injector.get(XtreamStore), injector };
  }

  async function opened(id = ID) {
    const shell = shellStore(id);
    await shell.store.fetchXtreamPlaylist();
    return shell;
  }

  describe('current playlist', () => {
    it('takes the central record of its address, never the active one, and inserts its row once', async () => {
      const { store } = await opened();
      expect(store.currentPlaylist()).toMatchObject({ id: ID, name: 'Loopback', serverUrl: 'http://srv.tv', username: 'user', password: 'pw' });
      const { store: again } = await opened();
      expect(again.currentPlaylist()?.id).toBe(ID);
      expect(fixture.db.exec('SELECT id, type FROM playlists')[0].values).toEqual([[ID, 'xtream']]);
    });

    it('waits for the central records, then reads a row inserted meanwhile instead of inserting it again', async () => {
      ngrx.setState(centralState([], '', false));
      const { store } = shellStore();
      await settle();
      fixture.db.run("INSERT INTO playlists (id, name, serverUrl, username, password, type) VALUES (?, 'From login', 'http://srv.tv', 'user', 'pw', 'xtream')", [ID]);
      ngrx.setState(centralState([ACCOUNT], ''));
      await store.fetchXtreamPlaylist();
      expect(store.currentPlaylist()?.name).toBe('From login');
      expect(fixture.log.filter((q) => q.startsWith('INSERT INTO playlists'))).toEqual([]);
    });

    it('has none on the application-wide instance, whose addresses fail and whose search is empty', async () => {
      const store = TestBed.inject(XtreamStore);
      await store.fetchXtreamPlaylist();
      expect(store.currentPlaylist()).toBeNull();
      expect(() => store.constructStreamUrl({ xtream_id: 1 } as never)).toThrow(NO_CURRENT_PLAYLIST);
      await store.searchContent({ term: 'a', types: ['movie'] });
      expect(store.searchResults()).toEqual([]);
    });
  });

  describe.each([
    ['read in the page', false],
    ['left with the host', true],
  ])('import, answers %s', (_how, held) => {
    beforeEach(() => {
      if (held) api.holdBodiesIn(fixture);
    });

    it('fetches the six lists in order, counts on over the lists against the growing total, and reads each back from SQL', async () => {
      const { store, injector } = await opened();
      const seen: { count: number; total: number; progress: number }[] = [];
      TestBed.runInInjectionContext(() =>
        watchState(store, (state) => seen.push({ count: state.importCount, total: state.itemsToImport, progress: state.importProgress }), { injector }),
      );
      await store.initializeContent();

      expect(api.actions()).toEqual(['get_live_categories', 'get_vod_categories', 'get_series_categories', 'get_live_streams', 'get_vod_streams', 'get_series']);
      expect(api.requests.every((r) => r.url === 'http://srv.tv/player_api.php' && r.keys.join() === 'action,username,password')).toBe(true);
      // The count goes on after the 50 channels; the bar only moves forward and ends full.
      expect(seen).toContainEqual(expect.objectContaining({ count: 50, total: 50 }));
      expect(seen).toContainEqual(expect.objectContaining({ count: 50 + 299, total: 350 }));
      expect(seen.at(-1)).toEqual({ count: 369, total: 370, progress: 100 });
      for (let i = 1; i < seen.length; i++) {
        expect(seen[i].count).toBeGreaterThanOrEqual(seen[i - 1].count);
        expect(seen[i].progress).toBeGreaterThanOrEqual(seen[i - 1].progress);
      }
      expect(store.isImporting()).toBe(false);
      expect(store.isLoadingContent()).toBe(false);
      expect([store.liveCategories().length, store.vodCategories().length, store.serialCategories().length]).toEqual([1, 1, 1]);
      expect([store.liveStreams().length, store.vodStreams().length, store.serialStreams().length]).toEqual([50, 299, 20]);
      expect(store.vodStreams()[0].title).toBe('Film 298');
      expect(fixture.heldBodies()).toEqual([]);

      api.requests = [];
      const { store: second } = await opened();
      await second.initializeContent();
      expect(api.requests).toEqual([]);
      expect(second.vodStreams()).toHaveLength(299);
      expect(second.itemsToImport()).toBe(0);
    });

    it('stops at a failed film request with nothing of it stored, says so, and fetches only what is missing next time', async () => {
      api.failing.add('get_vod_streams');
      const { store } = await opened();
      await store.initializeContent();
      expect(api.actions().at(-1)).toBe('get_vod_streams');
      expect(toasts).toEqual([IMPORT_ERROR_TOAST]);
      expect([store.isImporting(), store.isLoadingContent()]).toEqual([false, false]);
      expect(store.vodStreams()).toEqual([]);

      api.failing.clear();
      api.requests = [];
      const { store: next } = await opened();
      await next.initializeContent();
      expect(api.actions()).toEqual(['get_vod_streams', 'get_series']);
      expect(next.liveStreams()).toHaveLength(50);
      expect(next.serialStreams()).toHaveLength(20);
    });

    it('treats a list answered with an object as empty and goes on; the list is asked again at the next opening', async () => {
      api.answers['get_live_streams'] = { user_info: { auth: 0 } };
      const { store } = await opened();
      await store.initializeContent();
      expect(store.liveStreams()).toEqual([]);
      expect(store.vodStreams()).toHaveLength(299);
      expect(toasts).toEqual([]);
      api.requests = [];
      await (await opened()).store.initializeContent();
      expect(api.actions()).toEqual(['get_live_streams']);
    });
  });

  describe('import', () => {
    it('runs one import per account: a second shell waits, then fetches nothing', async () => {
      api.hold = true;
      const { store: first } = await opened();
      const { store: second } = await opened();
      const one = first.initializeContent();
      const two = second.initializeContent();
      await settle();
      expect(second.isImporting()).toBe(true);
      const deadline = Date.now() + 10_000;
      while (api.held.length || !(await Promise.race([one.then(() => true), flush().then(() => false)]))) {
        expect(Date.now()).toBeLessThan(deadline);
        api.held.splice(0).forEach((release) => release());
        await flush();
      }
      await two;
      expect(api.actions()).toHaveLength(6);
      expect(second.vodStreams()).toHaveLength(299);
    });

    it('stops a destroyed shell after the step it is in', async () => {
      api.hold = true;
      const { store, injector } = await opened();
      const run = store.initializeContent();
      await vi.waitFor(() => expect(api.held.length).toBeGreaterThan(0));
      injector.destroy();
      api.held.splice(0).forEach((release) => release());
      await run;
      expect(api.actions()).toEqual(['get_live_categories']);
      expect(toasts).toEqual([]);
    });
  });

  describe('selection and pages', () => {
    it('pages a category, keeps the page when the kind changes, and has nothing for the pseudo category of live', async () => {
      api.answers['get_vod_streams'] = range(26).map((i) => ({ stream_id: i, name: `F${i}`, category_id: 5 }));
      const { store } = await opened();
      await store.initializeContent();
      store.setSelectedCategory(String(store.vodCategories()[0].id));
      expect(store.getTotalPages()).toBe(2);
      store.setPage(1);
      expect(store.getPaginatedContent()).toHaveLength(1);
      store.setSelectedContentType('live');
      expect([store.selectedCategoryId(), store.page()]).toEqual([null, 1]);
      store.setSelectedCategory(-1);
      expect([store.getPaginatedContent(), store.getTotalPages(), store.getSelectedCategory()]).toEqual([[], 0, null]);
      store.setSelectedContentType('vod');
      store.setSelectedCategory(-1);
      expect(store.getSelectedCategory()).toEqual({ id: -1, category_name: 'HOME.TABS.RECENTLY_ADDED_MOVIES', name: 'HOME.TABS.RECENTLY_ADDED_MOVIES' });
    });

    it('reads a stored page size once per run, and an unoffered one as 25', () => {
      localStorage.setItem('xtream-page-size', '30');
      expect(shellStore().store.limit()).toBe(25);
      resetStartupValues();
      localStorage.setItem('xtream-page-size', '50');
      expect(shellStore().store.limit()).toBe(50);
      localStorage.setItem('xtream-page-size', '10');
      expect(shellStore().store.limit()).toBe(50);
    });
  });

  describe('search', () => {
    it('keeps the newest search only, and drops an answer that comes after the list was emptied', async () => {
      const { store } = await opened();
      await store.initializeContent();
      void store.searchContent({ term: 'Film 1', types: ['movie'] });
      const newest = store.searchContent({ term: 'Ch 49', types: ['live'] });
      await newest;
      await settle();
      expect(store.searchResults().map((r) => r.title)).toEqual(['Ch 49']);
      const late = store.searchContent({ term: 'Show', types: ['series'] });
      store.resetSearchResults();
      await late;
      expect(store.searchResults()).toEqual([]);
    });
  });

  describe('guides, details, status and play', () => {
    it('builds the live address, selects the channel and decodes its short guide; "ts" when no format is set', async () => {
      api.answers['get_short_epg'] = { epg_listings: [{ title: b64('Jornal\n'), description: b64(' Notícias '), start: '10:00' }] };
      const { store } = await opened();
      expect(store.constructStreamUrl({ xtream_id: 42 } as never)).toBe('http://srv.tv/live/user/pw/42.m3u8');
      expect(store.selectedItem()).toEqual({ xtream_id: 42 });
      await vi.waitFor(() => expect(store.epgItems()).toEqual([{ title: 'Jornal', description: 'Notícias', start: '10:00' }]));
      expect(api.requests.at(-1)?.params).toEqual({ action: 'get_short_epg', username: 'user', password: 'pw', stream_id: 42, limit: 10 });
      streamFormat.set('');
      expect(store.constructStreamUrl({ xtream_id: 7 } as never)).toBe('http://srv.tv/live/user/pw/7.ts');
    });

    it('decodes each listing on its own: a text that is missing or not Base64 is null, the others stay', async () => {
      api.answers['get_short_epg'] = {
        epg_listings: [{ title: b64('ok'), description: 'not base64!' }, { description: b64('Só descrição') }, { title: b64('Jornal'), description: b64('') }],
      };
      const { store } = await opened();
      store.setSelectedItem({ xtream_id: 1 });
      const loading = store.loadEpg();
      expect(store.epgItems()).toBeNull();
      await loading;
      const decoded = [
        { title: 'ok', description: null },
        { title: null, description: 'Só descrição' },
        { title: 'Jornal', description: '' },
      ];
      expect(store.epgItems()).toEqual(decoded);
      expect(await store.loadChannelEpg(1)).toEqual(decoded);
    });

    it('keeps the film asked for last, whatever the order of the answers', async () => {
      const pending = new Map<string, (value: unknown) => void>();
      api.answers['get_vod_info'] = (params: Record<string, unknown>) => new Promise((resolve) => pending.set(String(params['vod_id']), resolve));
      const { store } = await opened();
      store.fetchVodDetailsWithMetadata({ vodId: 1, categoryId: '3' });
      store.fetchVodDetailsWithMetadata({ vodId: 2, categoryId: '4' });
      await settle();
      pending.get('2')!({ info: { name: 'Second' } });
      await settle();
      pending.get('1')!({ info: { name: 'First' } });
      await settle();
      expect(store.selectedItem()).toEqual({ info: { name: 'Second' }, stream_id: 2 });
      expect(store.selectedCategoryId()).toBe(4);
      expect(api.requests.at(-1)?.params).toEqual({ action: 'get_vod_info', username: 'user', password: 'pw', vod_id: 2 });
    });

    it.each([
      ['film', 'fails', 'fail'],
      ['film', 'answers null', null],
      ['film', 'answers an info that is a list', { info: [], movie_data: [] }],
      ['series', 'fails', 'fail'],
      ['series', 'answers null', null],
      ['series', 'answers an empty list', []],
    ])('marks a %s failed when its details request %s, and draws it when asked again and answered', async (kind, _case, bad) => {
      const action = kind === 'film' ? 'get_vod_info' : 'get_series_info';
      const ask = (id: string) =>
        kind === 'film' ? store.fetchVodDetailsWithMetadata({ vodId: id, categoryId: '3' }) : store.fetchSerialDetailsWithMetadata({ serialId: id, categoryId: '3' });
      const type = kind === 'film' ? 'vod' : 'series';
      const { store } = await opened();
      store.setSelectedItem({ id: 7, info: { name: undefined } });
      if (bad === 'fail') api.failing.add(action);
      else api.answers[action] = bad;
      ask('7');
      await vi.waitFor(() => expect(store.detailsFailure()).toEqual({ type, id: '7' }));
      // What the page showed before stays; it is not this title's answer.
      expect(store.selectedItem()).toEqual({ id: 7, info: { name: undefined } });
      expect(console.error).toHaveBeenCalledWith(`Error loading ${kind} details:`, expect.anything());

      api.failing.clear();
      api.answers[action] = { info: { name: 'Sound' } };
      ask('7');
      // Asked again: no failure while the answer is awaited, then the title.
      expect(store.detailsFailure()).toBeNull();
      await vi.waitFor(() => expect(store.selectedItem()?.['info']).toEqual({ name: 'Sound' }));
      expect(store.detailsFailure()).toBeNull();
    });

    it('checks the status of the address account with the account info parameters; a failure is "unavailable"', async () => {
      api.answers['get_account_info'] = { user_info: { status: 'Active', exp_date: null } };
      const { store } = await opened();
      store.checkPortalStatus();
      await vi.waitFor(() => expect(store.portalStatus()).toBe('active'));
      expect(api.requests.at(-1)).toMatchObject({ url: 'http://srv.tv/player_api.php', keys: ['username', 'password', 'action'] });
      api.failing.add('get_account_info');
      store.checkPortalStatus();
      await vi.waitFor(() => expect(store.portalStatus()).toBe('unavailable'));
    });

    it('refuses a film whose container extension is not a short word', async () => {
      const { store } = await opened();
      const film = { info: {}, movie_data: { stream_id: 5, container_extension: 'mp4?token=1' } };
      expect(() => store.constructVodStreamUrl(film)).toThrow('Invalid container extension');
      expect(store.constructEpisodeStreamUrl({ id: '9', container_extension: 'mkv' } as never)).toBe('http://srv.tv/series/user/pw/9.mkv');
    });

    it('passes its eleven arguments to the player service in order, with the defaults', () => {
      const store = TestBed.inject(XtreamStore);
      store.openPlayer('http://x/1.mp4', 'Title');
      const onEnded = () => undefined;
      store.openPlayer('u', 't', 'p.png', false, true, { id: 1 } as never, [], { id: ID }, '9', onEnded, 5);
      expect(played).toEqual([
        ['http://x/1.mp4', 'Title', null, true, false, null, null, null, null, null, null],
        ['u', 't', 'p.png', false, true, { id: 1 }, [], { id: ID }, '9', onEnded, 5],
      ]);
    });
  });
});
