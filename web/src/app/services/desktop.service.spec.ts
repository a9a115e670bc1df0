import { TestBed } from '@angular/core/testing';
import { MatSnackBar } from '@angular/material/snack-bar';

import type { IpcCommand } from '../../../shared/bus-messages';
import { getErrorMessageByStatusCode } from '../../../shared/bus-messages';
import * as Bus from '../../../shared/ipc-commands';
import { createBusListener, DataService, registerBusListeners } from './data.service';
import { DesktopService, HTML_INSTEAD_OF_JSON } from './desktop.service';
import { HOST_IPC } from './host-client';
import { provideDesktopBridge } from './providers';
import { FakeHostIpc } from './testing/fake-host-ipc';

const M3U = '#EXTM3U\n#EXTINF:-1,A\nhttp://a.tv/1';

type Route = { status?: number; statusText?: string; body: string };

describe('DesktopService', () => {
  let ipc: FakeHostIpc;
  let routes: Record<string, Route>;
  let snackBar: { open: ReturnType<typeof vi.fn> };
  let bridge: DataService;
  let posted: unknown[];

  beforeEach(() => {
    routes = {};
    ipc = new FakeHostIpc().serveHttp((url) => routes[url]);
    snackBar = { open: vi.fn() };
    TestBed.configureTestingModule({
      providers: [provideDesktopBridge(), { provide: HOST_IPC, useValue: ipc }, { provide: MatSnackBar, useValue: snackBar }],
    });
    bridge = TestBed.inject(DataService);
    posted = [];
    vi.spyOn(window, 'postMessage').mockImplementation((message: unknown) => void posted.push(message));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
  });

  afterEach(() => vi.restoreAllMocks());

  it('is the desktop edition of version 2.0.0', () => {
    expect(bridge).toBeInstanceOf(DesktopService);
    expect([bridge.getAppVersion(), bridge.getAppEnvironment()]).toEqual(['2.0.0', 'desktop']);
  });

  it.each([Bus.EPG_GET_PROGRAM, Bus.SETTINGS_UPDATE, Bus.OPEN_FILE, 'NOT:A_COMMAND'])(
    '%s resolves with no value and posts nothing',
    async (type) => {
      // Also a name outside the map, as untyped code could send it.
      const send = bridge.sendIpcEvent as (type: string, payload: unknown) => Promise<unknown>;
      expect(await send.call(bridge, type, {})).toBeUndefined();
      // A request sent after it posts its reply; nothing came from the first before that.
      routes['http://s.tv/player_api.php?action=a'] = { body: '{}' };
      const reply = await bridge.sendIpcEvent(Bus.XTREAM_REQUEST, { url: 'http://s.tv', params: { action: 'a' } });
      expect(posted).toEqual([reply]);
      expect(ipc.calls.filter((call) => !call.name.startsWith('plugin:http|'))).toEqual([]);
      expect(ipc.callsOf('plugin:http|fetch')).toHaveLength(1);
    },
  );

  describe('external players', () => {
    it.each([
      [{ url: 'u' }, { url: 'u', path: '', title: '', thumbnail: '' }],
      [
        { url: 'u', mpvPlayerPath: '/bin/mpv', referer: 'r', userAgent: 'UA', origin: undefined },
        { url: 'u', path: '/bin/mpv', title: '', thumbnail: '', userAgent: 'UA', referer: 'r' },
      ],
    ])('OPEN_MPV_PLAYER %j calls open_in_mpv with %j', async (payload, args) => {
      await bridge.sendIpcEvent(Bus.OPEN_MPV_PLAYER, payload);
      expect(ipc.callsOf('open_in_mpv')).toEqual([args]);
    });

    it('OPEN_VLC_PLAYER passes no title and toasts a launch failure before rejecting', async () => {
      ipc.handle('open_in_vlc', () => Promise.reject('Failed to launch VLC: not found'));
      await expect(bridge.sendIpcEvent(Bus.OPEN_VLC_PLAYER, { url: 'u', title: 'T' })).rejects.toBe('Failed to launch VLC: not found');
      expect(ipc.callsOf('open_in_vlc')).toEqual([{ url: 'u', path: '' }]);
      expect(snackBar.open).toHaveBeenCalledWith('Error launching VLC: Failed to launch VLC: not found', 'Close', { duration: 5000 });
    });

    it('shows host player errors until removeAllListeners("all")', async () => {
      await vi.waitFor(() => expect(ipc.listenerCount('player-error')).toBe(1));
      ipc.emit('player-error', 'MPV exited with error code: 2');
      expect(snackBar.open).toHaveBeenCalledWith('Player Error: MPV exited with error code: 2', 'Close', { duration: 5000 });
      bridge.removeAllListeners('all');
      ipc.emit('player-error', 'again');
      expect(snackBar.open).toHaveBeenCalledTimes(1);
    });

    it('SET_FULLSCREEN rejects with the host text and no toast', async () => {
      ipc.handle('set_fullscreen', () => Promise.reject('Failed to set fullscreen: no window'));
      await expect(bridge.sendIpcEvent(Bus.SET_FULLSCREEN, { fullscreen: true })).rejects.toBe('Failed to set fullscreen: no window');
      expect(snackBar.open).not.toHaveBeenCalled();
    });
  });

  describe('playlists', () => {
    it('PARSE_PLAYLIST_BY_URL resolves at once and posts the record later', async () => {
      routes['http://a.tv/list.m3u'] = { body: M3U };
      expect(await bridge.sendIpcEvent(Bus.PLAYLIST_PARSE_BY_URL, { url: 'http://a.tv/list.m3u', title: 'T', isTemporary: true })).toBeUndefined();
      await vi.waitFor(() => expect(posted).toHaveLength(1));
      expect(posted[0]).toMatchObject({
        type: Bus.PLAYLIST_PARSE_RESPONSE,
        payload: { title: 'T', filename: 'T', url: 'http://a.tv/list.m3u', count: 1, isTemporary: true },
      });
    });

    it.each([
      ['an HTML page', { body: '<!DOCTYPE html><html></html>' }, { type: 'ERROR', message: 'Something went wrong' }],
      ['a 404', { status: 404, statusText: 'Not Found', body: M3U }, { type: 'ERROR', message: 'The playlist download failed with HTTP status 404 Not Found', status: 404 }],
      ['a 413', { status: 413, statusText: 'Too Large', body: '' }, { type: 'ERROR', message: getErrorMessageByStatusCode(413), status: 413 }],
    ])('PARSE_PLAYLIST_BY_URL of %s posts an error notice, never a playlist', async (_name, route, notice) => {
      routes['http://a.tv/x'] = route;
      await bridge.sendIpcEvent(Bus.PLAYLIST_PARSE_BY_URL, { url: 'http://a.tv/x' });
      await vi.waitFor(() => expect(posted).toEqual([notice]));
    });

    it('PLAYLIST:UPDATE of a file posts the rebuilt record under the sent id', async () => {
      ipc.handle('plugin:fs|read_text_file', () => M3U);
      await bridge.sendIpcEvent(Bus.PLAYLIST_UPDATE, { id: 'old', title: 'T', filePath: '/tmp/a.m3u' });
      expect(posted).toMatchObject([
        { type: Bus.PLAYLIST_UPDATE_RESPONSE, payload: { message: 'Success! The playlist was successfully updated', playlist: { _id: 'old', filePath: '/tmp/a.m3u', favorites: [], autoRefresh: false } } },
      ]);
    });

    it('PLAYLIST:UPDATE of a missing file rejects and posts nothing', async () => {
      ipc.handle('plugin:fs|read_text_file', () => Promise.reject('No such file or directory'));
      await expect(bridge.sendIpcEvent(Bus.PLAYLIST_UPDATE, { id: 'old', title: 'T', filePath: '/none' })).rejects.toBe('No such file or directory');
      expect(posted).toEqual([]);
    });

    it('AUTO_UPDATE re-reads only file playlists, one after another', async () => {
      ipc.handle('plugin:fs|read_text_file', () => M3U);
      await bridge.sendIpcEvent(Bus.AUTO_UPDATE_PLAYLISTS, [
        { _id: 'u', title: 'U', url: 'http://a.tv/l' },
        { _id: 'f', title: 'F', filePath: '/tmp/f.m3u' },
      ]);
      expect(ipc.callsOf('plugin:fs|read_text_file')).toEqual([{ path: '/tmp/f.m3u' }]);
      expect(posted).toMatchObject([{ type: 'AUTO_UPDATE_RESPONSE', payload: { playlists: [{ _id: 'f', title: 'F' }] } }]);
    });
  });

  describe('Xtream and Stalker', () => {
    it('XTREAM_REQUEST appends the parameters in order and answers the reply', async () => {
      routes['http://s.tv/player_api.php?username=u&password=p&action=get_series_info&series_id=7'] = { body: '{"info":{"name":"S"}}' };
      const params = { username: 'u', password: 'p', action: 'get_series_info', series_id: 7 };
      const reply = await bridge.sendIpcEvent(Bus.XTREAM_REQUEST, { url: 'http://s.tv', params });
      // The request's own keys come back, so the answer tells which series it describes; the credentials do not.
      expect(reply).toEqual({ type: 'XTREAM_RESPONSE', payload: { info: { name: 'S' } }, action: 'get_series_info', params: { series_id: 7 } });
      expect(posted).toEqual([reply]);
    });

    it('XTREAM_REQUEST answered with null gives the "Unknown error" notice', async () => {
      routes['http://s.tv/player_api.php?action=a'] = { body: 'null' };
      expect(await bridge.sendIpcEvent(Bus.XTREAM_REQUEST, { url: 'http://s.tv', params: { action: 'a' } })).toEqual({ type: 'ERROR', status: 200, message: 'Unknown error' });
    });

    it('XTREAM_REQUEST with a 500 rejects with a text naming the status and posts nothing', async () => {
      routes['http://s.tv/player_api.php?action=a'] = { status: 500, statusText: 'Internal Server Error', body: '{"x":1}' };
      await expect(bridge.sendIpcEvent(Bus.XTREAM_REQUEST, { url: 'http://s.tv', params: { action: 'a' } })).rejects.toThrow('Error: Internal Server Error (Status: 500)');
      expect(posted).toEqual([]);
    });

    it('STALKER_REQUEST sends the mac cookie; a 500 posts a 404 notice and resolves empty', async () => {
      routes['http://p.tv/portal.php?type=stb'] = { status: 500, statusText: 'Internal Server Error', body: '' };
      expect(await bridge.sendIpcEvent(Bus.STALKER_REQUEST, { url: 'http://p.tv/portal.php', params: { type: 'stb' }, macAddress: '00:1A' })).toBeUndefined();
      expect((ipc.callsOf('plugin:http|fetch')[0] as { headers: unknown }).headers).toEqual({ Cookie: 'mac=00:1A' });
      expect(posted).toEqual([{ type: 'ERROR', message: 'Error: Internal Server Error (Status: 500)', status: 404 }]);
    });
  });

  describe('fetchData', () => {
    it.each([
      ['<!DOCTYPE html><p>login</p>', HTML_INSTEAD_OF_JSON],
      ['<!doctype html>', /^Failed to parse API response as JSON: /],
    ])('rejects a non-JSON answer %j', async (body, text) => {
      routes['http://api.tv/x?a=1&b=x+y'] = { body };
      await expect(bridge.fetchData('http://api.tv/x', { a: 1, b: 'x y' })).rejects.toThrow(text);
    });

    it('keeps existing query parameters and rejects an error status', async () => {
      routes['http://api.tv/x?k=1&a=2'] = { status: 401, statusText: 'Unauthorized', body: '{}' };
      await expect(bridge.fetchData('http://api.tv/x?k=1', { a: 2 })).rejects.toThrow('Error: Unauthorized (Status: 401)');
    });

    it('cancels the host request when the signal aborts', async () => {
      let answer!: (value: unknown) => void;
      ipc.handle('plugin:http|fetch_send', () => new Promise((resolve) => (answer = resolve)));
      const controller = new AbortController();
      const request = bridge.fetchData('http://api.tv/slow', {}, controller.signal);
      await vi.waitFor(() => expect(ipc.callsOf('plugin:http|fetch_send')).toHaveLength(1));
      controller.abort();
      await expect(request).rejects.toMatchObject({ name: 'AbortError' });
      expect(ipc.callsOf('plugin:http|fetch_cancel')).toEqual([{ rid: 1 }]);
      answer({ status: 200, statusText: 'OK', headers: {} });
    });
  });
});

