// The M3U live-TV page: channel drawer, toolbar, the chosen player for the active channel, guide drawer.
import { Overlay } from '@angular/cdk/overlay';
import { ComponentPortal } from '@angular/cdk/portal';
import { AsyncPipe } from '@angular/common';
import { ChangeDetectionStrategy, Component, DestroyRef, Injector, computed, inject, linkedSignal } from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { MatSidenavModule } from '@angular/material/sidenav';
import { MatSnackBar } from '@angular/material/snack-bar';
import { ActivatedRoute } from '@angular/router';
import { Store } from '@ngrx/store';
import { Observable, catchError, combineLatest, filter, firstValueFrom, map, of, switchMap, tap } from 'rxjs';

import type { IpcCommand } from '../../../shared/bus-messages';
import { CHANNEL_SET_USER_AGENT, ERROR, PLAYLIST_PARSE_BY_URL, PLAYLIST_PARSE_RESPONSE } from '../../../shared/ipc-commands';
import type { Channel, Playlist } from '../../../shared/playlist.interface';
import { MPV_INSTALLATION_URL } from '../../environments/environment';
import { IS_DESKTOP_HOST } from '../desktop-host';
import { DataService, registerBusListeners } from '../services/data.service';
import { PlaylistsService } from '../services/playlists.service';
import { DEFAULT_SETTINGS, EPG_URL_PATTERN, STORE_KEY, Settings } from '../settings-store/settings.model';
import { SettingsService } from '../settings-store/settings.service';
import { SettingsStore } from '../settings-store/settings.store';
import { addPlaylist, setActivePlaylist, setChannels } from '../state/playlists.actions';
import { selectActive, selectChannels, selectCurrentEpgProgram } from '../state/playlists.selectors';
import { ArtPlayerComponent } from '../media/art-player/art-player.component';
import { AudioPlayerComponent } from '../media/audio-player/audio-player.component';
import { storedVolume } from '../media/carried-settings';
import { COMPONENT_OVERLAY_REF } from './component-overlay-ref';
import { DPlayerComponent } from '../media/d-player/d-player.component';
import { EpgListComponent } from './epg-list/epg-list.component';
import { HtmlVideoPlayerComponent } from '../media/html-video-player/html-video-player.component';
import { InfoOverlayComponent } from './info-overlay/info-overlay.component';
import { playbackAddress } from '../media/media-element';
import { MultiEpgContainerComponent } from './multi-epg-container/multi-epg-container.component';
import { SidebarComponent } from './sidebar/sidebar.component';
import { videoJsSourceType } from '../media/stream-type';
import { ToolbarComponent } from './toolbar/toolbar.component';
import { VjsOptions, VjsPlayerComponent } from '../media/vjs-player/vjs-player.component';

export { COMPONENT_OVERLAY_REF } from './component-overlay-ref';

/** Referrer the page names with a playlist's own user agent; neither bridge acts on it. */
const LOCAL_REFERRER = 'localhost';
const ERROR_TOAST_MS = 3100;

/** An active channel the page can show: one with an address. */
type ShownChannel = Channel & { url: string; epgParams: string };

@Component({
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    AsyncPipe,
    MatSidenavModule,
    ArtPlayerComponent,
    AudioPlayerComponent,
    DPlayerComponent,
    EpgListComponent,
    HtmlVideoPlayerComponent,
    InfoOverlayComponent,
    SidebarComponent,
    ToolbarComponent,
    VjsPlayerComponent,
  ],
  templateUrl: './video-player.component.html',
  styleUrl: './video-player.component.css',
})
export class VideoPlayerComponent {
  private readonly store = inject(Store);
  private readonly route = inject(ActivatedRoute);
  private readonly playlists = inject(PlaylistsService);
  private readonly dataService = inject(DataService);
  private readonly settings = inject(SettingsStore);
  private readonly settingsService = inject(SettingsService);
  private readonly snackBar = inject(MatSnackBar);
  private readonly overlay = inject(Overlay);
  private readonly injector = inject(Injector);

  /** Whether the page runs inside the desktop host (the guide drawer is desktop only). */
  readonly isDesktop = inject(IS_DESKTOP_HOST);
  /** Player volume from local storage, read once; the players themselves write it and carry it from channel to channel. */
  readonly volume = storedVolume();
  readonly mpvInstallationUrl = MPV_INSTALLATION_URL;

  /**
   * The player and captions setting: the settings store's values, then once the stored record's
   * (which may still name a player the store no longer offers), then the store's on each change.
   */
  readonly playerSettings = linkedSignal<{ player: string; showCaptions: boolean }>(() => ({
    player: this.settings.player(),
    showCaptions: this.settings.showCaptions(),
  }));

