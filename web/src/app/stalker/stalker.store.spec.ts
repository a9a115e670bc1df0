import 'fake-indexeddb/auto';
import { TestBed } from '@angular/core/testing';
import { MatSnackBar } from '@angular/material/snack-bar';
import { MockStore, provideMockStore } from '@ngrx/store/testing';
import { TranslateService } from '@ngx-translate/core';
import { IDBFactory } from 'fake-indexeddb';
import { firstValueFrom } from 'rxjs';

import type { PlaylistMeta } from '../../../shared/playlist.interface';
import { DataService } from '../services/data.service';
import { PlayerService } from '../media/player.service';
import { PlaylistsService } from '../services/playlists.service';
import { selectCurrentPlaylist } from '../state/playlists.selectors';
import { StalkerStore } from './stalker.store';
import { FakePortalBus, PENDING, PortalRequest } from './testing/fake-portal-bus';

const PORTAL: PlaylistMeta = { _id: 'portal-1', title: 'Portal', portalUrl: 'http://p.tv/portal.php', macAddress: '00:1A:79:00:00:01' };

/** `count` live channels of one genre, named so that the portal order is not the sorted one. */
const channels = (from: number, count: number) =>
  Array.from({ length: count }, (_, i) => ({ id: from + i, name: `Channel ${String(99 - from - i).padStart(2, '0')}`, cmd: `ffrt ${from + i}` }));

let bus: FakePortalBus;
let store: StalkerStore;

/**
 * Runs the effects (which send their requests at once), then waits until the category and page
 * loaders have taken their answers; a loader may still load only on a request the test holds
 * (bounded). The seasons show no loading state: their cases wait for the seasons themselves.
 */
async function settle(): Promise<void> {
  await vi.waitFor(() => {
    TestBed.tick();
    const loading = [store.isCategoryResourceLoading(), store.isPaginatedContentLoading()];
    expect(loading.filter(Boolean).length).toBeLessThanOrEqual(bus.unanswered().length);
  });
}

