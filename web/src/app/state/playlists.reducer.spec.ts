import { TestBed } from '@angular/core/testing';
import { provideRouter, Router } from '@angular/router';
import { Store } from '@ngrx/store';
import { firstValueFrom } from 'rxjs';
import { Component } from '@angular/core';

import type { Channel, Playlist, PlaylistMeta } from '../../../shared/playlist.interface';
import * as A from './playlists.actions';
import { catchupQuery, playlistReducer } from './playlists.reducer';
import * as S from './playlists.selectors';
import { providePlaylistStore } from './providers';
import { initialPlaylistState, PlaylistState } from './playlists.state';

const meta = (id: string, extra: Partial<PlaylistMeta> = {}): PlaylistMeta => ({ _id: id, title: id, ...extra });
const channel = (id: string) => ({ id, url: `http://a.tv/${id}` }) as Channel;

function reduce(...actions: Parameters<typeof playlistReducer>[1][]): PlaylistState {
  return actions.reduce((state, action) => playlistReducer(state, action), initialPlaylistState);
}

function loaded(...entries: PlaylistMeta[]): PlaylistState {
  return reduce(A.loadPlaylistsSuccess({ playlists: entries }));
}

describe('central store reducer', () => {
  it.each([
    [A.loadPlaylists, '[PLAYLISTS STORE] Load playlists from db'],
    [A.updatePlaylistMeta, '[PLAYLISTS STORE] update playlist meta'],
    [A.updateManyPlaylists, '[PLAYLISTS STORE] Update many playlists (auto-update mechanism)'],
    [A.updateFavorites, '[GLOBAL STORE] Add/remove provided channel to the favorites'],
    [A.setActiveEpgProgram, '[GLOBAL STORE] Sets the given timestamp for the epg program'],
    [A.updatePlaylistPositions, '[GLOBAL STORE] Update playlist positions'],
  ])('action %# has its fixed type text', (creator, type) => {
    expect(creator.type).toBe(type);
  });

  it('gives every action a type of its own', () => {
    const types = [...Object.values(A.PlaylistActions), ...Object.values(A.GlobalActions)].map((a) => a.type);
    expect(new Set(types).size).toBe(27);
  });

  it('loads entries in order, keeps a present key as stored and flags the load', () => {
    const state = reduce(A.addPlaylist({ playlist: meta('a', { title: 'first' }) }), A.loadPlaylistsSuccess({ playlists: [meta('a', { title: 'second' }), meta('b')] }));
    expect(state.playlists.ids).toEqual(['a', 'b']);
    expect(state.playlists.entities['a']!.title).toBe('first');
    expect(state.playlists.allPlaylistsLoaded).toBe(true);
  });

  it('never adds a temporary playlist to the library', () => {
    const state = reduce(A.addPlaylist({ playlist: meta('t', { isTemporary: true }) }), A.addPlaylist({ playlist: meta('k') }));
    expect(state.playlists.ids).toEqual(['k']);
  });

  it.each([
    ['updatePlaylist', A.updatePlaylist({ playlistId: 'x', playlist: meta('x') as Playlist })],
    ['updatePlaylistMeta', A.updatePlaylistMeta({ playlist: meta('x') })],
    ['updatePlaylistPositions', A.updatePlaylistPositions({ positionUpdates: [{ id: 'x', changes: { position: 1 } }] })],
    ['removePlaylist', A.removePlaylist({ playlistId: 'x' })],
  ])('%s for an unknown id leaves the collection unchanged', (_name, action) => {
    const before = loaded(meta('a'));
    expect(playlistReducer(before, action).playlists).toEqual(before.playlists);
  });

  it.each([
    ['brings back the record still stored', meta('x', { title: 'kept' }), ['a', 'x']],
    ['leaves out a record no longer stored', undefined, ['a']],
  ])('a failed removal %s', (_name, stillStored, ids) => {
    const state = reduce(
      A.loadPlaylistsSuccess({ playlists: [meta('a'), meta('x')] }),
      A.removePlaylist({ playlistId: 'x' }),
      A.removePlaylistFailure({ playlistId: 'x', playlist: stillStored }),
    );
    expect(state.playlists.ids).toEqual(ids);
    if (stillStored) expect(state.playlists.entities['x']!.title).toBe('kept');
  });

  it('removeAllPlaylists keeps selection, load flag and filters', () => {
    const state = reduce(
      A.loadPlaylistsSuccess({ playlists: [meta('a')] }),
      A.setActivePlaylist({ playlistId: 'a' }),
      A.removeAllPlaylists(),
    );
    expect(state.playlists).toMatchObject({ ids: [], entities: {}, selectedId: 'a', allPlaylistsLoaded: true, selectedFilters: ['m3u', 'xtream', 'stalker'] });
  });

  it('updatePlaylistMeta keeps credentials given as null and stores false for a missing autoRefresh', () => {
    const stored = meta('x', { serverUrl: 'http://s', password: 'pw', autoRefresh: true, userAgent: 'UA' });
    const state = playlistReducer(loaded(stored), A.updatePlaylistMeta({ playlist: { _id: 'x', title: 'New', serverUrl: null as never, password: 'pw2', updateDate: 5 } }));
    expect(state.playlists.entities['x']).toMatchObject({ title: 'New', serverUrl: 'http://s', password: 'pw2', autoRefresh: false, userAgent: undefined, updateDate: 5 });
  });

  it('updatePlaylist empties favourites, counts entries and clears a user agent the new record lacks', () => {
    const stored = meta('x', { favorites: ['c1'], userAgent: 'UA', count: 9 });
    const fresh = { _id: 'new', playlist: { header: { attrs: {}, raw: '#EXTM3U' }, items: [channel('1'), channel('2')] } } as Playlist;
    const entry = playlistReducer(loaded(stored), A.updatePlaylist({ playlistId: 'x', playlist: fresh })).playlists.entities['x']!;
    expect(entry).toMatchObject({ _id: 'x', favorites: [], count: 2, userAgent: undefined });
    expect(entry.updateDate).toBeGreaterThan(0);
  });

  it('updateFavorites toggles the channel id on the selected entry', () => {
    const base = reduce(A.loadPlaylistsSuccess({ playlists: [meta('p', { favorites: ['a', 'b'] })] }), A.setActivePlaylist({ playlistId: 'p' }));
    const steps = [channel('c'), channel('c'), channel('a'), channel('a')];
    const seen = steps.reduce<[PlaylistState, unknown[]]>(
      ([state, out], ch) => {
        const next = playlistReducer(state, A.updateFavorites({ channel: ch }));
        return [next, [...out, next.playlists.entities['p']!.favorites]];
      },
      [base, []],
    )[1];
    expect(seen).toEqual([['a', 'b', 'c'], ['a', 'b'], ['b'], ['b', 'a']]);
  });

  it('moves the active channel through catch-up and back, touching only epgParams', () => {
    const active = reduce(A.setActiveChannelSuccess({ channel: channel('c') }));
    expect(active.active).toMatchObject({ id: 'c', epgParams: '' });
    const past = playlistReducer(active, A.setActiveEpgProgram({ program: { start: '2026-01-02T10:30:45.000Z', stop: '', title: '', desc: null, channel: '', category: null, icon: null, language: null } }));
    expect(past.active!.epgParams).toMatch(new RegExp(`^\\?utc=${Date.UTC(2026, 0, 2, 10, 30) / 1000}&lutc=\\d+$`));
    const live = playlistReducer(past, A.resetActiveEpgProgram());
    expect(live).toEqual({ ...past, active: { ...past.active, epgParams: '' } });
    expect(playlistReducer(live, A.resetActiveChannel()).active).toBeUndefined();
  });

  it('catchupQuery reads the start to the minute and now in whole seconds', () => {
    expect(catchupQuery('2026-01-02T12:30:59+02:00', 1_700_000_000_999)).toBe(`?utc=${Date.UTC(2026, 0, 2, 10, 30) / 1000}&lutc=1700000000`);
  });

  it('setEpgAvailableFlag changes nothing else', () => {
    const before = loaded(meta('a'));
    expect(playlistReducer(before, A.setEpgAvailableFlag({ value: true }))).toEqual({ ...before, epgAvailable: true });
  });
});