  /** The active channel; a later value without an address leaves the last one on screen. */
  readonly activeChannel = toSignal(
    this.store.select(selectActive).pipe(
      filter((channel) => !!channel?.url),
      map((channel) => channel as ShownChannel),
    ),
  );
  readonly currentProgram = toSignal(this.store.select(selectCurrentEpgProgram));

  readonly vjsOptions = computed<VjsOptions>(() => {
    const channel = this.activeChannel();
    const src = channel ? playbackAddress(channel) : '';
    return { sources: [{ src, type: videoJsSourceType(src) }] };
  });

  readonly commandsList: IpcCommand[] = [
    {
      id: ERROR,
      callback: (notice) => {
        if (notice.message) this.snackBar.open(notice.message, undefined, { duration: ERROR_TOAST_MS });
      },
    },
    {
      id: PLAYLIST_PARSE_RESPONSE,
      callback: (reply) => {
        const playlist = reply.payload;
        if (!playlist) return;
        if (playlist.isTemporary) {
          // The playlist read from the address is the one shown: its title and favourites are its own.
          this.store.dispatch(setActivePlaylist({ playlistId: playlist._id ?? '' }));
          this.store.dispatch(setChannels({ channels: playlist.playlist?.items ?? [] }));
        } else {
          this.store.dispatch(addPlaylist({ playlist }));
        }
      },
    },
  ];

  /** The sidebar's channels; lazy, so nothing is read or dispatched before the sidebar takes it. */
  readonly channels$: Observable<Channel[]> = combineLatest([this.route.paramMap, this.route.queryParamMap]).pipe(
    switchMap(([params, query]) => {
      const id = params.get('id');
      if (id) return this.loadPlaylist(id);
      if (query.get('url')) return this.store.select(selectChannels);
      return of([]);
    }),
  );

  constructor() {
    void this.applySettings();
    inject(DestroyRef).onDestroy(registerBusListeners(this.dataService, this.commandsList));
    this.openDeepLink();
  }

  /** The stored record governs the player while the page is open, until the store's values change. */
  async applySettings(): Promise<void> {
    let stored: Partial<Settings> | undefined;
    try {
      // After the store's own read, so its first values cannot come in over the record's.
      await this.settings.loadSettings();
      stored = await firstValueFrom(this.settingsService.getValueFromKeyValueStore<Partial<Settings>>(STORE_KEY.Settings));
    } catch {
      return;
    }
    if (!stored || typeof stored !== 'object' || Object.keys(stored).length === 0) return;
    // A field the record lacks (start-up stores the theme alone) takes the default the settings page shows.
    this.playerSettings.set({
      player: stored.player || DEFAULT_SETTINGS.player,
      showCaptions: stored.showCaptions ?? DEFAULT_SETTINGS.showCaptions,
    });
  }

  /** Opens the guide grid in a full-window overlay; a backdrop click disposes of it. */
  openMultiEpgView(): void {
    const overlayRef = this.overlay.create({
      positionStrategy: this.overlay.position().global().centerHorizontally().centerVertically(),
      width: '100%',
      height: '100%',
      hasBackdrop: true,
    });
    const injector = Injector.create({ providers: [{ provide: COMPONENT_OVERLAY_REF, useValue: overlayRef }], parent: this.injector });
    const grid = overlayRef.attach(new ComponentPortal(MultiEpgContainerComponent, null, injector));
    grid.setInput('playlistChannels', this.store.select(selectChannels));
    overlayRef.backdropClick().subscribe(() => overlayRef.dispose());
    // The grid closes by detaching; nothing of the overlay should stay behind.
    overlayRef.detachments().subscribe(() => overlayRef.dispose());
  }

  openUrl(url: string): void {
    window.open(url, '_blank');
  }

  private loadPlaylist(id: string): Observable<Channel[]> {
    this.store.dispatch(setActivePlaylist({ playlistId: id }));
    return this.playlists.getPlaylist(id).pipe(
      catchError(() => of(undefined)),
      tap((record) => this.announceUserAgent(record)),
      map((record) => record?.playlist?.items ?? []),
      tap((channels) => this.store.dispatch(setChannels({ channels }))),
    );
  }

  private announceUserAgent(record: Playlist | undefined): void {
    const payload = record?.userAgent ? { referer: LOCAL_REFERRER, userAgent: record.userAgent } : {};
    this.dataService.sendIpcEvent(CHANNEL_SET_USER_AGENT, payload).catch(() => undefined);
  }

  /**
   * A playlist address in the query is read once, as a temporary playlist. The playlist open
   * before is not the one shown from now on, also when the address cannot be read.
   */
  private openDeepLink(): void {
    const url = this.route.snapshot.queryParamMap.get('url');
    if (!url || !EPG_URL_PATTERN.test(url)) return;
    this.store.dispatch(setActivePlaylist({ playlistId: '' }));
    this.dataService.sendIpcEvent(PLAYLIST_PARSE_BY_URL, { url, isTemporary: true }).catch(() => undefined);
  }
}
