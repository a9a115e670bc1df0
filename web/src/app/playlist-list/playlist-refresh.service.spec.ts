import { TestBed } from '@angular/core/testing';
import { MatDialog } from '@angular/material/dialog';
import { MatSnackBar } from '@angular/material/snack-bar';
import { Router } from '@angular/router';
import { Store } from '@ngrx/store';
import { Subject } from 'rxjs';

import { PLAYLIST_UPDATE } from '../../../shared/ipc-commands';
import type { PlaylistMeta } from '../../../shared/playlist.interface';
import { DataService } from '../services/data.service';
import { provideTestTranslations } from '../services/testing/translations';
import { updatePlaylistMeta } from '../state/playlists.actions';
import { PlaylistRefreshService, XTREAM_REFRESH_ERROR } from './playlist-refresh.service';
import { RefreshProgressDialogComponent } from './refresh-progress-dialog.component';
import { DatabaseService, type XtreamLists, type XtreamSaveProgress } from '../services/database.service';

const XTREAM: PlaylistMeta = { _id: 'x1', title: 'Conta', serverUrl: 'http://srv/', username: 'u', password: 'p' };

/** The progress dialog as the opener sees it: every report, and whether it was closed. */
class DialogRecorder {
  reports: [number, string | undefined][] = [];
  closed = false;
  config: unknown;
  private readonly closedSubject = new Subject<void>();
  readonly ref = {
    componentInstance: { updateProgress: (p: number, m?: string) => this.reports.push([p, m]) },
    afterClosed: () => this.closedSubject.asObservable(),
    close: () => {
      this.closed = true;
      this.closedSubject.next();
    },
  };
  open = vi.fn((component: unknown, config: unknown) => {
    expect(component).toBe(RefreshProgressDialogComponent);
    this.config = config;
    return this.ref;
  });
}