describe('StalkerStore', () => {
  let playlists: PlaylistsService;
  let ngrx: MockStore;
  const player = { openPlayer: vi.fn() };
  const snackBar = { open: vi.fn() };

  beforeEach(async () => {
    globalThis.indexedDB = new IDBFactory();
    bus = new FakePortalBus();
    player.openPlayer.mockReset();
    snackBar.open.mockReset();
    TestBed.configureTestingModule({
      providers: [
        provideMockStore(),
        { provide: DataService, useValue: bus.dataService },
        { provide: PlayerService, useValue: player },
        { provide: MatSnackBar, useValue: snackBar },
        { provide: TranslateService, useValue: { instant: (key: string) => `t:${key}` } },
      ],
    });
    ngrx = TestBed.inject(MockStore);
    ngrx.overrideSelector(selectCurrentPlaylist, PORTAL);
    playlists = TestBed.inject(PlaylistsService);
    await firstValueFrom(playlists.addPlaylist({ ...PORTAL }));
    store = TestBed.inject(StalkerStore);
  });

  afterEach(() => ngrx.resetSelectors());

  const stored = async () => (await firstValueFrom(playlists.getPlaylist(PORTAL._id)))!;

  describe('categories', () => {
    beforeEach(() => {
      bus.respond = (r) => (r.params['action'] === 'get_categories' || r.params['action'] === 'get_genres' ? { js: [{ id: 5, title: `${r.params['type']} five` }] } : { js: { data: [] } });
    });

    it('asks each type once while the shell is open, and anew after the caches are emptied', async () => {
      store.setCurrentPlaylist(PORTAL);
      await settle();
      expect(store.getCategoryResource()).toEqual([{ category_name: 'vod five', category_id: 5 }]);
      expect(bus.requests[0]).toMatchObject({ url: PORTAL.portalUrl, macAddress: PORTAL.macAddress, params: { action: 'get_categories', type: 'vod' } });
      store.setSelectedContentType('series');
      await settle();
      store.setSelectedContentType('vod');
      await settle();
      expect(bus.requests.map((r) => r.params['type'])).toEqual(['vod', 'series']);
      store.setSelectedCategory(5);
      expect(store.getSelectedCategoryName()).toBe('vod five');

      store.resetCategories();
      store.setCurrentPlaylist(PORTAL);
      await settle();
      expect(bus.sent('get_categories', 'vod')).toHaveLength(2);
    });

    it('asks nothing without a portal or a content type', async () => {
      store.setSelectedContentType(null);
      store.setCurrentPlaylist(PORTAL);
      await settle();
      store.setSelectedContentType('vod');
      store.setCurrentPlaylist(null);
      await settle();
      expect(bus.requests).toEqual([]);
    });

    it('a failed request marks the loader failed and caches nothing', async () => {
      bus.respond = () => undefined;
      store.setCurrentPlaylist(PORTAL);
      await settle();
      expect(store.isCategoryResourceFailed()).toBeTruthy();
      expect(store.getCategoryResource()).toBeUndefined();
      expect(store.vodCategories()).toEqual([]);
    });
  });

  it.each([
    [5, '5'],
    ['abc', 'abc'],
    [null, null],
  ])('setSelectedCategory(%j) holds %j and returns to the first page', (id, held) => {
    store.setPage(3);
    store.setSelectedCategory(id);
    expect(store.selectedCategoryId()).toBe(held);
    expect(store.page()).toBe(0);
  });

  describe('pages', () => {
    const live = channels(0, 30);
    const portalPage = (r: PortalRequest) => {
      const p = Number(r.params['p']);
      return { js: { total_items: '30', data: live.slice((p - 1) * 14, p * 14) } };
    };

    beforeEach(() => {
      store.setCurrentPlaylist(PORTAL);
      store.setSelectedContentType('itv');
    });

    it('accumulates live pages 14 + 14 + 2 of 30, sorted, and then holds no more', async () => {
      bus.respond = (r) => (r.params['action'] === 'get_ordered_list' ? portalPage(r) : { js: [] });
      store.setSelectedCategory('g 1');
      await settle();
      expect(store.itvChannels()).toHaveLength(14);
      expect(store.hasMoreChannels()).toBe(true);
      expect([store.limit(), store.getTotalPages()]).toEqual([14, 3]);
      for (const expected of [28, 30]) {
        store.loadNextChannels();
        await settle();
        expect(store.itvChannels()).toHaveLength(expected);
      }
      expect(store.hasMoreChannels()).toBe(false);
      const names = store.itvChannels().map((c) => c.name!);
      expect(names).toEqual([...names].sort());
      expect(bus.sent('get_ordered_list').map((r) => r.params)).toEqual(
        [1, 2, 3].map((p) => ({ action: 'get_ordered_list', type: 'itv', category: 'g 1', genre: 'g 1', sortby: 'added', p })),
      );
      // The page holds only its own items; films and series carry their poster as `cover`.
      expect(store.getPaginatedContent()).toHaveLength(2);
    });

    it('a failed further page keeps the channels and is asked again by the next load', async () => {
      let failNext = false;
      bus.respond = (r) => {
        if (r.params['action'] !== 'get_ordered_list') return { js: [] };
        if (failNext) return (failNext = false), undefined;
        return portalPage(r);
      };
      store.setSelectedCategory('g');
      await settle();
      failNext = true;
      store.loadNextChannels();
      await settle();
      expect(store.itvChannels()).toHaveLength(14);
      expect([store.hasMoreChannels(), store.getPaginatedContent(), store.hasPageValue()]).toEqual([true, [], false]);
      store.loadNextChannels();
      await settle();
      expect(bus.sent('get_ordered_list').map((r) => r.params['p'])).toEqual([1, 2, 2]);
      expect(store.itvChannels()).toHaveLength(28);
    });

    it('drops an answer that a newer category has superseded', async () => {
      store.setSelectedCategory('old');
      await settle();
      store.setSelectedCategory('new');
      await settle();
      const [older, newer] = bus.sent('get_ordered_list');
      newer.answer({ js: { total_items: 1, data: [{ id: 'n', name: 'New' }] } });
      await settle();
      older.answer({ js: { total_items: 99, data: channels(0, 14) } });
      await settle();
      expect(store.itvChannels().map((c) => c.id)).toEqual(['n']);
      expect([store.totalCount(), store.hasMoreChannels()]).toEqual([1, false]);
    });

    it('a page answer without data fails after taking its total; films get their poster as cover', async () => {
      store.setSelectedContentType('vod');
      bus.respond = (r) => (r.params['action'] === 'get_ordered_list' ? { js: { total_items: 40 } } : { js: [] });
      store.setSelectedCategory(1);
      await settle();
      expect([store.totalCount(), store.hasPageValue(), store.isPaginatedContentLoading()]).toEqual([40, false, false]);

      bus.respond = (r) => (r.params['action'] === 'get_ordered_list' ? { js: { total_items: 1, data: [{ id: 1, screenshot_uri: 'http://i/1.jpg' }] } } : { js: [] });
      store.setPage(1);
      await settle();
      expect(store.getPaginatedContent()).toEqual([{ id: 1, screenshot_uri: 'http://i/1.jpg', cover: 'http://i/1.jpg' }]);
    });
  });

  it('loads the seasons of the selected serial in season order, the newest selection only', async () => {
    store.setCurrentPlaylist(PORTAL);
    store.setSelectedContentType(null);
    store.setSelectedItem({ id: 8 });
    await settle();
    store.setSelectedItem({ id: 9 });
    await settle();
    const [older, newer] = bus.sent('get_ordered_list', 'series');
    expect(newer.params).toEqual({ action: 'get_ordered_list', type: 'series', movie_id: 9 });
    newer.answer({ js: { data: [{ name: 'Season 10' }, { name: 'Season 2' }, { name: 'Specials' }] } });
    older.answer({ js: { data: [{ name: 'Other' }] } });
    // Both answers run through the same steps, so the older one, given last, has been dropped by then.
    await vi.waitFor(() => expect(store.getSerialSeasonsResource()?.map((s) => s.name)).toEqual(['Specials', 'Season 2', 'Season 10']));
    store.setSelectedItem(null);
    await vi.waitFor(() => {
      TestBed.tick();
      expect(store.getSerialSeasonsResource()).toBeUndefined();
    });
  });

  describe('play sequence', () => {
    const serial = { id: 'srl-3', cmd: 'serial cmd', info: { name: 'Serial' } };

    beforeEach(() => {
      store.setCurrentPlaylist(PORTAL);
      store.setSelectedContentType('series');
      store.setSelectedItem(serial);
    });

    it('asks the link of the portal itself, records the item and opens the player', async () => {
      bus.respond = (r) => (r.params['action'] === 'create_link' ? { js: { cmd: 'ffmpeg http://127.0.0.1/clip.mp4' } } : PENDING);
      await store.createLinkToPlayVod('season&2=x', 'Serial', 'http://i/c.jpg', 3);
      const [link] = bus.sent('create_link');
      expect(link.url).toBe(PORTAL.portalUrl);
      expect(link.params).toEqual({ action: 'create_link', type: 'vod', cmd: 'season&2=x', forced_storage: 'undefined', disable_ad: '0', JsHttpRequest: '1-xml', series: 3 });
      expect(player.openPlayer).toHaveBeenCalledWith('http://127.0.0.1/clip.mp4', 'Serial', 'http://i/c.jpg');
      const [recent] = (await stored()).recentlyViewed!;
      expect(recent).toMatchObject({ ...serial, cmd: 'season&2=x', cover: 'http://i/c.jpg', title: 'Serial', category_id: 'series' });
      expect(typeof recent.added_at).toBe('number');
      expect(store.portalListsVersion()).toBe(1);
    });

    it.each([
      ['a failed request records and plays nothing', undefined, 0],
      ['an answer without an address is recorded but not played', { js: { cmd: 'ffmpeg' } }, 1],
    ])('%s', async (_name, answer, recorded) => {
      vi.spyOn(console, 'error').mockImplementation(() => undefined);
      bus.respond = (r) => (r.params['action'] === 'create_link' ? answer : PENDING);
      await store.createLinkToPlayVod(undefined, 'Serial', '');
      expect(bus.sent('create_link')[0].params['cmd']).toBe('serial cmd');
      expect(player.openPlayer).not.toHaveBeenCalled();
      const recent = (await stored()).recentlyViewed ?? [];
      expect(recent).toHaveLength(recorded);
      // Without a cmd argument the entry carries none.
      if (recorded) expect('cmd' in recent[0]).toBe(false);
    });

    it('plays nothing while no item is selected', async () => {
      store.setSelectedItem(null);
      await store.createLinkToPlayVod('c', 't', 'p');
      expect(bus.sent('create_link')).toEqual([]);
    });

    it('keeps the first time of a title played twice', async () => {
      bus.respond = (r) => (r.params['action'] === 'create_link' ? { js: { cmd: 'http://x' } } : PENDING);
      // Only the clock is set by hand, a minute apart between the two plays.
      vi.useFakeTimers({ toFake: ['Date'] });
      try {
        vi.setSystemTime(new Date('2026-03-01T10:00:00Z'));
        await store.createLinkToPlayVod('c', 't', 'p');
        const first = (await stored()).recentlyViewed![0].added_at;
        vi.setSystemTime(new Date('2026-03-01T10:01:00Z'));
        await store.createLinkToPlayVod('c', 't', 'p');
        expect((await stored()).recentlyViewed!.map((r) => r.added_at)).toEqual([first]);
      } finally {
        vi.useRealTimers();
      }
    });
  });

  describe('favourites', () => {
    beforeEach(() => {
      store.setCurrentPlaylist(PORTAL);
      store.setSelectedContentType('vod');
    });

    it('stores the item under its stream id with the selected type and time, then toasts and announces', async () => {
      await store.addToFavorites({ id: 7, stream_id: 'f-7', name: 'Film', category_id: 'old', added_at: 'old' });
      const [favorite] = (await stored()).favorites as Record<string, unknown>[];
      expect(favorite).toMatchObject({ id: 'f-7', stream_id: 'f-7', name: 'Film', category_id: 'vod' });
      expect(typeof favorite['added_at']).toBe('number');
      expect(snackBar.open).toHaveBeenCalledWith('t:PORTALS.ADDED_TO_FAVORITES', undefined, { duration: 1000 });
      expect(store.portalListsVersion()).toBe(1);

      // A second add writes nothing, yet the user still sees the toast.
      await store.addToFavorites({ id: 7, stream_id: 'f-7', name: 'Film' });
      expect((await stored()).favorites).toHaveLength(1);
      expect(snackBar.open).toHaveBeenCalledTimes(2);
    });

    it('removes a live channel favourite by its own id, and only of the content type named', async () => {
      store.setSelectedContentType('vod');
      await store.addToFavorites({ id: 31, name: 'Film' });
      store.setSelectedContentType('itv');
      await store.addToFavorites({ id: 31, name: 'News', cmd: 'ffrt 31' });
      await store.removeFromFavorites('31');
      expect((await stored()).favorites).toMatchObject([{ id: 31, name: 'Film', category_id: 'vod' }]);
      await store.removeFromFavorites(31, 'vod');
      expect((await stored()).favorites).toEqual([]);
      expect(snackBar.open).toHaveBeenLastCalledWith('t:PORTALS.REMOVED_FROM_FAVORITES', undefined, { duration: 1000 });
    });

    it('a failed write shows no toast and announces nothing', async () => {
      vi.spyOn(console, 'error').mockImplementation(() => undefined);
      store.setCurrentPlaylist({ ...PORTAL, _id: 'missing' });
      await store.addToFavorites({ id: 1 });
      expect(snackBar.open).not.toHaveBeenCalled();
      expect(store.portalListsVersion()).toBe(0);
    });
  });
});
