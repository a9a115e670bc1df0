import 'fake-indexeddb/auto';
import { TestBed } from '@angular/core/testing';
import { MatSnackBar } from '@angular/material/snack-bar';
import { MockStore, provideMockStore } from '@ngrx/store/testing';
import { IDBFactory } from 'fake-indexeddb';
import { openDB } from 'idb';
import { firstValueFrom, lastValueFrom, toArray } from 'rxjs';

import { Parser } from '../../../shared/m3u-parser';
import type { Playlist, PortalItem } from '../../../shared/playlist.interface';
import { createPlaylistObject, type FavoriteKind } from '../../../shared/playlist.utils';
import { selectCurrentPlaylist } from '../state/playlists.selectors';
import { PlaylistsService } from './playlists.service';

const M3U = '#EXTM3U\n#EXTINF:-1,A\nhttp://a.tv/1\n#EXTINF:-1,B\nhttp://a.tv/2';

function m3u(text = M3U, title = 'List'): Playlist {
  return createPlaylistObject(title, Parser.parse(text), '/tmp/list.m3u', 'FILE');
}

describe('PlaylistsService on IndexedDB', () => {
  let service: PlaylistsService;
  let snackBar: { open: ReturnType<typeof vi.fn> };
  let store: MockStore;

  beforeEach(() => {
    globalThis.indexedDB = new IDBFactory();
    snackBar = { open: vi.fn() };
    TestBed.configureTestingModule({
      providers: [provideMockStore(), { provide: MatSnackBar, useValue: snackBar }],
    });
    store = TestBed.inject(MockStore);
    store.overrideSelector(selectCurrentPlaylist, { _id: 'portal' });
    service = TestBed.inject(PlaylistsService);
  });

  // Selector overrides are module-wide; other suites need the real selector back.
  afterEach(() => store.resetSelectors());

  const add = (playlist: Playlist) => firstValueFrom(service.addPlaylist(playlist));

  it('creates the "Corvane" database with the playlists store and its twelve indexes', async () => {
    await firstValueFrom(service.getAllPlaylists());
    const db = await openDB('Corvane');
    const tx = db.transaction('playlists');
    expect(db.version).toBe(1);
    expect(tx.store.keyPath).toBe('_id');
    expect([...tx.store.indexNames]).toEqual(
      ['_id', 'autoRefresh', 'count', 'favorites', 'filePath', 'filename', 'importDate', 'lastUsage', 'playlist', 'recentlyViewed', 'title', 'url'],
    );
    db.close();
  });

  it('writes nothing before a caller subscribes', async () => {
    service.addPlaylist(m3u());
    expect(await firstValueFrom(service.getAllPlaylists())).toEqual([]);
  });

  it('refuses a second record with the same key and keeps the first', async () => {
    const first = m3u();
    await add(first);
    await expect(add({ ...first, title: 'other' })).rejects.toBeTruthy();
    expect((await firstValueFrom(service.getPlaylist(first._id)))!.title).toBe('List');
  });

  it('getAllPlaylists never returns parsed entries; auto-update list drops favourites too', async () => {
    await add({ ...m3u(), autoRefresh: true, favorites: ['x'] });
    await add({ _id: 'xt', title: 'X', serverUrl: 'http://s' });
    const all = await firstValueFrom(service.getAllPlaylists());
    expect(all.every((record) => !('playlist' in record))).toBe(true);
    const auto = await firstValueFrom(service.getPlaylistsForAutoUpdate());
    expect(auto).toHaveLength(1);
    expect('favorites' in auto[0] || 'playlist' in auto[0]).toBe(false);
  });

  it('updatePlaylist overlays the fresh record on the stored one', async () => {
    const stored = { ...m3u(), position: 3, userAgent: 'UA', favorites: ['a'], autoRefresh: true };
    await add(stored);
    const fresh = m3u('#EXTM3U\n#EXTINF:-1,C\nhttp://a.tv/3', 'List');
    const written = await firstValueFrom(service.updatePlaylist(stored._id, fresh));
    expect(written).toMatchObject({ _id: stored._id, position: 3, userAgent: 'UA', favorites: [], autoRefresh: false, count: 1, updateState: 0 });
    expect(written.playlist!.items[0].name).toBe('C');
    expect(await firstValueFrom(service.getPlaylist(stored._id))).toEqual(written);
  });

  it('updateManyPlaylists replaces whole records and marks them for auto refresh', async () => {
    const stored = { ...m3u(), position: 3, userAgent: 'UA' };
    await add(stored);
    const [written] = await firstValueFrom(service.updateManyPlaylists([{ ...m3u(), _id: stored._id }]));
    expect(written.autoRefresh).toBe(true);
    expect('position' in written || 'userAgent' in written).toBe(false);
  });

  it('updatePlaylistMeta keeps a password given as null and stores autoRefresh false', async () => {
    await add({ _id: 'xt', title: 'X', serverUrl: 'http://s', username: 'u', password: 'pw', autoRefresh: true });
    const written = await firstValueFrom(
      service.updatePlaylistMeta({ _id: 'xt', title: 'Y', serverUrl: 'http://t', password: null as never, autoRefresh: false }),
    );
    expect(written).toMatchObject({ title: 'Y', serverUrl: 'http://t', username: 'u', password: 'pw', autoRefresh: false });
  });

  it('runs each read-modify-write in one transaction, so concurrent changes are all kept', async () => {
    await add({ _id: 'portal', title: 'P' });
    const items: PortalItem[] = Array.from({ length: 10 }, (_, i) => ({ stream_id: i, added_at: i }));
    await Promise.all(items.map((item) => firstValueFrom(service.addPortalFavorite('portal', item))));
    const favorites = await firstValueFrom(service.getPortalFavorites('portal'));
    expect(favorites.map((item) => item.stream_id)).toEqual([9, 8, 7, 6, 5, 4, 3, 2, 1, 0]);
  });

  describe('portal items', () => {
    beforeEach(() => add({ _id: 'portal', title: 'P' }));

    it('sorts favourites newest first and answers an empty list without the field', async () => {
      expect(await firstValueFrom(service.getPortalFavorites())).toEqual([]);
      for (const added_at of [1000, 3000, 2000]) await firstValueFrom(service.addPortalFavorite(undefined, { stream_id: added_at, added_at, stream_type: added_at === 2000 ? 'live' : 'movie' }));
      expect((await firstValueFrom(service.getPortalFavorites())).map((i) => i.added_at)).toEqual([3000, 2000, 1000]);
      expect((await firstValueFrom(service.getPortalLiveStreamFavorites('portal'))).map((i) => i.added_at)).toEqual([2000]);
    });

    it('removes only the favourite of the given kind and id', async () => {
      const film = { stream_id: 7, stream_type: 'movie' };
      const channel = { stream_id: '7', stream_type: 'live' };
      const serial = { series_id: 7 };
      const stalkerFilm = { id: '7', category_id: 'vod' };
      const stalkerSerial = { id: 7, category_id: 'series' };
      const stalkerChannel = { id: 7, category_id: 'itv' };
      const untold = { movie_id: 8 };
      const entries: PortalItem[] = [film, channel, serial, stalkerFilm, stalkerSerial, stalkerChannel, untold, { name: 'no id' }];
      const rest = [untold, { name: 'no id' }];
      const cases: [unknown, FavoriteKind, PortalItem[]][] = [
        ['7', 'movie', [channel, serial, stalkerSerial, stalkerChannel, ...rest]],
        [7, 'series', [film, channel, stalkerFilm, stalkerChannel, ...rest]],
        ['7', 'live', [film, serial, stalkerFilm, stalkerSerial, ...rest]],
        // An entry that tells no kind goes by any of its ids.
        [8, 'series', entries.filter((entry) => entry !== untold)],
        ['', 'movie', entries],
        [undefined, 'live', entries],
      ];
      for (const [id, kind, left] of cases) {
        await firstValueFrom(service.updatePlaylist('portal', { _id: 'portal', title: 'P', favorites: entries } as Playlist));
        const written = await firstValueFrom(service.removeFromPortalFavorites('portal', id, kind));
        expect(written.favorites, `removing ${kind} ${String(id)}`).toEqual(left);
      }
    });

    it('leaves a record without a favourites list as it was', async () => {
      const written = await firstValueFrom(service.removeFromPortalFavorites('portal', 1, 'movie'));
      expect('favorites' in written).toBe(false);
    });

    it('adds a favourite only when none of its category has its id, even for concurrent adds', async () => {
      const serial = { id: 5, category_id: 'series', added_at: 1 };
      await Promise.all([1, 2, 3].map((n) => firstValueFrom(service.addPortalFavorite('portal', { ...serial, added_at: n }))));
      await firstValueFrom(service.addPortalFavorite('portal', { ...serial, id: '5', added_at: 4 }));
      await firstValueFrom(service.addPortalFavorite('portal', { id: 5, category_id: 'vod', added_at: 5 }));
      // Browser-edition favourites carry no id, so the rule never blocks them.
      await firstValueFrom(service.addPortalFavorite('portal', { stream_id: 8 }));
      await firstValueFrom(service.addPortalFavorite('portal', { stream_id: 8 }));
      const stored = await firstValueFrom(service.getPlaylist('portal'));
      expect(stored!.favorites).toEqual([serial, { id: 5, category_id: 'vod', added_at: 5 }, { stream_id: 8 }, { stream_id: 8 }]);
    });

    it('adds a recently viewed item once; a repeat ends without a value', async () => {
      await firstValueFrom(service.addPortalRecentlyViewed({ id: 'a', added_at: 1 }));
      expect(await lastValueFrom(service.addPortalRecentlyViewed({ id: 'a', added_at: 2 }).pipe(toArray()))).toEqual([]);
      await firstValueFrom(service.addPortalRecentlyViewed({ id: 'b', added_at: 5 }));
      expect((await firstValueFrom(service.getPortalRecentlyViewed())).map((i) => i.id)).toEqual(['b', 'a']);
      await firstValueFrom(service.removeFromPortalRecentlyViewed('a'));
      expect((await firstValueFrom(service.getPortalRecentlyViewed())).map((i) => i.id)).toEqual(['b']);
    });
  });

  describe('M3U export', () => {
    // The export adds bare line feeds between header and entries; the stored raw texts (an entry's
    // lines joined by CR LF, each line keeping its own CR) go out untouched.
    it.each([
      ['LF', '\n', '#EXTM3U\n#EXTINF:-1,A\r\nhttp://a.tv/1\n#EXTINF:-1,B\r\nhttp://a.tv/2'],
      ['CR LF', '\r\n', '#EXTM3U\r\n#EXTINF:-1,A\r\r\nhttp://a.tv/1\r\n#EXTINF:-1,B\r\r\nhttp://a.tv/2'],
    ])('exports a %s source with line feeds between the stored raw texts', async (_name, eol, expected) => {
      const text = ['#EXTM3U', '#EXTINF:-1,A', 'http://a.tv/1', '#EXTINF:-1,B', 'http://a.tv/2'].join(eol);
      const record = m3u(text);
      await add(record);
      expect(await firstValueFrom(service.getRawPlaylistById(record._id))).toBe(expected);
    });

    it('exports an empty entry list as the header and one line feed', async () => {
      const record = m3u('#EXTM3U x-tvg-url="http://g"');
      await add(record);
      expect(await firstValueFrom(service.getRawPlaylistById(record._id))).toBe('#EXTM3U x-tvg-url="http://g"\n');
    });
  });

  it('handlePlaylistParsing shows the parsing toast and throws the reader error', () => {
    expect(() => service.handlePlaylistParsing('TEXT', 'not a playlist', 't')).toThrowError(
      'Parsing failed, not a valid playlist: Error: Playlist is not valid',
    );
    expect(snackBar.open).toHaveBeenCalledWith('HOME.PARSING_ERROR', undefined, { duration: 2000 });
    expect(service.handlePlaylistParsing('URL', M3U, 't', 'http://a.tv/l.m3u')).toMatchObject({ title: 't', url: 'http://a.tv/l.m3u', count: 2 });
  });

  it('deletePlaylist answers the records that remain; removeAll empties the store', async () => {
    await add({ _id: 'a' });
    await add({ _id: 'b' });
    expect((await firstValueFrom(service.deletePlaylist('a'))).map((r) => r._id)).toEqual(['b']);
    expect(await firstValueFrom(service.removeAll())).toBe(true);
    expect(await firstValueFrom(service.getAllPlaylists())).toEqual([]);
  });
});
