import { provideHttpClient } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';
import { MatSnackBar } from '@angular/material/snack-bar';
import { provideMockStore, MockStore } from '@ngrx/store/testing';
import { provideTranslateService } from '@ngx-translate/core';

import { updatePlaylist } from '../state';
import { backendAddress, PwaService } from './pwa.service';

describe('PwaService', () => {
  let bridge: PwaService;
  let http: HttpTestingController;
  let posted: ReturnType<typeof vi.spyOn>;
  const snackBar = { open: vi.fn() };

  beforeEach(() => {
    snackBar.open.mockReset();
    TestBed.configureTestingModule({
      providers: [
        PwaService,
        provideHttpClient(),
        provideHttpClientTesting(),
        provideMockStore(),
        provideTranslateService({ fallbackLang: 'pt' }),
        { provide: MatSnackBar, useValue: snackBar },
      ],
    });
    bridge = TestBed.inject(PwaService);
    http = TestBed.inject(HttpTestingController);
    posted = vi.spyOn(window, 'postMessage').mockImplementation(() => undefined);
  });

  afterEach(() => posted.mockRestore());

  const postedRecords = () => posted.mock.calls.map((call: unknown[]) => call[0]);

  it('builds backend addresses with the parameters in order, URL-encoded', () => {
    expect(backendAddress('/xtream', [['url', 'http://a:1/x?y=1'], ['username', 'a b'], ['action', 'get_series']], '/api')).toBe(
      '/api/xtream?url=http%3A%2F%2Fa%3A1%2Fx%3Fy%3D1&username=a%20b&action=get_series',
    );
  });

  it('accepts requests it has no handler for and does nothing', async () => {
    await expect(bridge.sendIpcEvent('OPEN_MPV_PLAYER', { url: 'http://x' })).resolves.toBeUndefined();
    http.expectNone(() => true);
    expect(posted).not.toHaveBeenCalled();
  });

  describe('playlist by address', () => {
    it('posts the backend record with the temporary flag as requested', async () => {
      await bridge.sendIpcEvent('PLAYLIST:PARSE_PLAYLIST_BY_URL', { url: 'http://m/list.m3u', title: 'T', isTemporary: true });
      const request = http.expectOne('/api/parse?url=http%3A%2F%2Fm%2Flist.m3u');
      request.flush({ _id: 'p1', count: 3 });
      await vi.waitFor(() => expect(posted).toHaveBeenCalled());
      expect(postedRecords()).toEqual([{ type: 'PLAYLIST:PARSE_PLAYLIST_RESPONSE', payload: { _id: 'p1', count: 3, isTemporary: true } }]);
    });

    it.each([
      [0, 'The backend is not reachable'],
      [413, 'This file is too big. Use standalone or self-hosted version of the app.'],
      [404, 'Something went wrong'],
    ])('reports status %s as "%s"', async (status, message) => {
      await bridge.sendIpcEvent('PLAYLIST:PARSE_PLAYLIST_BY_URL', { url: 'http://m/list.m3u' });
      const request = http.expectOne((r) => r.url.startsWith('/api/parse'));
      if (status === 0) request.error(new ProgressEvent('error'), { status: 0, statusText: '' });
      else request.flush('no', { status, statusText: 'Bad' });
      await vi.waitFor(() => expect(posted).toHaveBeenCalled());
      expect(postedRecords()).toEqual([{ type: 'ERROR', message, status }]);
    });

    it('refreshes the store entry and tells the user, or posts a bare error', async () => {
      const store = TestBed.inject(MockStore);
      const dispatched = vi.spyOn(store, 'dispatch');
      await bridge.sendIpcEvent('PLAYLIST:UPDATE', { id: 'p1', title: 'T', url: 'http://m/list.m3u' });
      http.expectOne((r) => r.url.startsWith('/api/parse')).flush({ _id: 'new', count: 3 });
      await vi.waitFor(() => expect(snackBar.open).toHaveBeenCalled());
      expect(dispatched).toHaveBeenCalledWith(updatePlaylist({ playlistId: 'p1', playlist: { _id: 'new', count: 3 } as never }));
      expect(snackBar.open).toHaveBeenCalledWith(expect.any(String), undefined, { duration: 2000 });

      await bridge.sendIpcEvent('PLAYLIST:UPDATE', { id: 'p1', title: 'T', url: 'http://m/list.m3u' });
      http.expectOne((r) => r.url.startsWith('/api/parse')).flush('x', { status: 500, statusText: 'Err' });
      await vi.waitFor(() => expect(posted).toHaveBeenCalled());
      expect(postedRecords()).toEqual([{ type: 'ERROR' }]);
      expect(dispatched).toHaveBeenCalledTimes(1);
    });
  });

  describe('Xtream Codes requests', () => {
    const request = (action: string, extras: Record<string, unknown> = {}) =>
      bridge.sendIpcEvent('XTREAM_REQUEST', { url: 'http://srv', params: { username: 'u', password: 'p', action, ...extras } });

    it('posts and returns the answer with its action and the request keys, without the credentials', async () => {
      const result = request('get_live_streams', { category_id: '5' });
      http.expectOne('/api/xtream?url=http%3A%2F%2Fsrv&username=u&password=p&action=get_live_streams&category_id=5').flush({ payload: [1] });
      const expected = { type: 'XTREAM_RESPONSE', payload: [1], action: 'get_live_streams', params: { category_id: '5' } };
      expect(await result).toEqual(expected);
      expect(postedRecords()).toEqual([expected]);
    });

    it('turns an answer without payload into an "Unknown error" notice', async () => {
      const result = request('get_live_streams');
      http.expectOne((r) => r.url.startsWith('/api/xtream')).flush({});
      const expected = { type: 'ERROR', status: undefined, message: 'Unknown error' };
      expect(await result).toEqual(expected);
      expect(postedRecords()).toEqual([expected]);
    });

    it('passes on the status and message of a failed backend answer', async () => {
      const result = request('get_vod_streams');
      http.expectOne((r) => r.url.startsWith('/api/xtream')).flush({ status: 502, message: 'upstream down' }, { status: 502, statusText: 'Bad Gateway' });
      expect(await result).toBeUndefined();
      expect(postedRecords()).toEqual([{ type: 'ERROR', status: 502, message: 'upstream down' }]);
    });

    it('stays silent for the account check when the backend is down', async () => {
      const result = request('get_account_info');
      http.expectOne((r) => r.url.startsWith('/api/xtream')).error(new ProgressEvent('error'), { status: 0 });
      expect(await result).toBeUndefined();
      expect(posted).not.toHaveBeenCalled();
    });
  });

  it('rejects a failed Stalker request and posts its status line with status 404', async () => {
    const result = bridge.sendIpcEvent('STALKER_REQUEST', { url: 'http://portal', params: { type: 'itv' }, macAddress: '00:1A' });
    http.expectOne('/api/stalker?url=http%3A%2F%2Fportal&type=itv&macAddress=00%3A1A').flush('x', { status: 500, statusText: 'Server Error' });
    await expect(result).rejects.toThrow('Error: Server Error (Status: 500)');
    expect(postedRecords()).toEqual([{ type: 'ERROR', message: 'Error: Server Error (Status: 500)', status: 404 }]);
  });
});