describe('PlaylistRefreshService', () => {
  let sendIpcEvent: ReturnType<typeof vi.fn>;
  let answers: Record<string, unknown>;
  let requested: [string, Record<string, unknown>][];
  let failAction: string | undefined;
  let save: ReturnType<typeof vi.fn>;
  let dialog: DialogRecorder;
  let toasts: [string, number | undefined][];
  let dispatched: unknown[];
  let navigate: ReturnType<typeof vi.fn>;
  let service: PlaylistRefreshService;

  beforeEach(() => {
    answers = {};
    requested = [];
    failAction = undefined;
    sendIpcEvent = vi.fn(() => Promise.resolve(undefined));
    save = vi.fn(() => Promise.resolve());
    dialog = new DialogRecorder();
    toasts = [];
    dispatched = [];
    navigate = vi.fn(() => Promise.resolve(true));
    const fetchData = (url: string, params: Record<string, unknown>) => {
      requested.push([url, params]);
      const action = String(params['action']);
      return action === failAction ? Promise.reject(new Error('HTTP 500')) : Promise.resolve(answers[action]);
    };
    TestBed.configureTestingModule({
      providers: [
        provideTestTranslations('en'),
        { provide: DataService, useValue: { sendIpcEvent, fetchData } },
        { provide: DatabaseService, useValue: { refreshXtreamData: save } },
        { provide: MatDialog, useValue: dialog },
        { provide: MatSnackBar, useValue: { open: (text: string, _a: unknown, c?: { duration?: number }) => toasts.push([text, c?.duration]) } },
        { provide: Router, useValue: { navigate } },
        { provide: Store, useValue: { dispatch: (action: unknown) => dispatched.push(action) } },
      ],
    });
    service = TestBed.inject(PlaylistRefreshService);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  afterEach(() => vi.restoreAllMocks());

  describe('M3U', () => {
    it('sends the update request without waiting for the reply', async () => {
      await service.refresh({ _id: 'm1', title: 'News', url: 'http://a/l.m3u', filePath: '/l.m3u' });
      expect(sendIpcEvent).toHaveBeenCalledWith(PLAYLIST_UPDATE, { id: 'm1', title: 'News', url: 'http://a/l.m3u' });
      expect(toasts).toEqual([]);
    });

    it('keeps the old record and says so when the source cannot be read', async () => {
      sendIpcEvent.mockImplementation(() => Promise.reject(new Error('error sending request')));
      await service.refresh({ _id: 'm1', title: 'News', filePath: '/gone.m3u' });
      // The failed send is told; the record is left as it was.
      await vi.waitFor(() => expect(toasts).toEqual([['Error: the playlist could not be updated.', 3000]]));
      expect(dispatched).toEqual([]);
    });
  });

  it('opens a Stalker portal and confirms once it is shown', async () => {
    await service.refresh({ _id: 's1', macAddress: '00:1A' });
    expect(navigate).toHaveBeenCalledWith(['stalker', 's1']);
    expect(toasts).toEqual([['Portal Stalker verificado com sucesso', 2000]]);
    expect(sendIpcEvent).not.toHaveBeenCalled();
  });

  it('refuses a playlist imported as text', async () => {
    await service.refresh({ _id: 't1', title: 'Pasted' });
    expect(toasts).toEqual([['Tipo de playlist não suportado para atualização', 2000]]);
    expect(sendIpcEvent).not.toHaveBeenCalled();
    expect(dialog.open).not.toHaveBeenCalled();
  });

  describe('Xtream Codes', () => {
    it('fetches the six lists in order, saves them with rising progress and stamps the record', async () => {
      const list = (n: number) => Array.from({ length: n }, (_, i) => ({ stream_id: i }));
      Object.assign(answers, {
        get_live_categories: [{ category_id: '1' }],
        get_vod_categories: null,
        get_series_categories: {},
        get_live_streams: list(250),
        get_vod_streams: list(100),
        get_series: list(50),
      });
      let saved: [string, XtreamLists, XtreamLists] | undefined;
      save.mockImplementation((id: string, categories: XtreamLists, content: XtreamLists, onProgress: XtreamSaveProgress) => {
        saved = [id, categories, content];
        [100, 200, 250, 350, 400].forEach(onProgress);
        return Promise.resolve();
      });
      const before = Date.now();
      await service.refresh(XTREAM);

      expect(dialog.config).toEqual({ data: { progress: 0 }, disableClose: true });
      // The address is taken as stored, trailing slash and all.
      expect(requested.map(([url, p]) => [url, Object.keys(p), p['action']])).toEqual(
        ['get_live_categories', 'get_vod_categories', 'get_series_categories', 'get_live_streams', 'get_vod_streams', 'get_series'].map(
          (action) => ['http://srv//player_api.php', ['username', 'password', 'action'], action],
        ),
      );
      expect(saved?.[0]).toBe('x1');
      // Passed as they came: the rebuild keeps a kind whose answer is not a list.
      expect(saved?.[1]).toEqual({ live: [{ category_id: '1' }], movies: null, series: {} });
      expect(dialog.reports).toEqual([
        [5, 'Buscando categorias ao vivo...'],
        [15, 'Buscando categorias de filmes...'],
        [25, 'Buscando categorias de séries...'],
        [35, 'Buscando canais ao vivo...'],
        [50, 'Buscando filmes...'],
        [70, 'Buscando séries...'],
        [85, 'Salvando dados no banco...'],
        [85 + (15 * 100) / 400, 'Salvando dados...'],
        [85 + (15 * 200) / 400, 'Salvando dados...'],
        [85 + (15 * 250) / 400, 'Salvando dados...'],
        [85 + (15 * 350) / 400, 'Salvando dados...'],
        [100, 'Salvando dados...'],
        [100, 'Atualização concluída!'],
      ]);
      expect(dialog.closed).toBe(false);
      const action = dispatched[0] as ReturnType<typeof updatePlaylistMeta>;
      expect(action.type).toBe(updatePlaylistMeta.type);
      expect(action.playlist).toEqual({ ...XTREAM, updateDate: expect.any(Number) });
      expect(action.playlist.updateDate).toBeGreaterThanOrEqual(before);
      expect(toasts).toEqual([['Playlist Conta atualizada com sucesso!', 3000]]);
    });

    it('goes from 85 straight to 100 when every list is empty', async () => {
      save.mockImplementation((_id: string, _c: XtreamLists, _l: XtreamLists, onProgress: XtreamSaveProgress) => {
        onProgress(0);
        return Promise.resolve();
      });
      await service.refresh(XTREAM);
      expect(dialog.reports.slice(-2)).toEqual([
        [85, 'Salvando dados no banco...'],
        [100, 'Atualização concluída!'],
      ]);
    });

    it.each([
      ['a failed request', () => (failAction = 'get_live_streams'), [35, 'Buscando canais ao vivo...'], 4],
      ['a failed save', () => save.mockRejectedValue(new Error('rolled back')), [85, 'Salvando dados no banco...'], 6],
    ])('stops at %s, closes the dialog and keeps the update date', async (_name, arrange, lastReport, requests) => {
      arrange();
      await service.refresh(XTREAM);
      expect(dialog.reports.at(-1)).toEqual(lastReport);
      expect(requested).toHaveLength(requests);
      expect(dialog.closed).toBe(true);
      expect(dispatched).toEqual([]);
      expect(toasts).toEqual([[XTREAM_REFRESH_ERROR, 3000]]);
    });

    it('drops reports once the dialog is gone', async () => {
      save.mockImplementation(() => {
        dialog.ref.close();
        return Promise.resolve();
      });
      await service.refresh(XTREAM);
      expect(dialog.reports.at(-1)).toEqual([85, 'Salvando dados no banco...']);
    });
  });
});
