import { Component, ErrorHandler } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { MatDialog } from '@angular/material/dialog';
import { MatSnackBar } from '@angular/material/snack-bar';
import { ActivatedRoute, Router, convertToParamMap, provideRouter } from '@angular/router';
import { provideMockActions } from '@ngrx/effects/testing';
import { Action } from '@ngrx/store';
import { MockStore, provideMockStore } from '@ngrx/store/testing';
import { Subject, of } from 'rxjs';

import { IS_DESKTOP_HOST } from '../../desktop-host';
import { DataService } from '../../services/data.service';
import { SQL_CLIENT } from '../../services/database.service';
import { DialogService } from '../../shared/services/dialog.service';
import { PlaylistsService } from '../../services/playlists.service';
import { SettingsService } from '../../settings-store/settings.service';
import { createSqliteFixture, SqliteFixture } from '../../services/testing/sqlite-fixture';
import { settled } from '../../services/testing/settled';
import type { ConfirmDialogData } from '../../shared/components/confirm-dialog/confirm-dialog.component';
import { PlaylistErrorViewComponent } from '../../shared/components/playlist-error-view/playlist-error-view.component';
import { PlaylistInfoComponent } from '../../shared/components/playlist-info/playlist-info.component';
import { provideTestTranslations } from '../../services/testing/translations';
import type { PlaylistMeta } from '../../../../shared/playlist.interface';
import { removePlaylist, selectCurrentPlaylist } from '../../state';
import { PlaylistEffects } from '../../state/playlist.effects';
import { PLAYLIST_STATE_KEY, initialPlaylistState, playlistsAdapter } from '../../state/playlists.state';
import { ALPHA, ZETA, rowCount, seedTwoAccounts } from '../../library/testing/library-seed';
import { provideLibraryErrorView } from './library-playlist-error-actions';

const LIBRARY_TABLES = ['favorites', 'recently_viewed', 'content', 'categories', 'playlists'];

async function render(options: { shellId?: string | null; ofShell?: unknown; current?: unknown }) {
  const fixture = await createSqliteFixture();
  seedTwoAccounts(fixture);
  fixture.db.exec(`
    INSERT INTO favorites (content_id, playlist_id) VALUES (2, '${ZETA}'), (6, '${ALPHA}');
    INSERT INTO recently_viewed (content_id, playlist_id) VALUES (2, '${ZETA}'), (6, '${ALPHA}');
  `);
  const confirms: ConfirmDialogData[] = [];
  const toasts: [string, unknown, unknown][] = [];
  const dialog = { open: vi.fn() };
  const actions$ = new Subject<Action>();
  const shellId = options.shellId === undefined ? ZETA : options.shellId;
  TestBed.configureTestingModule({
    providers: [
      provideRouter([]),
      provideTestTranslations('pt'),
      provideMockStore({
        initialState: { [PLAYLIST_STATE_KEY]: stateWith(options.ofShell as PlaylistMeta | undefined) },
        selectors: [{ selector: selectCurrentPlaylist, value: options.current ?? null }],
      }),
      { provide: SQL_CLIENT, useValue: fixture.client },
      // The central removal runs for real: it is what deletes the SQL rows.
      PlaylistEffects,
      provideMockActions(() => actions$),
      { provide: IS_DESKTOP_HOST, useValue: true },
      { provide: PlaylistsService, useValue: { deletePlaylist: () => of(undefined), getAllPlaylists: () => of([options.ofShell ?? options.current].filter(Boolean)) } },
      { provide: DataService, useValue: {} },
      { provide: SettingsService, useValue: {} },
      { provide: ErrorHandler, useValue: { handleError: () => undefined } },
      { provide: ActivatedRoute, useValue: { snapshot: { paramMap: convertToParamMap(shellId ? { id: shellId } : {}) } } },
      { provide: MatDialog, useValue: dialog },
      { provide: MatSnackBar, useValue: { open: (...args: [string, unknown, unknown]) => toasts.push(args) } },
      { provide: DialogService, useValue: { openConfirmDialog: (data: ConfirmDialogData) => confirms.push(data) } },
    ],
  });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  const host = TestBed.createComponent(HostComponent);
  await host.whenStable();
  const store = TestBed.inject(MockStore);
  // What the view dispatches reaches the effect, and the effect's answer comes back to the view.
  const dispatch = vi.spyOn(store, 'dispatch').mockImplementation(((action: Action) => actions$.next(action)) as never);
  TestBed.inject(PlaylistEffects).removePlaylist$.subscribe((action) => actions$.next(action));
  const navigate = vi.spyOn(TestBed.inject(Router), 'navigate').mockResolvedValue(true);
  const el: HTMLElement = host.nativeElement;
  const click = (selector: string) => (el.querySelector(selector) as HTMLElement).click();
  const counts = (playlistId: string) =>
    LIBRARY_TABLES.map((table) =>
      rowCount(
        fixture,
        table === 'content'
          ? `SELECT COUNT(*) FROM content JOIN categories ON content.category_id = categories.id WHERE categories.playlist_id = '${playlistId}'`
          : `SELECT COUNT(*) FROM ${table} WHERE ${table === 'playlists' ? 'id' : 'playlist_id'} = '${playlistId}'`,
      ),
    );
  return { fixture, el, store, dispatch, navigate, dialog, confirms, toasts, click, counts };
}

