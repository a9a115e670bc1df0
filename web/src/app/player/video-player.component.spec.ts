import { Component, Directive, input, output, signal } from '@angular/core';
import { DeferBlockBehavior, DeferBlockState, TestBed } from '@angular/core/testing';
import { MatSnackBar } from '@angular/material/snack-bar';
import { ActivatedRoute, convertToParamMap } from '@angular/router';
import { MockStore, provideMockStore } from '@ngrx/store/testing';
import { provideTranslateService } from '@ngx-translate/core';
import type { Action } from '@ngrx/store';
import { BehaviorSubject, firstValueFrom, of } from 'rxjs';

import type { Channel, Playlist, PlaylistMeta } from '../../../shared/playlist.interface';
import { IS_DESKTOP_HOST } from '../desktop-host';
import { DataService } from '../services/data.service';
import { HostClient } from '../services/host-client';
import { PlaylistsService } from '../services/playlists.service';
import type { Settings } from '../settings-store/settings.model';
import { SettingsService } from '../settings-store/settings.service';
import { SettingsStore } from '../settings-store/settings.store';
import { addPlaylist, setActivePlaylist, setChannels } from '../state/playlists.actions';
import { playlistReducer } from '../state/playlists.reducer';
import {
  selectActive,
  selectActivePlaylistId,
  selectChannels,
  selectCurrentEpgProgram,
  selectFavorites,
  selectPlaylistTitle,
} from '../state/playlists.selectors';
import { PLAYLIST_STATE_KEY, initialPlaylistState, playlistsAdapter } from '../state/playlists.state';
import { ArtPlayerComponent } from '../media/art-player/art-player.component';
import { AudioPlayerComponent } from '../media/audio-player/audio-player.component';
import { DPlayerComponent } from '../media/d-player/d-player.component';
import { EpgListComponent } from './epg-list/epg-list.component';
import { HtmlVideoPlayerComponent } from '../media/html-video-player/html-video-player.component';
import { InfoOverlayComponent } from './info-overlay/info-overlay.component';
import { SidebarComponent } from './sidebar/sidebar.component';
import { ToolbarComponent } from './toolbar/toolbar.component';
import { COMPONENT_OVERLAY_REF, VideoPlayerComponent } from './video-player.component';
import { VjsPlayerComponent } from '../media/vjs-player/vjs-player.component';

/** Takes whatever the page binds; real engines load nothing in jsdom. */
@Directive()
abstract class FakeChild {
  readonly channel = input<unknown>();
  readonly volume = input<unknown>();
  readonly showCaptions = input<unknown>();
  readonly options = input<unknown>();
  readonly url = input<unknown>();
  readonly icon = input<unknown>();
  readonly epgProgram = input<unknown>();
}
@Component({ selector: 'app-art-player', template: '' })
class FakeArt extends FakeChild {}
@Component({ selector: 'app-html-video-player', template: '' })
class FakeHtml extends FakeChild {}
@Component({ selector: 'app-vjs-player', template: '' })
class FakeVjs extends FakeChild {}
@Component({ selector: 'app-d-player', template: '' })
class FakeD extends FakeChild {}
@Component({ selector: 'app-audio-player', template: '' })
class FakeAudio extends FakeChild {}
@Component({ selector: 'app-info-overlay', template: '' })
class FakeOverlay extends FakeChild {}
@Component({ selector: 'app-epg-list', template: '' })
class FakeEpgList {}
@Component({ selector: 'app-sidebar', template: '' })
class FakeSidebar {
  readonly channels = input<unknown>();
}
@Component({ selector: 'app-toolbar', template: '' })
class FakeToolbar {
  readonly activeChannel = input<unknown>();
  readonly toggleLeftDrawerClicked = output<void>();
  readonly toggleRightDrawerClicked = output<void>();
  readonly multiEpgClicked = output<void>();
}