describe('bus listener rule', () => {
  const command = (calls: unknown[]): IpcCommand => ({ id: 'ERROR', callback: (data) => calls.push(data) });
  const event = (init: MessageEventInit) => new MessageEvent('message', { origin: window.location.origin, source: window, ...init });

  it.each([
    ['from this window', {}, 1],
    ['from a frame', { source: null }, 0],
    ['from another origin', { origin: 'https://evil.example' }, 0],
    ['with a bare text', { data: 'ERROR' }, 0],
    ['with another type', { data: { type: 'XTREAM_RESPONSE' } }, 0],
    ['without a type', { data: { message: 'x' } }, 0],
  ])('a message %s is handled %i time(s)', (_name, init, times) => {
    const calls: unknown[] = [];
    createBusListener(command(calls))(event({ data: { type: 'ERROR', message: 'm' }, ...init }));
    expect(calls).toHaveLength(times);
  });

  it('handles each message once after a component is destroyed and created again', () => {
    const calls: unknown[] = [];
    const bridge = { listenOn: (_: string, cb: EventListener) => window.addEventListener('message', cb) } as unknown as DataService;
    registerBusListeners(bridge, [command(calls)])();
    const dispose = registerBusListeners(bridge, [command(calls)]);
    window.dispatchEvent(event({ data: { type: 'ERROR' } }));
    dispose();
    window.dispatchEvent(event({ data: { type: 'ERROR' } }));
    expect(calls).toHaveLength(1);
  });
});
