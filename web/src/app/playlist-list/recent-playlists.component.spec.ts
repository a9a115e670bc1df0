import { Component, signal } from '@angular/core';
import { ComponentFixture, DeferBlockState, TestBed } from '@angular/core/testing';
import { MatDialog } from '@angular/material/dialog';
import { MatSnackBar } from '@angular/material/snack-bar';
import { Router } from '@angular/router';
import { Store, provideStore } from '@ngrx/store';
import { firstValueFrom } from 'rxjs';

import { AUTO_UPDATE_PLAYLISTS_RESPONSE, PLAYLIST_UPDATE_RESPONSE } from '../../../shared/ipc-commands';
import type { Playlist, PlaylistMeta } from '../../../shared/playlist.interface';
import type { ConfirmDialogData } from '../shared/components/confirm-dialog/confirm-dialog.component';
import { DataService } from '../services/data.service';
import { DatabaseService } from '../services/database.service';
import { DialogService } from '../shared/services/dialog.service';
import { PortalStatusService } from '../services/portal-status.service';
import { SORT_OPTIONS_STORAGE_KEY, SortBy, SortOrder, SortService } from '../services/sort.service';
import { provideTestTranslations } from '../services/testing/translations';
import { loadPlaylistsSuccess } from '../state/playlists.actions';
import { playlistReducer } from '../state/playlists.reducer';
import { selectAllPlaylistsMeta } from '../state/playlists.selectors';
import type { PlaylistUpdateCount } from '../shared/components/header/header.component';
import { PLAYLIST_STATE_KEY } from '../state/playlists.state';
import { GLOBAL_SEARCH_DIALOG } from '../library/search-results/global-search-dialog';
import { DAY_MS } from './playlist-library';
import { PlaylistRefreshService } from './playlist-refresh.service';
import { RecentPlaylistsComponent } from './recent-playlists.component';

@Component({
  imports: [RecentPlaylistsComponent],
  template: `<app-recent-playlists
    [sidebarMode]="sidebar()"
    (playlistClicked)="clicked.push($event)"
    (playlistUpdate)="updates.push($event)"
  />`,
})
class HostComponent {
  readonly sidebar = signal(false);
  readonly clicked: string[] = [];
  readonly updates: PlaylistUpdateCount[] = [];
}

/** Posts a bus record the way the bridges do: from this window, for its origin. */
function post(data: unknown): void {
  window.dispatchEvent(new MessageEvent('message', { data, source: window, origin: window.location.origin }));
}