describe('central store selectors', () => {
  const root = (state: PlaylistState, params: Record<string, string> = {}) => ({
    playlistState: state,
    router: { state: { root: { params: {}, firstChild: { params, firstChild: null } } } },
  });

  it.each([
    ['nothing selected', loaded(meta('a')), 'Untitled playlist'],
    ['empty title', reduce(A.loadPlaylistsSuccess({ playlists: [meta('a', { title: '', filename: 'file.m3u' })] }), A.setActivePlaylist({ playlistId: 'a' })), 'file.m3u'],
    ['titled', reduce(A.loadPlaylistsSuccess({ playlists: [meta('a')] }), A.setActivePlaylist({ playlistId: 'a' })), 'a'],
  ])('selectPlaylistTitle with %s', (_case, state, title) => {
    expect(S.selectPlaylistTitle(root(state))).toBe(title);
  });

  it('selectCurrentPlaylist prefers the route id and falls back to currentPlaylistId', () => {
    const state = reduce(A.loadPlaylistsSuccess({ playlists: [meta('a'), meta('b')] }), A.setCurrentPlaylistId({ playlistId: 'b' }));
    expect(S.selectCurrentPlaylist(root(state, { id: 'a' }))?._id).toBe('a');
    expect(S.selectCurrentPlaylist(root(state))?._id).toBe('b');
    expect(S.selectCurrentPlaylist(root(state, { id: 'missing' }))?._id).toBe('b');
    expect(S.selectCurrentPlaylist(root(initialPlaylistState))).toBeUndefined();
  });

  it('selectFavorites, selectActivePlaylist and selectPlaylistById', () => {
    const state = reduce(A.loadPlaylistsSuccess({ playlists: [meta('a', { favorites: ['x'] }), meta('b')] }));
    expect(S.selectFavorites(root(state))).toEqual([]);
    expect(S.selectActivePlaylist(root(state))).toBeNull();
    const selected = playlistReducer(state, A.setActivePlaylist({ playlistId: 'a' }));
    expect(S.selectFavorites(root(selected))).toEqual(['x']);
    expect(S.selectPlaylistById('b')(root(state))?._id).toBe('b');
    expect(S.selectAllPlaylistsMeta(root(state)).map((p) => p._id)).toEqual(['a', 'b']);
  });

  it('reads the route id through the real router connector', async () => {
    @Component({ template: '' })
    class PageComponent {}
    TestBed.configureTestingModule({
      providers: [provideRouter([{ path: 'xtreams/:id', component: PageComponent }]), providePlaylistStore()],
    });
    const store = TestBed.inject(Store);
    store.dispatch(A.loadPlaylistsSuccess({ playlists: [meta('p1')] }));
    await TestBed.inject(Router).navigateByUrl('/xtreams/p1');
    expect((await firstValueFrom(store.select(S.selectCurrentPlaylist)))?._id).toBe('p1');
  });
});