/** The central records: only the shell's own, when given. */
function stateWith(record: PlaylistMeta | undefined) {
  const playlists = record ? playlistsAdapter.setOne(record, initialPlaylistState.playlists) : initialPlaylistState.playlists;
  return { ...initialPlaylistState, playlists };
}

/** Waits for the deletion's statements and what follows them. */
async function settle(fixture: SqliteFixture) {
  await settled(null, fixture);
  return fixture;
}

describe('the library error view', () => {
  afterEach(() => TestBed.inject(MockStore).resetSelectors());

  it('only dispatches the removal: SQL rows go once, through the central removal, then home opens', async () => {
    const { click, confirms, dispatch, navigate, counts, fixture, toasts } = await render({
      ofShell: { _id: ZETA, title: 'Zeta' },
      current: { _id: ALPHA, title: 'alpha' },
    });
    click('.delete-button');
    confirms[0].onConfirm();
    expect(dispatch.mock.calls).toEqual([[removePlaylist({ playlistId: ZETA })]]);
    // Home opens only once the removal has gone through.
    expect(navigate).not.toHaveBeenCalled();
    await settle(fixture);
    expect(counts(ZETA)).toEqual([0, 0, 0, 0, 0]);
    expect(counts(ALPHA)).toEqual([1, 1, 2, 2, 1]);
    expect(fixture.log.filter((query) => query.startsWith('DELETE FROM playlists'))).toHaveLength(1);
    expect(dispatch).toHaveBeenCalledTimes(1);
    expect(navigate).toHaveBeenCalledWith(['/']);
    expect(toasts).toEqual([]);
  });

  it('keeps everything, stays and shows its toast for 3 s when SQL refuses the deletion', async () => {
    const { click, confirms, navigate, counts, fixture, toasts } = await render({ ofShell: { _id: ZETA } });
    fixture.failNext(/DELETE FROM playlists/, 'database is locked');
    click('.delete-button');
    confirms[0].onConfirm();
    await settle(fixture);
    expect(counts(ZETA)).toEqual([1, 1, 4, 3, 1]);
    expect(navigate).not.toHaveBeenCalled();
    // The central removal's own toast is replaced by the library's.
    expect(toasts.at(-1)).toEqual(['Erro ao remover playlist', undefined, { duration: 3000 }]);
  });

  it('falls back to the current playlist outside a shell address', async () => {
    const { click, confirms, dialog, dispatch, fixture } = await render({ shellId: null, current: { _id: ALPHA } });
    click('.settings-button');
    expect(dialog.open).toHaveBeenCalledWith(PlaylistInfoComponent, { data: { _id: ALPHA } });
    click('.delete-button');
    confirms[0].onConfirm();
    await settle(fixture);
    expect(dispatch).toHaveBeenCalledWith(removePlaylist({ playlistId: ALPHA }));
  });

  it('does nothing without a playlist record', async () => {
    const { click, confirms, dialog, navigate, counts } = await render({});
    click('.settings-button');
    click('.delete-button');
    expect(dialog.open).not.toHaveBeenCalled();
    expect(confirms).toEqual([]);
    expect(navigate).not.toHaveBeenCalled();
    expect(counts(ZETA)).toEqual([1, 1, 4, 3, 1]);
  });

  it('takes the library sizes', async () => {
    const { el } = await render({});
    expect(el.querySelector('app-playlist-error-view')!.classList).toContain('library-sizes');
  });
});

@Component({
  imports: [PlaylistErrorViewComponent],
  providers: [provideLibraryErrorView()],
  template: `<app-playlist-error-view [title]="'Algo deu errado'" [description]="'Erro'" />`,
})
class HostComponent {}
