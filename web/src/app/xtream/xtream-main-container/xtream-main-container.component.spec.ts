import 'fake-indexeddb/auto';
import { signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { MatDialog } from '@angular/material/dialog';
import { MatSnackBar } from '@angular/material/snack-bar';
import { provideRouter } from '@angular/router';
import { MockStore, provideMockStore } from '@ngrx/store/testing';
import { IDBFactory } from 'fake-indexeddb';
import { firstValueFrom } from 'rxjs';

import type { PlaylistMeta } from '../../../../shared/playlist.interface';
import { DataService } from '../../services/data.service';
import { PlaylistsService } from '../../services/playlists.service';
import type { ConfirmDialogData } from '../../shared/components/confirm-dialog/confirm-dialog.component';
import { DialogService } from '../../shared/services/dialog.service';
import { SettingsStore } from '../../settings-store/settings.store';
import { ExternalPlayerInfoDialogComponent } from '../../shared/components/external-player-info-dialog/external-player-info-dialog.component';
import { provideTestTranslations } from '../../services/testing/translations';
import { PLAYLIST_STATE_KEY, initialPlaylistState, playlistsAdapter } from '../../state/playlists.state';
import { PlayerDialogComponent } from '../player-dialog/player-dialog.component';
import { PortalStore } from '../../shared/portal.store';
import { SETTINGS_PAGE } from '../../shared/settings-dialog';
import { RecordingBus, b64, post, reply } from '../testing/xtream-notices';
import { XtreamMainContainerComponent } from './xtream-main-container.component';

const ACCOUNT: PlaylistMeta = { _id: 'xc-1', title: 'Account', serverUrl: 'http://xc.test', username: 'us er', password: 'p/w?#' } as PlaylistMeta;

const stateWith = (record: PlaylistMeta | null) => ({
  [PLAYLIST_STATE_KEY]: {
    ...initialPlaylistState,
    playlists: playlistsAdapter.setAll(record ? [record] : [], initialPlaylistState.playlists),
    currentPlaylistId: record?._id ?? null,
  },
});

/** Draws until `check` passes: the outcome of the action before it (bounded). */
const drawnUntil = (check: () => void) =>
  vi.waitFor(
    () => {
      TestBed.tick();
      check();
    },
    { timeout: 5_000 },
  );

const text = (el: Element | null) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();

describe('XtreamMainContainerComponent (browser edition)', () => {
  let bus: RecordingBus;
  let toasts: unknown[][];
  let dialogs: unknown[][];
  let confirms: ConfirmDialogData[];
  let player: ReturnType<typeof signal<string>>;

  async function setUp(record: PlaylistMeta | null = ACCOUNT, favorites: unknown[] = []) {
    globalThis.indexedDB = new IDBFactory();
    bus = new RecordingBus();
    toasts = [];
    dialogs = [];
    confirms = [];
    player = signal('videojs');
    TestBed.configureTestingModule({
      providers: [
        provideMockStore({ initialState: stateWith(record) }),
        provideRouter([]),
        provideTestTranslations('pt'),
        { provide: SETTINGS_PAGE, useValue: () => Promise.reject(new Error('no settings page in this test')) },
        { provide: DataService, useValue: bus.dataService },
        { provide: MatSnackBar, useValue: { open: (...args: unknown[]) => toasts.push(args) } },
        { provide: MatDialog, useValue: { open: (...args: unknown[]) => dialogs.push(args) } },
        { provide: DialogService, useValue: { openConfirmDialog: (data: ConfirmDialogData) => confirms.push(data) } },
        { provide: SettingsStore, useValue: { player, mpvPlayerPath: signal('/opt/mpv'), vlcPlayerPath: signal('/opt/vlc') } },
      ],
    });
    await firstValueFrom(TestBed.inject(PlaylistsService).addPlaylist({ ...ACCOUNT, favorites } as never));
    const fixture = TestBed.createComponent(XtreamMainContainerComponent);
    // With an account, opening asks for the film categories; without, it waits for one.
    if (record) await drawnUntil(() => expect(bus.requests('get_vod_categories')).toHaveLength(1));
    else TestBed.tick();
    return fixture;
  }

  const stored = async () => (await firstValueFrom(TestBed.inject(PlaylistsService).getPlaylist(ACCOUNT._id)))!.favorites ?? [];

  it('asks nothing while the store has no record, then the categories of the chosen type', async () => {
    const fixture = await setUp(null);
    const el: HTMLElement = fixture.nativeElement;
    expect(el.querySelector('mat-spinner')).not.toBeNull();
    fixture.componentInstance.changeContentType('series');
    TestBed.tick();
    expect(bus.sent).toEqual([]);

    // Exactly one request once the record comes: none was sent before it.
    TestBed.inject(MockStore).setState(stateWith(ACCOUNT));
    await drawnUntil(() => expect(bus.sent.length).toBeGreaterThan(0));
    expect(bus.sent).toEqual([
      { type: 'XTREAM_REQUEST', payload: { url: 'http://xc.test', params: { password: 'p/w?#', username: 'us er', action: 'get_series_categories' } } },
    ]);
    expect(fixture.componentInstance.breadcrumbs()).toEqual([{ title: 'All categories', action: 'get_series_categories' }]);
  });

  it('walks categories, a category and a film, and climbs back by the trail', async () => {
    const fixture = await setUp();
    const el: HTMLElement = fixture.nativeElement;
    const container = fixture.componentInstance;
    reply('get_vod_categories', [{ category_id: '5', category_name: 'Drama' }, { category_id: 6, category_name: 'Comedy' }]);
    await drawnUntil(() => expect([...el.querySelectorAll('.category')].map(text)).toEqual(['Drama', 'Comedy']));

    TestBed.inject(PortalStore).setSearchPhrase('dra');
    (el.querySelector('.category') as HTMLElement).click();
    await drawnUntil(() => expect(bus.requests('get_vod_streams').length).toBeGreaterThan(0));
    expect(TestBed.inject(PortalStore).searchPhrase()).toBe('');
    expect(bus.requests('get_vod_streams')).toEqual([{ password: 'p/w?#', username: 'us er', action: 'get_vod_streams', category_id: '5' }]);
    expect(el.querySelector('mat-spinner')).not.toBeNull();

    reply('get_vod_streams', [{ stream_type: 'movie', stream_id: 41, name: 'Film A' }]);
    await drawnUntil(() => expect(el.querySelector('app-browser-category-content-view .card')).not.toBeNull());
    expect(container.currentLayout()).toBe('category_content');
    (el.querySelector('app-browser-category-content-view .card') as HTMLElement).click();
    await drawnUntil(() => expect(bus.requests('get_vod_info').at(-1)).toMatchObject({ vod_id: 41 }));
    expect(container.currentLayout()).toBe('category_content');
    expect(container.breadcrumbs().map((c) => c.title)).toEqual(['All categories', 'Drama', 'Film A']);

    reply('get_vod_info', { info: { name: 'Film A' }, movie_data: { stream_id: 41, container_extension: 'mp4' } });
    await drawnUntil(() => expect(text(el.querySelector('app-vod-details h2'))).toBe('Film A'));
    expect(container.currentLayout()).toBe('vod-details');

    const crumbs = [...el.querySelectorAll<HTMLElement>('.crumb')];
    crumbs[2].click();
    expect(bus.requests()).toHaveLength(3);
    crumbs[1].click();
    await drawnUntil(() => expect(container.currentLayout()).toBe('category_content'));
    expect(bus.requests('get_vod_streams').at(-1)).toMatchObject({ category_id: '5' });
    expect(container.breadcrumbs().map((c) => c.title)).toEqual(['All categories', 'Drama']);
  });

  it('shows the refused, expired and not-found views; every error ends the spinner with its toast', async () => {
    const fixture = await setUp();
    const el: HTMLElement = fixture.nativeElement;
    reply('get_vod_categories', { user_info: { auth: 0 } });
    await drawnUntil(() => expect(text(el.querySelector('app-playlist-error-view'))).toContain('Não autorizado'));
    expect(el.querySelector('mat-button-toggle-group')).toBeNull();
    expect(el.querySelector('input[type=search]')).toBeNull();

    reply('get_account_info', { user_info: { username: 'us er', status: 'Expired' } });
    await drawnUntil(() => expect(text(el.querySelector('app-playlist-error-view'))).toContain('Conta expirada'));

    fixture.componentInstance.getCategories();
    post({ type: 'ERROR', status: 404, message: 'Not Found' });
    await drawnUntil(() => expect(text(el.querySelector('app-playlist-error-view'))).toContain('Portal não encontrado'));
    expect(toasts.at(-1)).toEqual(['Error: Not Found (Status: 404)', undefined, { duration: 4000 }]);

    // Any other failure of an awaited list is the unknown error: the list left behind would read as empty.
    fixture.componentInstance.getCategories();
    post({ type: 'ERROR', message: 'Unknown error' });
    await drawnUntil(() => expect(toasts.at(-1)?.[0]).toBe('Error: Unknown error (Status: 0)'));
    expect(text(el.querySelector('app-playlist-error-view'))).toContain('Algo deu errado');
    expect(el.querySelector('mat-spinner')).toBeNull();
  });

  it("takes no other account's check for its own: the home page checks every account while one is open", async () => {
    const fixture = await setUp();
    const el: HTMLElement = fixture.nativeElement;
    reply('get_vod_categories', [{ category_id: '5', category_name: 'Drama' }]);
    await drawnUntil(() => expect(text(el)).toContain('Drama'));
    for (const payload of [
      { user_info: { auth: 0 } },
      { user_info: { username: 'another', status: 'Expired', auth: 1 } },
      { user_info: { username: 'another', auth: 0 } },
    ]) {
      reply('get_account_info', payload);
      await fixture.whenStable();
      expect(el.querySelector('app-playlist-error-view'), JSON.stringify(payload)).toBeNull();
      expect(text(el)).toContain('Drama');
    }
    reply('get_account_info', { user_info: { username: 'us er', status: 'Expired', auth: 1 } });
    await drawnUntil(() => expect(text(el.querySelector('app-playlist-error-view'))).toContain('Conta expirada'));
  });

  it('plays a film in the dialog at 80 %, with encoded credentials, and refuses an odd extension', async () => {
    const fixture = await setUp();
    const container = fixture.componentInstance;
    container.playVod({ info: { name: 'Film A' }, movie_data: { stream_id: 41, container_extension: 'mkv' } });
    expect(dialogs).toEqual([[PlayerDialogComponent, { data: { streamUrl: 'http://xc.test/movie/us%20er/p%2Fw%3F%23/41.mkv', title: 'Film A' }, width: '80%', autoFocus: 'dialog' }]]);
    container.playVod({ info: { name: 'Film B' }, movie_data: { stream_id: 42, container_extension: 'mp4?x=1' } });
    expect(dialogs).toHaveLength(1);
  });

  it('routes mpv and VLC over the bus, with the information dialog for titles but not for episodes', async () => {
    const fixture = await setUp();
    const container = fixture.componentInstance;
    player.set('mpv');
    container.playVod({ info: { name: 'Film A' }, movie_data: { stream_id: 41, container_extension: 'mp4' } });
    expect(dialogs).toEqual([[ExternalPlayerInfoDialogComponent]]);
    expect(bus.sent.at(-1)).toEqual({ type: 'OPEN_MPV_PLAYER', payload: { url: 'http://xc.test/movie/us%20er/p%2Fw%3F%23/41.mp4', mpvPlayerPath: '/opt/mpv' } });

    container.playEpisode({ id: 9, container_extension: 'mkv', title: 'Ep' });
    expect(bus.sent.at(-1)).toEqual({ type: 'OPEN_MPV_PLAYER', payload: { url: 'http://xc.test/series/us%20er/p%2Fw%3F%23/9.mkv' } });
    expect(dialogs).toHaveLength(1);

    TestBed.inject(PortalStore).setHideExternalInfoDialog(true);
    player.set('vlc');
    container.playVod({ info: { name: 'Film A' }, movie_data: { stream_id: 41, container_extension: 'mp4' } });
    expect(bus.sent.at(-1)).toMatchObject({ type: 'OPEN_VLC_PLAYER', payload: { vlcPlayerPath: '/opt/vlc' } });
    expect(dialogs).toHaveLength(1);
    TestBed.inject(PortalStore).setHideExternalInfoDialog(false);
  });

  it('plays a live channel in the layout with its decoded guide, without a dialog or spinner', async () => {
    const fixture = await setUp();
    const el: HTMLElement = fixture.nativeElement;
    const container = fixture.componentInstance;
    container.changeContentType('itv');
    reply('get_live_categories', [{ category_id: 1, category_name: 'News' }]);
    await drawnUntil(() => expect(container.items()).toHaveLength(1));
    container.categoryClicked({ category_id: 1, category_name: 'News' });
    const channels = [
      { stream_type: 'live', stream_id: 7, name: 'One', num: 40 },
      { stream_type: 'live', stream_id: '8', name: 'Two', num: 41 },
    ];
    reply('get_live_streams', channels);
    await drawnUntil(() => expect(container.items()).toEqual(channels));
    container.itemClicked(channels[0]);
    expect(bus.requests('get_short_epg')).toEqual([{ password: 'p/w?#', username: 'us er', action: 'get_short_epg', stream_id: 7, limit: 10 }]);
    expect(el.querySelector('mat-spinner')).toBeNull();
    expect(container.streamUrl()).toBe('http://xc.test/live/us%20er/p%2Fw%3F%23/7.m3u8');
    expect(dialogs).toEqual([]);
    reply('get_short_epg', { epg_listings: [{ title: b64(' Jornal '), description: b64('Ao vivo'), start: '10:00', end: '11:00' }] });
    await drawnUntil(() => expect(container.epgItems()).toEqual([{ title: 'Jornal', description: 'Ao vivo', start: '10:00', end: '11:00' }]));

    // `num` counts across categories; the neighbour is found by stream id.
    container.remoteControlChangeChannel('up');
    expect(container.activeLiveStream()).toBe(channels[0]);
    post({ type: 'REMOTE_CONTROL_CHANGE_CHANNEL', payload: 'down' });
    expect(container.activeLiveStream()).toBe(channels[1]);
    container.remoteControlChangeChannel('down');
    expect(container.activeLiveStream()).toBe(channels[1]);
  });

  it('stores a favourite once however often it is added, toasting each time for 1 s', async () => {
    const fixture = await setUp();
    const container = fixture.componentInstance;
    await container.addToFavorites({ name: 'S', series_id: 70, cover: 'c' });
    await container.addToFavorites({ name: 'S', series_id: '70', cover: 'c' });
    await container.addToFavorites({ name: 'F', stream_id: 70, container_extension: 'mp4', cover: 'c', stream_type: 'movie' });
    expect(await stored()).toEqual([
      { name: 'S', series_id: 70, cover: 'c' },
      { name: 'F', stream_id: 70, container_extension: 'mp4', cover: 'c', stream_type: 'movie' },
    ]);
    expect(toasts.at(-1)).toEqual(['Adicionado aos favoritos', undefined, { duration: 1000 }]);
    // The film and the series share the number: each removal takes only the kind it names.
    await container.removeFromFavorites(70, 'movie');
    expect(await stored()).toEqual([{ name: 'S', series_id: 70, cover: 'c' }]);
    expect(toasts.at(-1)).toEqual(['Removido dos favoritos', undefined, { duration: 1000 }]);
    await container.removeFromFavorites('70', 'series');
    expect(await stored()).toEqual([]);
  });

  it('removes the title shown from the favourites grid, whatever content type is selected', async () => {
    const fixture = await setUp();
    const el: HTMLElement = fixture.nativeElement;
    const container = fixture.componentInstance;
    const serial = { name: 'S', series_id: 70, cover: '' };
    const film = { name: 'F', stream_id: 70, container_extension: 'mp4', cover: '', stream_type: 'movie' };
    const channel = { name: 'C', stream_id: 70, cover: '', stream_type: 'live' };
    for (const entry of [serial, film, channel]) await container.addToFavorites(entry);
    reply('get_vod_categories', []);
    await drawnUntil(() => expect(container.isLoading()).toBe(false));

    const removeShown = async (screen: string, entry: Record<string, unknown>, action: string, answer: unknown, params: Record<string, unknown>) => {
      container.favoritesClicked();
      container.itemClicked(entry);
      reply(action, answer, params);
      await drawnUntil(() => expect(el.querySelector(`${screen} button.remove`)).not.toBeNull());
      el.querySelector<HTMLElement>(`${screen} button.remove`)!.click();
    };
    // Film type selected, a series opened from the favourites: its own button removes the series.
    await removeShown('app-browser-serial-details', serial, 'get_series_info', { info: { name: 'S' }, episodes: {} }, { series_id: 70 });
    await vi.waitFor(async () => expect(await stored()).toEqual([film, channel]));
    expect(toasts.at(-1)).toEqual(['Removido dos favoritos', undefined, { duration: 1000 }]);

    // Series type selected, a film opened there: the film goes, the channel of the same number stays.
    container.changeContentType('series');
    reply('get_series_categories', []);
    await drawnUntil(() => expect(container.isLoading()).toBe(false));
    await removeShown('app-vod-details', film, 'get_vod_info', { info: { name: 'F' }, movie_data: { stream_id: 70, container_extension: 'mp4' } }, { vod_id: 70 });
    await vi.waitFor(async () => expect(await stored()).toEqual([channel]));
  });

  /** Opens film 41 from a category and answers its details with `answer`. */
  async function openFilm(fixture: { componentInstance: XtreamMainContainerComponent }, answer: unknown) {
    const container = fixture.componentInstance;
    container.categoryClicked({ category_id: '5', category_name: 'Drama' });
    reply('get_vod_streams', [{ stream_type: 'movie', stream_id: 41, name: 'Film A' }]);
    await drawnUntil(() => expect(container.items()).toHaveLength(1));
    container.itemClicked(container.items()[0]);
    if (answer !== undefined) reply('get_vod_info', answer, { vod_id: 41 });
  }

  /** Opens series 70 from a category and answers its details with `answer`, as asked for series `askedFor`. */
  async function openSeries(fixture: { componentInstance: XtreamMainContainerComponent }, answer: unknown, askedFor: unknown = 70) {
    const container = fixture.componentInstance;
    container.changeContentType('series');
    reply('get_series_categories', [{ category_id: '3', category_name: 'Shows' }]);
    container.categoryClicked({ category_id: '3', category_name: 'Shows' });
    reply('get_series', [{ series_id: 70, name: 'Tide', cover: 'c' }]);
    await drawnUntil(() => expect(container.items()).toHaveLength(1));
    container.itemClicked(container.items()[0]);
    if (answer !== undefined) reply('get_series_info', answer, { series_id: askedFor });
  }

  it.each([
    ['an empty record', { info: [], movie_data: [] }],
    ['no info record', { movie_data: { stream_id: 41, container_extension: 'mp4' } }],
    ['info as a list', { info: [{ name: 'Film A' }], movie_data: { stream_id: 41, container_extension: 'mp4' } }],
    ['no stream record', { info: { name: 'Film A' }, movie_data: [] }],
    ["another film's details", { info: { name: 'Film B' }, movie_data: { stream_id: 42, container_extension: 'mp4' } }],
  ])('draws no film page from %s: the error view, nothing to play or store', async (_case, answer) => {
    const fixture = await setUp();
    const el: HTMLElement = fixture.nativeElement;
    await openFilm(fixture, answer);
    await drawnUntil(() => expect(fixture.componentInstance.currentLayout()).toBe('error-view'));
    expect(el.querySelector('mat-spinner')).toBeNull();
    expect(el.querySelector('app-vod-details')).toBeNull();
    expect(text(el.querySelector('app-playlist-error-view'))).toContain('Algo deu errado');
    expect(fixture.componentInstance.breadcrumbs().map((c) => c.title).at(-1)).toBe('Film A');
  });

  it.each([
    ['an empty record', { info: [], episodes: [] }],
    ['an empty list', []],
    ['no info record', { episodes: { 1: [{ id: 1, episode_num: 1, title: 'Pilot' }] } }],
    ['info as a list', { info: [{ name: 'Tide' }], episodes: {} }],
  ])('draws no series page from %s: the error view, no favourite button, no season list', async (_case, answer) => {
    const fixture = await setUp();
    const el: HTMLElement = fixture.nativeElement;
    await openSeries(fixture, answer);
    await drawnUntil(() => expect(fixture.componentInstance.currentLayout()).toBe('error-view'));
    expect(el.querySelector('mat-spinner')).toBeNull();
    expect(el.querySelector('app-browser-serial-details')).toBeNull();
    expect(text(el.querySelector('app-playlist-error-view'))).toContain('Algo deu errado');
  });

  it("draws the series page only from the details asked for that series, not from a late answer for another", async () => {
    const fixture = await setUp();
    const el: HTMLElement = fixture.nativeElement;
    const container = fixture.componentInstance;
    await openSeries(fixture, { info: { name: 'Other' }, episodes: {} }, 71);
    // The other series' answer ends no wait: the spinner stays for this one's.
    TestBed.tick();
    expect(el.querySelector('mat-spinner')).not.toBeNull();
    expect(container.currentLayout()).toBe('category_content');

    reply('get_series_info', { info: { name: 'Tide', cover: 'c' }, episodes: { 1: [{ id: 1, episode_num: 1, title: 'Pilot' }] } }, { series_id: 70 });
    await drawnUntil(() => expect(text(el.querySelector('app-browser-serial-details h2'))).toBe('Tide'));
    expect(text(el.querySelector('app-browser-season-container'))).toContain('Season 1');
    el.querySelector<HTMLElement>('app-browser-serial-details button.add')!.click();
    await vi.waitFor(async () => expect(await stored()).toEqual([{ name: 'Tide', series_id: 70, cover: 'c' }]));
  });

  const open = { film: openFilm, series: openSeries };
  it.each([
    ['film', 'a 500', { type: 'ERROR', status: 500, message: 'Internal Server Error' }, 'Algo deu errado'],
    ['film', 'no status', { type: 'ERROR', message: 'Unknown error' }, 'Algo deu errado'],
    ['film', 'a 404', { type: 'ERROR', status: 404, message: 'Not Found' }, 'Portal não encontrado'],
    ['series', 'a 500', { type: 'ERROR', status: 500, message: 'Internal Server Error' }, 'Algo deu errado'],
    ['series', 'a 404', { type: 'ERROR', status: 404, message: 'Not Found' }, 'Portal não encontrado'],
  ] as const)('a %s whose details fail with %s shows the error view, not an empty category', async (kind, _case, notice, title) => {
    const fixture = await setUp();
    const el: HTMLElement = fixture.nativeElement;
    await open[kind](fixture, undefined);
    post(notice);
    await drawnUntil(() => expect(text(el.querySelector('app-playlist-error-view'))).toContain(title));
    expect(text(el)).not.toContain('Categoria vazia');
    expect(fixture.componentInstance.breadcrumbs().map((c) => c.title).at(-1)).toBe(kind === 'film' ? 'Film A' : 'Tide');
  });

  it.each([
    ['the categories', (container: XtreamMainContainerComponent) => container.getCategories()],
    ['a category', (container: XtreamMainContainerComponent) => container.categoryClicked({ category_id: '5', category_name: 'Drama' })],
  ])('a request for %s that fails shows the error view; one answered empty still reads as empty', async (_case, ask) => {
    const fixture = await setUp();
    const el: HTMLElement = fixture.nativeElement;
    const container = fixture.componentInstance;
    reply('get_vod_categories', [{ category_id: '5', category_name: 'Drama' }]);
    await drawnUntil(() => expect(container.isLoading()).toBe(false));
    ask(container);
    post({ type: 'ERROR', status: 500, message: 'Internal Server Error' });
    await drawnUntil(() => expect(text(el.querySelector('app-playlist-error-view'))).toContain('Algo deu errado'));
    expect(text(el)).not.toContain('Categoria vazia');
    expect(toasts.at(-1)).toEqual(['Error: Internal Server Error (Status: 500)', undefined, { duration: 4000 }]);

    ask(container);
    const layout = container.currentLayout();
    reply(container.breadcrumbs().at(-1)!.action, []);
    await drawnUntil(() => expect(text(el.querySelector('app-playlist-error-view'))).toContain('Categoria vazia'));
    // A failure nothing waits for (a channel's guide, say) leaves the list as it is.
    post({ type: 'ERROR', status: 500, message: 'Internal Server Error' });
    TestBed.tick();
    expect(container.currentLayout()).toBe(layout);
    expect(text(el.querySelector('app-playlist-error-view'))).toContain('Categoria vazia');
  });

  it('stores no favourite without an id or a name, and says nothing was added', async () => {
    const fixture = await setUp();
    const container = fixture.componentInstance;
    for (const entry of [
      { stream_type: 'movie' },
      { series_id: 500002 },
      { name: '', series_id: 500002, cover: '' },
      { name: undefined, stream_id: 41, container_extension: 'mp4', cover: '', stream_type: 'movie' },
      { name: 'F', stream_id: undefined, container_extension: undefined, cover: undefined, stream_type: 'movie' },
      { name: 'C', stream_id: '', cover: '', stream_type: 'live' },
      { name: 'S', series_id: null, cover: '' },
      {},
    ]) {
      await container.addToFavorites(entry);
    }
    expect(await stored()).toEqual([]);
    expect(toasts).toEqual([]);
  });

  it('a stored favourite without an id opens no page; the user may remove it, and only it goes', async () => {
    const broken = { stream_type: 'movie' };
    const film = { name: 'F', stream_id: 41, container_extension: 'mp4', cover: '', stream_type: 'movie' };
    const channel = { name: 'C', stream_id: 7, cover: '', stream_type: 'live' };
    const fixture = await setUp(ACCOUNT, [broken, film, { name: 'Kept apart', stream_type: 'movie', cover: 'x' }, channel]);
    const el: HTMLElement = fixture.nativeElement;
    const container = fixture.componentInstance;
    reply('get_vod_categories', []);
    await drawnUntil(() => expect(container.isLoading()).toBe(false));
    const asked = bus.sent.length;
    container.favoritesClicked();
    await drawnUntil(() => expect(el.querySelectorAll('app-browser-category-content-view .card')).toHaveLength(4));
    el.querySelector<HTMLElement>('app-browser-category-content-view .card')!.click();
    expect(bus.sent).toHaveLength(asked);
    expect(container.currentLayout()).toBe('favorites');
    expect(confirms.map(({ title, message }) => ({ title, message }))).toEqual([{ title: 'Remover dos favoritos', message: 'No name' }]);

    confirms[0].onConfirm();
    await drawnUntil(() => expect(toasts.at(-1)).toEqual(['Removido dos favoritos', undefined, { duration: 1000 }]));
    // The other entry without an id differs in its fields and stays, as do the titles.
    expect(await stored()).toEqual([film, { name: 'Kept apart', stream_type: 'movie', cover: 'x' }, channel]);
    await drawnUntil(() =>
      expect([...el.querySelectorAll('app-browser-category-content-view .title')].map(text)).toEqual(['F', 'Kept apart', 'C']),
    );
    // A card that names a title still opens its page.
    el.querySelectorAll<HTMLElement>('app-browser-category-content-view .card')[0].click();
    expect(bus.requests('get_vod_info').at(-1)).toMatchObject({ vod_id: 41 });
    expect(confirms).toHaveLength(1);
  });

  it.each([
    ['vod', 'get_vod_categories'],
    ['itv', 'get_live_categories'],
  ] as const)('the crumb "All categories" leads from the %s favourites back to the categories', async (type, action) => {
    const fixture = await setUp();
    const el: HTMLElement = fixture.nativeElement;
    const container = fixture.componentInstance;
    if (type !== 'vod') container.changeContentType(type);
    reply(action, []);
    await drawnUntil(() => expect(container.isLoading()).toBe(false));
    container.favoritesClicked();
    await drawnUntil(() => expect(el.querySelectorAll('.crumb')).toHaveLength(1));

    el.querySelector<HTMLElement>('.crumb')!.click();
    await drawnUntil(() => expect(el.querySelector('mat-spinner')).not.toBeNull());
    expect(container.currentLayout()).toBe('category');
    expect(bus.requests(action)).toHaveLength(2);
    reply(action, [{ category_id: '5', category_name: 'Drama' }]);
    await drawnUntil(() => expect([...el.querySelectorAll('.category')].map(text)).toEqual(['Drama']));
    expect(container.breadcrumbs()).toEqual([{ title: 'All categories', action }]);
    // On the categories themselves the crumb is the screen shown and asks nothing more.
    el.querySelector<HTMLElement>('.crumb')!.click();
    expect(bus.requests(action)).toHaveLength(2);
  });

  it('shows the favourites grid without a request, and leaves no listener or phrase behind', async () => {
    const fixture = await setUp();
    const el: HTMLElement = fixture.nativeElement;
    const container = fixture.componentInstance;
    await container.addToFavorites({ name: 'Kept', series_id: 70, cover: '' });
    reply('get_vod_categories', []);
    await drawnUntil(() => expect(container.isLoading()).toBe(false));
    const asked = bus.sent.length;
    container.favoritesClicked();
    // The grid comes from the stored favourites; nothing was asked for it.
    await drawnUntil(() => expect([...el.querySelectorAll('app-browser-category-content-view .title')].map(text)).toEqual(['Kept']));
    expect(bus.sent).toHaveLength(asked);

    TestBed.inject(PortalStore).setSearchPhrase('x');
    fixture.destroy();
    expect(TestBed.inject(PortalStore).searchPhrase()).toBe('');
    reply('get_vod_info', { info: {} });
    expect(container.currentLayout()).toBe('favorites');
  });
});