describe('RecentPlaylistsComponent', () => {
  let store: Store;
  let navigate: ReturnType<typeof vi.fn>;
  let deletePlaylist: ReturnType<typeof vi.fn>;
  let confirm: ConfirmDialogData[];
  let toasts: string[];
  let refresh: ReturnType<typeof vi.fn>;
  let openDialog: ReturnType<typeof vi.fn>;

  beforeEach(() => {
    localStorage.removeItem(SORT_OPTIONS_STORAGE_KEY);
    navigate = vi.fn(() => Promise.resolve(true));
    deletePlaylist = vi.fn(() => Promise.resolve(true));
    refresh = vi.fn(() => Promise.resolve());
    openDialog = vi.fn();
    confirm = [];
    toasts = [];
    TestBed.configureTestingModule({
      providers: [
        provideTestTranslations('en'),
        provideStore({ [PLAYLIST_STATE_KEY]: playlistReducer }),
        {
          provide: DataService,
          useValue: {
            listenOn: (_: string, cb: EventListener) => window.addEventListener('message', cb),
            fetchData: () => Promise.resolve({}),
            getAppEnvironment: () => 'desktop',
          },
        },
        { provide: PortalStatusService, useValue: { checkPortalStatus: () => Promise.resolve('active'), getStatusClass: () => '' } },
        { provide: DatabaseService, useValue: { deletePlaylist } },
        { provide: DialogService, useValue: { openConfirmDialog: (data: ConfirmDialogData) => confirm.push(data) } },
        { provide: PlaylistRefreshService, useValue: { refresh } },
        { provide: Router, useValue: { navigate } },
        { provide: MatDialog, useValue: { open: openDialog } },
        { provide: MatSnackBar, useValue: { open: (text: string) => toasts.push(text) } },
      ],
    });
    store = TestBed.inject(Store);
  });

  async function render(playlists: PlaylistMeta[], loaded = true) {
    if (loaded) store.dispatch(loadPlaylistsSuccess({ playlists }));
    const fixture = TestBed.createComponent(HostComponent);
    fixture.detectChanges();
    for (const block of await fixture.getDeferBlocks()) await block.render(DeferBlockState.Complete);
    fixture.detectChanges();
    return fixture;
  }

  const el = (fixture: ComponentFixture<HostComponent>) => fixture.nativeElement as HTMLElement;
  const titles = (fixture: ComponentFixture<HostComponent>) =>
    [...el(fixture).querySelectorAll('.card-title')].map((node) => node.textContent!.trim());
  async function search(fixture: ComponentFixture<HostComponent>, text: string) {
    const input = el(fixture).querySelector<HTMLInputElement>('.search-input')!;
    input.value = text;
    input.dispatchEvent(new Event('input'));
    fixture.detectChanges();
    await fixture.whenStable();
    fixture.detectChanges();
  }

  const LIBRARY: PlaylistMeta[] = [
    { _id: 'a', title: 'alpha', importDate: '2025-01-01T00:00:00Z', filePath: '/a.m3u' },
    { _id: 'b', title: 'Beta', importDate: '2025-03-01T00:00:00Z', updateDate: 1, url: 'http://b' },
    // An account missing its password stays reachable.
    { _id: 'x', title: 'Conta', importDate: '2025-02-01T00:00:00Z', serverUrl: 'http://x', username: 'u', password: '' },
  ];

  it('draws nothing until the records are loaded', async () => {
    const fixture = await render([], false);
    expect(el(fixture).querySelector('.search-input')).toBeNull();
    expect(el(fixture).querySelector('.shortcuts')).toBeNull();
  });

  it('lists newest import first by default, and by name when chosen', async () => {
    const fixture = await render(LIBRARY);
    expect(titles(fixture)).toEqual(['Beta', 'Conta', 'alpha']);
    TestBed.inject(SortService).setSortOptions({ by: SortBy.NAME, order: SortOrder.ASC });
    fixture.detectChanges();
    await fixture.whenStable();
    expect(titles(fixture)).toEqual(['alpha', 'Beta', 'Conta']);
  });

  it('searches titles ignoring case and shows the empty state when nothing matches', async () => {
    const fixture = await render(LIBRARY);
    await search(fixture, 'ALP');
    expect(titles(fixture)).toEqual(['alpha']);
    await search(fixture, 'nothing');
    expect(titles(fixture)).toEqual([]);
    expect(el(fixture).querySelector('.empty-title')!.textContent!.trim()).toBe('No playlists were added');
  });

  it('focuses the search field on Ctrl+F only', async () => {
    const fixture = await render(LIBRARY);
    const input = el(fixture).querySelector<HTMLInputElement>('.search-input')!;
    const press = (init: KeyboardEventInit) => {
      const event = new KeyboardEvent('keydown', { key: 'f', cancelable: true, ...init });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(press({ ctrlKey: true, shiftKey: true })).toBe(false);
    expect(document.activeElement).not.toBe(input);
    expect(press({ ctrlKey: true })).toBe(true);
    expect(document.activeElement).toBe(input);
  });

  it.each<[string, Partial<PlaylistMeta>, string[], boolean]>([
    ['Xtream', { serverUrl: 'http://x', macAddress: 'aa' }, ['xtreams', 'p'], false],
    ['Stalker', { macAddress: 'aa' }, ['stalker', 'p'], false],
    ['M3U', { url: 'http://l' }, ['playlists', 'p'], true],
  ])('opens %s in its own screen', async (_name, fields, route, emits) => {
    const fixture = await render([{ _id: 'p', title: 'P', ...fields }]);
    el(fixture).querySelector<HTMLElement>('.card-title')!.click();
    expect(navigate).toHaveBeenCalledWith(route);
    expect(fixture.componentInstance.clicked).toEqual(emits ? ['p'] : []);
  });

  it.each([
    ['.shortcut-recent', ['/recent']],
    ['.shortcut-games', ['/games']],
    ['.shortcut-downloads', ['/downloads']],
  ])('shortcut %s routes to %j', async (selector, route) => {
    const fixture = await render([]);
    el(fixture).querySelector<HTMLElement>(selector)!.click();
    expect(navigate).toHaveBeenCalledWith(route);
  });

  it('opens the global search full-window', async () => {
    const fixture = await render([]);
    el(fixture).querySelector<HTMLElement>('.shortcut-search')!.click();
    // The search loads on demand; its first load can take seconds on a busy machine.
    await vi.waitFor(() => expect(openDialog).toHaveBeenCalled(), { timeout: 15_000 });
    expect(openDialog.mock.calls[0][1]).toBe(GLOBAL_SEARCH_DIALOG);
  });

  it('hands a card refresh to the refresh service', async () => {
    const fixture = await render([LIBRARY[0]]);
    el(fixture).querySelector<HTMLElement>('.refresh-button')!.click();
    expect(refresh).toHaveBeenCalledWith(LIBRARY[0]);
  });

  it('shows no buttons in the sidebar', async () => {
    const fixture = await render(LIBRARY);
    fixture.componentInstance.sidebar.set(true);
    fixture.detectChanges();
    expect(el(fixture).querySelector('.refresh-button')).toBeNull();
    expect(el(fixture).querySelector('.search-input')).not.toBeNull();
  });

  describe('removal', () => {
    it('drops the entry at once after confirmation and leaves the stored rows to the store', async () => {
      const fixture = await render(LIBRARY);
      el(fixture).querySelectorAll<HTMLElement>('.remove-button')[1].click();
      expect(confirm[0]).toMatchObject({ title: 'Remove playlist', message: 'Are you sure you want to delete this playlist completely?' });
      confirm[0].onConfirm();
      const ids = (await firstValueFrom(store.select(selectAllPlaylistsMeta))).map((p) => p._id);
      expect(ids).not.toContain('x');
      expect(toasts).toEqual(['Playlist was removed successfully']);
      expect(deletePlaylist).not.toHaveBeenCalled();
    });
  });

  describe('update banner', () => {
    it('recounts the listed outdated records after every change of the list, following the search', async () => {
      const fixture = await render([
        { _id: 'o', title: 'old', updateDate: Date.now() - 8 * DAY_MS },
        { _id: 'n', title: 'new', updateDate: Date.now() - 7 * DAY_MS },
      ]);
      const { updates } = fixture.componentInstance;
      await vi.waitFor(() => expect(updates.at(-1)).toEqual({ count: 1 }));
      await search(fixture, 'new');
      expect(updates.at(-1)).toEqual({ count: 0 });
      // The same text again is a change of the list too: a new record, so a closed banner shows again.
      await search(fixture, '');
      const before = updates.length;
      await search(fixture, '');
      expect(updates.length).toBeGreaterThan(before);
      expect(updates.at(-1)).toEqual({ count: 1 });
      expect(updates.at(-1)).not.toBe(updates[before - 1]);
    });
  });

  describe('bus replies', () => {
    const reread: Playlist = { _id: 'a', title: 'alpha', count: 0, playlist: { header: { attrs: {}, raw: '#EXTM3U' }, items: [] } };

    it('applies an update reply once, with its message, and stops listening when destroyed', async () => {
      const fixture = await render(LIBRARY);
      post({ type: 'PLAYLIST:OTHER', payload: {} });
      post({ type: PLAYLIST_UPDATE_RESPONSE, payload: { message: 'Success! The playlist was successfully updated', playlist: reread } });
      expect(toasts).toEqual(['Success! The playlist was successfully updated']);
      const updated = (await firstValueFrom(store.select(selectAllPlaylistsMeta))).find((p) => p._id === 'a')!;
      expect(updated.updateDate).toBeGreaterThan(Date.now() - 60_000);

      fixture.destroy();
      post({ type: PLAYLIST_UPDATE_RESPONSE, payload: { message: 'late', playlist: reread } });
      expect(toasts).toHaveLength(1);
    });

    it('applies an automatic-refresh reply without a toast', async () => {
      const fixture = await render(LIBRARY);
      post({ type: AUTO_UPDATE_PLAYLISTS_RESPONSE, payload: { message: 'x', playlists: [reread] } });
      const updated = (await firstValueFrom(store.select(selectAllPlaylistsMeta))).find((p) => p._id === 'a')!;
      expect(updated.updateDate).toBeGreaterThan(1);
      expect(toasts).toEqual([]);
      fixture.destroy();
    });
  });
});