const channel = (extra: Partial<Channel> = {}) =>
  ({ id: 'c1', name: 'Globo', url: 'http://tv/globo.mp4', radio: '', tvg: { logo: 'http://img/g.png' }, epgParams: '', ...extra }) as Channel;

const RECORD = { _id: 'p1', userAgent: 'UA/1', playlist: { header: {}, items: [channel()] } } as unknown as Playlist;

interface Setup {
  player?: string;
  showCaptions?: boolean;
  active?: unknown;
  params?: Record<string, string>;
  query?: Record<string, string>;
  desktop?: boolean;
  record?: Playlist | undefined;
  /** The settings record as stored (the store maps some players away). */
  stored?: Partial<Settings>;
}

describe('VideoPlayerComponent', () => {
  let store: MockStore;
  const sendIpcEvent = vi.fn();
  const toast = vi.fn();
  const getPlaylist = vi.fn();

  async function render(setup: Setup = {}) {
    const { player = 'artplayer', showCaptions = false, active, params = { id: 'p1' }, query = {}, desktop = true } = setup;
    const record = 'record' in setup ? setup.record : RECORD;
    for (const mock of [sendIpcEvent, toast, getPlaylist]) mock.mockReset();
    sendIpcEvent.mockResolvedValue(undefined);
    getPlaylist.mockImplementation(() => of(record));
    const settings = { player: signal(player), showCaptions: signal(showCaptions), loadSettings: vi.fn(async () => undefined) };
    const settingsService = { getValueFromKeyValueStore: vi.fn(() => of(setup.stored)) };
    const route = {
      paramMap: new BehaviorSubject(convertToParamMap(params)),
      queryParamMap: new BehaviorSubject(convertToParamMap(query)),
      snapshot: { queryParamMap: convertToParamMap(query) },
    };
    TestBed.configureTestingModule({
      deferBlockBehavior: DeferBlockBehavior.Manual,
      providers: [
        provideMockStore({
          selectors: [
            { selector: selectActive, value: active },
            { selector: selectCurrentEpgProgram, value: undefined },
            { selector: selectChannels, value: [channel({ id: 'from-store' })] },
          ],
        }),
        { provide: ActivatedRoute, useValue: route },
        { provide: PlaylistsService, useValue: { getPlaylist } },
        { provide: DataService, useValue: { sendIpcEvent, listenOn: vi.fn() } },
        { provide: SettingsStore, useValue: settings },
        { provide: SettingsService, useValue: settingsService },
        { provide: MatSnackBar, useValue: { open: toast } },
        { provide: IS_DESKTOP_HOST, useValue: desktop },
        // The guide grid opened in the overlay asks the host for its first page.
        provideTranslateService({ fallbackLang: 'pt' }),
        { provide: HostClient, useValue: { invoke: vi.fn(async () => []) } },
      ],
    });
    TestBed.overrideComponent(VideoPlayerComponent, {
      remove: {
        imports: [
          ArtPlayerComponent, AudioPlayerComponent, DPlayerComponent, EpgListComponent, HtmlVideoPlayerComponent,
          InfoOverlayComponent, SidebarComponent, ToolbarComponent, VjsPlayerComponent,
        ],
      },
      add: { imports: [FakeArt, FakeAudio, FakeD, FakeEpgList, FakeHtml, FakeOverlay, FakeSidebar, FakeToolbar, FakeVjs] },
    });
    // The deferred sidebar has its own chunk to resolve.
    await TestBed.compileComponents();
    store = TestBed.inject(MockStore);
    const dispatched = vi.spyOn(store, 'dispatch');
    const fixture = TestBed.createComponent(VideoPlayerComponent);
    await fixture.whenStable();
    const el = fixture.nativeElement as HTMLElement;
    const main = () => [...el.querySelector('.main .mat-drawer-content, mat-drawer-content')!.children].map((c) => c.tagName.toLowerCase());
    const child = <T,>(type: new (...args: never[]) => T) => fixture.debugElement.query((d) => d.componentInstance instanceof type)?.componentInstance as T | undefined;
    const showSidebar = async () => {
      await (await fixture.getDeferBlocks())[0].render(DeferBlockState.Complete);
      await fixture.whenStable();
    };
    return { fixture, el, main, child, showSidebar, dispatched, settings, component: fixture.componentInstance };
  }

  afterEach(() => {
    store?.resetSelectors();
    localStorage.removeItem('volume');
  });

  describe('player choice', () => {
    it.each<[string, string, string[]]>([
      ['artplayer', '', ['app-toolbar', 'app-art-player', 'app-info-overlay']],
      ['artplayer', 'true', ['app-toolbar', 'app-audio-player']],
      ['mpv', 'true', ['app-toolbar', 'app-audio-player']],
      ['artplayer', 'TRUE', ['app-toolbar', 'app-art-player', 'app-info-overlay']],
      ['html5', '1', ['app-toolbar', 'app-html-video-player', 'app-info-overlay']],
      ['videojs', '', ['app-toolbar', 'app-vjs-player', 'app-info-overlay']],
      ['dplayer', '', ['app-toolbar', 'app-d-player', 'app-info-overlay']],
      ['mpv', '', ['app-toolbar', 'div', 'app-info-overlay']],
      ['vlc', '', ['app-toolbar', 'div', 'app-info-overlay']],
      ['other', '', ['app-toolbar', 'app-info-overlay']],
    ])('the player "%s" with radio %j shows %j', async (player, radio, shown) => {
      const { main } = await render({ player, active: channel({ radio }) });
      expect(main()).toEqual(shown);
    });

    // The stored record governs the page when it opens, even a player the settings store maps away.
    it.each<[string, Partial<Settings> | undefined, string, boolean]>([
      ['no record', undefined, 'artplayer', false],
      ['an empty record', {}, 'artplayer', false],
      // Start-up stores the theme alone: the page plays what the settings page shows.
      ['a record of the theme alone', { theme: 'DARK_THEME' } as Partial<Settings>, 'artplayer', false],
      ['a record with an empty player', { player: '', showCaptions: true } as unknown as Partial<Settings>, 'artplayer', true],
      ['a stored "dplayer"', { player: 'dplayer', showCaptions: true } as Partial<Settings>, 'dplayer', true],
      ['a stored "html5"', { player: 'html5' } as Partial<Settings>, 'html5', false],
    ])('with %s the page plays with %s', async (_, stored, player, showCaptions) => {
      const { fixture, component } = await render({ player: 'artplayer', active: channel(), stored });
      await fixture.whenStable();
      expect(component.playerSettings()).toEqual({ player, showCaptions });
    });

    it('after the stored record, a changed setting switches the player and an unchanged one keeps it', async () => {
      const { fixture, main, settings } = await render({ player: 'artplayer', active: channel(), stored: { player: 'dplayer' } as Partial<Settings> });
      await fixture.whenStable();
      expect(main()).toContain('app-d-player');
      settings.player.set('artplayer');
      await fixture.whenStable();
      expect(main()).toContain('app-d-player');
      settings.player.set('html5');
      await fixture.whenStable();
      expect(main()).toEqual(['app-toolbar', 'app-html-video-player', 'app-info-overlay']);
    });

    it('shows nothing until a channel with an address is active', async () => {
      const { main } = await render({ active: channel({ url: undefined }) });
      expect(main()).toEqual([]);
    });

    it('switches the player at once when the setting changes', async () => {
      const { fixture, main, settings } = await render({ player: 'artplayer', active: channel() });
      settings.player.set('html5');
      await fixture.whenStable();
      expect(main()).toEqual(['app-toolbar', 'app-html-video-player', 'app-info-overlay']);
    });

    it('gives VideoJs the catch-up address with the type its address has, and hides captions while they are off', async () => {
      const { fixture, el, child, settings } = await render({ player: 'videojs', active: channel({ url: 'http://tv/c.mp4?token=t', epgParams: '?utc=1&lutc=2' } as Partial<Channel>) });
      expect(child(FakeVjs)!.options()).toEqual({ sources: [{ src: 'http://tv/c.mp4?token=t&utc=1&lutc=2', type: 'video/mp4' }] });
      expect(el.querySelector('app-vjs-player')!.classList).toContain('hide-captions');
      settings.showCaptions.set(true);
      await fixture.whenStable();
      expect(el.querySelector('app-vjs-player')!.classList).not.toContain('hide-captions');
    });

    it.each([
      [null, 1],
      ['0.4', 0.4],
      ['loud', 1],
      ['7', 1],
    ])('with the stored volume %j gives the players %s', async (stored, volume) => {
      if (stored !== null) localStorage.setItem('volume', stored);
      const { child } = await render({ player: 'html5', active: channel() });
      expect(child(FakeHtml)!.volume()).toBe(volume);
    });

    it('shows the mpv placeholder whose link opens the installation page', async () => {
      const { el, component } = await render({ player: 'mpv', active: channel() });
      const openUrl = vi.spyOn(component, 'openUrl').mockImplementation(() => undefined);
      expect(el.querySelector('.external-player img')!.getAttribute('src')).toBe('./assets/images/custom-player.png');
      expect(el.querySelector('.external-player p')!.textContent!.replace(/\s+/g, ' ').trim()).toBe(
        'The channel is played in a separate window in the MPV player. (Installation instructions)',
      );
      el.querySelector<HTMLElement>('.external-player a')!.click();
      expect(openUrl).toHaveBeenCalledWith('https://mpv.io/installation/');
    });

    it('puts the guide list in the right drawer on the desktop only', async () => {
      expect((await render({ desktop: true })).el.querySelector('app-epg-list')).not.toBeNull();
      TestBed.resetTestingModule();
      expect((await render({ desktop: false })).el.querySelector('app-epg-list')).toBeNull();
    });
  });

  describe('channel stream', () => {
    it('loads nothing before the sidebar takes the stream, then the record into the store', async () => {
      const { el, showSidebar, dispatched, child } = await render();
      expect(el.querySelector('.left-drawer')!.textContent!.trim()).toBe('Loading...');
      expect(getPlaylist).not.toHaveBeenCalled();
      expect(dispatched).not.toHaveBeenCalled();
      await showSidebar();
      expect(dispatched.mock.calls.map(([action]) => action)).toEqual([
        setActivePlaylist({ playlistId: 'p1' }),
        setChannels({ channels: RECORD.playlist!.items }),
      ]);
      expect(sendIpcEvent).toHaveBeenCalledWith('CHANNEL:SET_USER_AGENT', { referer: 'localhost', userAgent: 'UA/1' });
      expect(child(FakeSidebar)!.channels()).toEqual(RECORD.playlist!.items);
    });

    it.each<[string, Setup, Channel[]]>([
      ['an id without a record', { record: undefined }, []],
      ['a record without channels', { record: { _id: 'x' } as Playlist }, []],
      ['a deep link without an id', { params: {}, query: { url: 'http://lists/a.m3u' } }, [channel({ id: 'from-store' })]],
      ['neither', { params: {} }, []],
    ])('with %s gives the sidebar %j', async (_case, setup, expected) => {
      const { fixture, component } = await render(setup);
      expect(await firstValueFrom(component.channels$)).toEqual(expected);
      fixture.destroy();
    });

    it('announces no user agent for a record without one', async () => {
      const { component } = await render({ record: { _id: 'x' } as Playlist });
      await firstValueFrom(component.channels$);
      expect(sendIpcEvent).toHaveBeenCalledWith('CHANNEL:SET_USER_AGENT', {});
    });
  });

  describe('deep link', () => {
    it.each([
      ['http://lists/a.m3u', true],
      ['https://lists/a.m3u?x=1', true],
      ['file:///home/a.m3u', true],
      ['ftp://lists/a.m3u', false],
      ['http://lists/a b.m3u', false],
      ['http://lists/"a".m3u', false],
      ['http://', false],
    ])('%s sends the parse request: %s', async (url, sent) => {
      await render({ params: {}, query: { url } });
      const requests = sendIpcEvent.mock.calls.filter(([type]) => type === 'PLAYLIST:PARSE_PLAYLIST_BY_URL');
      expect(requests).toEqual(sent ? [['PLAYLIST:PARSE_PLAYLIST_BY_URL', { url, isTemporary: true }]] : []);
    });

    it('puts a temporary reply into the store and adds a lasting one', async () => {
      const { component, dispatched } = await render({ params: {} });
      const [, onReply] = component.commandsList;
      const items = [channel()];
      onReply.callback({ type: 'PLAYLIST:PARSE_PLAYLIST_RESPONSE', payload: { _id: 't', isTemporary: true, playlist: { header: {}, items } } } as never);
      const lasting = { _id: 'l', isTemporary: false } as Playlist;
      onReply.callback({ type: 'PLAYLIST:PARSE_PLAYLIST_RESPONSE', payload: lasting } as never);
      expect(dispatched.mock.calls.map(([action]) => action)).toEqual([
        setActivePlaylist({ playlistId: 't' }),
        setChannels({ channels: items }),
        addPlaylist({ playlist: lasting }),
      ]);
    });

    it('makes the playlist read from an address the active one, in place of the one open before', async () => {
      const stored = { _id: 'p1', title: 'Stored list', favorites: ['c1'] } as PlaylistMeta;
      const before = {
        ...initialPlaylistState,
        playlists: { ...playlistsAdapter.setAll([stored], initialPlaylistState.playlists), selectedId: 'p1' },
      };
      const { component, dispatched } = await render({ params: {}, query: { url: 'http://lists/a.m3u' } });
      // The store as the page's actions leave it; the channels selector is stubbed in this file.
      const shown = () => {
        // The page dispatches plain actions only.
        const actions = dispatched.mock.calls.map(([action]) => action as unknown as Action);
        const branch = actions.reduce(playlistReducer, before);
        const state = { [PLAYLIST_STATE_KEY]: branch };
        return {
          active: selectActivePlaylistId(state),
          title: selectPlaylistTitle(state),
          favorites: selectFavorites(state),
          channels: branch.channels.length,
        };
      };
      // From the moment the address is asked for, and also when it cannot be read.
      expect(shown()).toEqual({ active: '', title: 'Untitled playlist', favorites: [], channels: 0 });
      const [, onReply] = component.commandsList;
      const items = [channel(), channel({ id: 'c2' })];
      onReply.callback({ type: 'PLAYLIST:PARSE_PLAYLIST_RESPONSE', payload: { _id: 't', isTemporary: true, playlist: { header: {}, items } } } as never);
      expect(shown()).toEqual({ active: 't', title: 'Untitled playlist', favorites: [], channels: 2 });
    });

    it('shows an error notice\'s message alone for 3100 ms, and nothing without one', async () => {
      const { component } = await render();
      const [onError] = component.commandsList;
      onError.callback({ type: 'ERROR', message: 'The backend is not reachable', status: 0 } as never);
      onError.callback({ type: 'ERROR' } as never);
      expect(toast.mock.calls).toEqual([['The backend is not reachable', undefined, { duration: 3100 }]]);
    });
  });

  it('opens the guide grid over the whole window and disposes of it on a backdrop click', async () => {
    const { component } = await render({ active: channel() });
    component.openMultiEpgView();
    const pane = document.querySelector<HTMLElement>('.cdk-overlay-pane')!;
    expect(pane.querySelector('app-multi-epg-container')).not.toBeNull();
    expect([pane.style.width, pane.style.height]).toEqual(['100%', '100%']);
    document.querySelector<HTMLElement>('.cdk-overlay-backdrop')!.click();
    expect(document.querySelector('app-multi-epg-container')).toBeNull();
    expect(COMPONENT_OVERLAY_REF).toBeDefined();
  });
});
