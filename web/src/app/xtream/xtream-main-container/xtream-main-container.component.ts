// The browser edition's Xtream Codes client: asks the account's server over the bus at every level and routes playback.
import { AsyncPipe } from '@angular/common';
import { ChangeDetectionStrategy, Component, DestroyRef, OnInit, computed, inject, signal } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { MatDialog } from '@angular/material/dialog';
import { MatProgressSpinnerModule } from '@angular/material/progress-spinner';
import { MatSnackBar } from '@angular/material/snack-bar';
import { Store } from '@ngrx/store';
import { TranslatePipe, TranslateService } from '@ngx-translate/core';
import { Observable, distinctUntilChanged, filter, firstValueFrom, of } from 'rxjs';

import type { BusErrorNotice, IpcCommand, XtreamReply } from '../../../../shared/bus-messages';
import * as Bus from '../../../../shared/ipc-commands';
import type { PlaylistMeta, PortalItem } from '../../../../shared/playlist.interface';
import { favoriteNamesTitle, samePortalId, type FavoriteKind } from '../../../../shared/playlist.utils';
import { XtreamCodeActions, xtreamStreamUrl, type XtreamAccount } from '../../../../shared/xtream-codes';
import { prefetchEngine } from '../../media/engine-prefetch';
import { PLAYER_DIALOG_FOCUS } from '../../media/player-focus';
import { LiveStreamLayoutComponent } from '../../portals/live-stream-layout/live-stream-layout.component';
import { DataService, registerBusListeners } from '../../services/data.service';
import { PlaylistsService } from '../../services/playlists.service';
import { SettingsStore } from '../../settings-store/settings.store';
import type { EpgItem } from '../../shared/components/epg-view/epg-view.component';
import { ExternalPlayerInfoDialogComponent } from '../../shared/components/external-player-info-dialog/external-player-info-dialog.component';
import { PlaylistErrorViewComponent } from '../../shared/components/playlist-error-view/playlist-error-view.component';
import { DialogService } from '../../shared/services/dialog.service';
import { selectCurrentPlaylist } from '../../state';
import {
  Breadcrumb,
  BrowserContentType,
  ContentTypes,
  ErrorViewInfo,
  XtreamLayout,
  accountProblem,
  decodeShortEpg,
  detailsRequestId,
  errorToastText,
  errorViewForStatus,
  filmDetailsOf,
  initialBreadcrumb,
  isListAction,
  isOtherAccountsCheck,
  isSet,
  layoutForAction,
  navigationContentTypes,
  requestParams,
  sameFavorite,
  seriesDetailsOf,
  UNDRAWABLE_DETAILS,
} from '../browser-xtream';
import { CategoryContentViewComponent } from '../category-content-view/category-content-view.component';
import { CategoryViewComponent } from '../category-view/category-view.component';
import { NavigationBarComponent } from '../navigation-bar/navigation-bar.component';
import { PlayerDialogComponent } from '../player-dialog/player-dialog.component';
import { PortalStore } from '../../shared/portal.store';
import { SerialDetailsComponent } from '../serial-details/serial-details.component';
import type { SeriesEpisode } from '../season-container/season-container.component';
import { VodDetailsComponent } from '../../portals/vod-details/vod-details.component';

export { ContentTypes, navigationContentTypes } from '../browser-xtream';

type Item = Record<string, any>;

export const ERROR_TOAST_MS = 4000;
export const FAVORITE_TOAST_MS = 1000;
export const SHORT_EPG_LIMIT = 10;

@Component({
  selector: 'app-browser-xtream-main-container',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    AsyncPipe,
    MatProgressSpinnerModule,
    TranslatePipe,
    NavigationBarComponent,
    PlaylistErrorViewComponent,
    CategoryViewComponent,
    CategoryContentViewComponent,
    LiveStreamLayoutComponent,
    VodDetailsComponent,
    SerialDetailsComponent,
  ],
  templateUrl: './xtream-main-container.component.html',
  styleUrl: './xtream-main-container.component.css',
})
export class XtreamMainContainerComponent implements OnInit {
  private readonly store = inject(Store);
  private readonly dataService = inject(DataService);
  private readonly playlists = inject(PlaylistsService);
  private readonly portalStore = inject(PortalStore);
  private readonly settingsStore = inject(SettingsStore);
  private readonly dialog = inject(MatDialog);
  private readonly dialogService = inject(DialogService);
  private readonly snackBar = inject(MatSnackBar);
  private readonly translate = inject(TranslateService);
  private readonly destroyRef = inject(DestroyRef);

  readonly navigationContentTypes = navigationContentTypes;

  readonly selectedContentType = signal<BrowserContentType>('vod');
  readonly currentLayout = signal<XtreamLayout>('category');
  readonly breadcrumbs = signal<Breadcrumb[]>([]);
  readonly items = signal<Item[]>([]);
  readonly isLoading = signal(true);
  readonly errorViewInfo = signal<ErrorViewInfo>({ title: '', message: '' });
  readonly vodDetails = signal<Item | null>(null);
  /** The title the shown details were asked for. */
  readonly detailsFor = signal<unknown>(undefined);
  readonly contentId = signal<unknown>(undefined);
  readonly activeLiveStream = signal<Item | null>(null);
  readonly streamUrl = signal<string | null>(null);
  readonly player = signal<string | null>(null);
  readonly epgItems = signal<EpgItem[]>([]);
  readonly favorites$ = signal<Observable<PortalItem[]>>(of([]));
  readonly favoritesLiveStream$ = signal<Observable<PortalItem[]>>(of([]));

  readonly layout = this.currentLayout.asReadonly();
  /** The film page's record: the details of the film opened last, when they are its own; else no page. */
  readonly filmDetails = computed(() => filmDetailsOf(this.vodDetails(), this.contentId()));
  /** The series page's record: the details asked for the series opened last, with an info record; else no page. */
  readonly seriesDetails = computed(() => seriesDetailsOf(this.vodDetails(), this.detailsFor(), this.contentId()));
  readonly showCategories = computed(() => this.currentLayout() !== 'error-view');
  readonly searchVisible = computed(() => ['category', 'category_content'].includes(this.currentLayout()));
  readonly sortVisible = computed(() => this.currentLayout() === 'category_content');
  readonly favoriteVisible = computed(() => ['category_content', 'live-stream-favorites'].includes(this.currentLayout()));

  private playlist: PlaylistMeta | undefined;
  /**
   * Whether a level (a list or a title's details) has been asked for and has neither come nor
   * failed since; a failure then shows the error view, since the list left behind would mislead.
   */
  private levelAwaited = false;

  readonly commandsList: IpcCommand[] = [
    { id: Bus.XTREAM_RESPONSE, callback: (notice) => this.handleResponse(notice) },
    { id: Bus.ERROR, callback: (notice) => this.showErrorAsNotification(notice) },
    { id: Bus.REMOTE_CONTROL_CHANGE_CHANNEL, callback: (notice) => this.remoteControlChangeChannel(notice.payload) },
  ];

  ngOnInit(): void {
    this.breadcrumbs.set([initialBreadcrumb('vod')]);
    const dispose = registerBusListeners(this.dataService, this.commandsList);
    this.destroyRef.onDestroy(() => {
      this.portalStore.setSearchPhrase('');
      dispose();
    });
    this.store
      .select(selectCurrentPlaylist)
      .pipe(
        filter((record): record is PlaylistMeta => !!record),
        distinctUntilChanged(),
        takeUntilDestroyed(this.destroyRef),
      )
      .subscribe((record) => {
        this.playlist = record;
        this.favorites$.set(this.playlists.getPortalFavorites(record._id));
        this.favoritesLiveStream$.set(this.playlists.getPortalLiveStreamFavorites(record._id));
        this.getCategories();
      });
  }

  getCategories(type: BrowserContentType = this.selectedContentType()): void {
    this.currentLayout.set('category');
    this.breadcrumbs.set([initialBreadcrumb(type)]);
    this.sendRequest(ContentTypes[type].getCategoryAction);
  }

  changeContentType(type: BrowserContentType): void {
    this.selectedContentType.set(type);
    this.getCategories();
  }

  categoryClicked(category: Item): void {
    this.items.set([]);
    this.streamUrl.set(null);
    this.portalStore.setSearchPhrase('');
    const action = ContentTypes[this.selectedContentType()].getContentAction;
    this.breadcrumbs.update((trail) => [...trail, { title: category['category_name'], category_id: category['category_id'], action }]);
    this.sendRequest(action, { category_id: category['category_id'] });
    this.currentLayout.set('category_content');
    // A category's posters are all asked for at once: the player's code comes first, not behind them.
    prefetchEngine(this.settingsStore.player());
  }

  itemClicked(item: Item): void {
    if (this.currentLayout() === 'favorites' && !favoriteNamesTitle(item)) {
      this.offerRemovalOfNameless(item);
    } else if (item['stream_type'] === 'movie') {
      this.items.set([]);
      this.breadcrumbs.update((trail) => [...trail, { title: item['name'], action: XtreamCodeActions.GetVodInfo }]);
      this.contentId.set(item['stream_id']);
      this.sendRequest(XtreamCodeActions.GetVodInfo, { vod_id: item['stream_id'] });
    } else if (item['stream_type'] === 'live') {
      this.sendRequest(XtreamCodeActions.GetShortEpg, { stream_id: item['stream_id'], limit: SHORT_EPG_LIMIT }, false);
      this.activeLiveStream.set(item);
      this.playLiveStream(item);
    } else if (isSet(item['series_id'])) {
      this.items.set([]);
      this.breadcrumbs.update((trail) => [...trail, { title: item['name'], action: XtreamCodeActions.GetSeriesInfo }]);
      this.contentId.set(item['series_id']);
      this.sendRequest(XtreamCodeActions.GetSeriesInfo, { series_id: item['series_id'] });
    }
  }

  breadcrumbClicked(crumb: Breadcrumb): void {
    const trail = this.breadcrumbs();
    const index = trail.indexOf(crumb);
    // The last crumb names the screen shown, save in the favourites views: their one crumb leads back to the categories.
    const onFavorites = this.currentLayout() === 'favorites' || this.currentLayout() === 'live-stream-favorites';
    if (index === -1 || (index === trail.length - 1 && !onFavorites)) return;
    this.items.set([]);
    this.breadcrumbs.set(trail.slice(0, index + 1));
    const layout = layoutForAction(crumb.action);
    if (!layout) console.error(`Error: Unknown action was provided: ${crumb.action}`);
    this.currentLayout.set(layout ?? 'category');
    this.sendRequest(crumb.action, isSet(crumb.category_id) && String(crumb.category_id) !== '0' ? { category_id: crumb.category_id } : {});
  }

  favoritesClicked(): void {
    this.levelAwaited = false;
    const type = this.selectedContentType();
    this.currentLayout.set(type === 'itv' ? 'live-stream-favorites' : 'favorites');
    this.breadcrumbs.set([initialBreadcrumb(type)]);
  }

  handleResponse(notice: XtreamReply): void {
    const askedFor = detailsRequestId(notice);
    // A late answer for a title the user has left shows nothing and ends no wait: the title opened
    // since is still awaited.
    if (askedFor !== undefined && !samePortalId(askedFor, this.contentId())) return;
    const problem = isOtherAccountsCheck(notice, this.playlist?.username) ? null : accountProblem(notice.payload);
    if (problem) {
      this.levelAwaited = false;
      this.errorViewInfo.set(problem);
      this.currentLayout.set('error-view');
    } else if (isListAction(notice.action)) {
      this.levelAwaited = false;
      this.items.set(notice.payload as Item[]);
    } else if (notice.action === XtreamCodeActions.GetVodInfo || notice.action === XtreamCodeActions.GetSeriesInfo) {
      this.levelAwaited = false;
      this.vodDetails.set(notice.payload as Item);
      this.detailsFor.set(askedFor);
      const film = notice.action === XtreamCodeActions.GetVodInfo;
      // An answer that draws no page is a failed title, not a blank one.
      if (film ? this.filmDetails() : this.seriesDetails()) {
        this.currentLayout.set(film ? 'vod-details' : 'serie-details');
      } else {
        this.errorViewInfo.set(UNDRAWABLE_DETAILS);
        this.currentLayout.set('error-view');
      }
    } else if (notice.action === XtreamCodeActions.GetShortEpg) {
      this.epgItems.set(decodeShortEpg(notice.payload));
    }
    this.isLoading.set(false);
  }

  showErrorAsNotification(notice: BusErrorNotice): void {
    const view = errorViewForStatus(notice.status, this.levelAwaited);
    this.levelAwaited = false;
    if (view) {
      this.errorViewInfo.set(view);
      this.currentLayout.set('error-view');
    }
    this.snackBar.open(errorToastText(notice), undefined, { duration: ERROR_TOAST_MS });
    this.isLoading.set(false);
  }

  playLiveStream(item: Item): void {
    const url = this.streamAddress('live', item['stream_id'], 'm3u8');
    this.activeLiveStream.set(item);
    if (url) this.openPlayer(url, item['name']);
  }

  playVod(answer: Item): void {
    this.items.set([]);
    const movie = answer['movie_data'] ?? {};
    const url = this.streamAddress('movie', movie['stream_id'], movie['container_extension']);
    if (url) this.openPlayer(url, answer['info']?.['name']);
  }

  playEpisode(episode: SeriesEpisode): void {
    const url = this.streamAddress('series', episode.id, episode.container_extension);
    if (!url) return;
    const player = this.settingsStore.player();
    if (player === 'mpv') void this.dataService.sendIpcEvent(Bus.OPEN_MPV_PLAYER, { url }).catch(() => undefined);
    else if (player === 'vlc') void this.dataService.sendIpcEvent(Bus.OPEN_VLC_PLAYER, { url }).catch(() => undefined);
    else this.openPlayerDialog(url, episode.title ?? undefined);
  }

  openPlayer(url: string, title: string | undefined): void {
    const player = this.settingsStore.player() || 'videojs';
    this.streamUrl.set(url);
    this.player.set(player);
    if (player === 'mpv' || player === 'vlc') {
      if (!this.portalStore.hideExternalInfoDialog()) this.dialog.open(ExternalPlayerInfoDialogComponent);
      const sent =
        player === 'mpv'
          ? this.dataService.sendIpcEvent(Bus.OPEN_MPV_PLAYER, { url, mpvPlayerPath: this.settingsStore.mpvPlayerPath() })
          : this.dataService.sendIpcEvent(Bus.OPEN_VLC_PLAYER, { url, vlcPlayerPath: this.settingsStore.vlcPlayerPath() });
      void sent.catch(() => undefined);
    } else if (this.selectedContentType() !== 'itv') {
      this.openPlayerDialog(url, title);
    }
  }

  /**
   * Stores the entry unless one of the same kind and id is there already; one without an id or a
   * name is never stored, since the grid could show it only as "No name".
   */
  async addToFavorites(entry: Record<string, unknown>): Promise<void> {
    const id = this.playlist?._id;
    if (!id || !favoriteNamesTitle(entry) || !isSet(entry['name'])) return;
    const stored = await firstValueFrom(this.playlists.getPortalFavorites(id));
    if (!stored.some((favorite) => sameFavorite(favorite, entry))) {
      await firstValueFrom(this.playlists.addPortalFavorite(id, entry as PortalItem));
    }
    this.snackBar.open(this.translate.instant('PORTALS.ADDED_TO_FAVORITES'), undefined, { duration: FAVORITE_TOAST_MS });
  }

  /**
   * Removes the favourite of that kind and id. The kind comes from the view that asked, since a
   * title opened from the favourites grid need not be of the selected content type.
   */
  async removeFromFavorites(favoriteId: unknown, kind: FavoriteKind): Promise<void> {
    const id = this.playlist?._id;
    if (!id) return;
    await firstValueFrom(this.playlists.removeFromPortalFavorites(id, favoriteId, kind));
    this.snackBar.open(this.translate.instant('PORTALS.REMOVED_FROM_FAVORITES'), undefined, { duration: FAVORITE_TOAST_MS });
  }

  /**
   * A stored favourite that names no title opens nothing; the user may remove it instead. Only
   * entries without an id and with the same fields go, so no favourite of a title can.
   */
  private offerRemovalOfNameless(entry: Item): void {
    const id = this.playlist?._id;
    if (!id) return;
    this.dialogService.openConfirmDialog({
      title: this.translate.instant('PORTALS.REMOVE_FROM_FAVORITES'),
      message: entry['name'] || 'No name',
      onConfirm: () => void this.removeNameless(id, entry),
    });
  }

  private async removeNameless(id: string, entry: Item): Promise<void> {
    await firstValueFrom(this.playlists.removeNamelessPortalFavorite(id, entry as PortalItem));
    // The grid reads the record again, without the entry.
    this.favorites$.set(this.playlists.getPortalFavorites(id));
    this.snackBar.open(this.translate.instant('PORTALS.REMOVED_FROM_FAVORITES'), undefined, { duration: FAVORITE_TOAST_MS });
  }

  /** Moves to the neighbouring channel; the list position comes from `stream_id`, since `num` counts across categories. */
  remoteControlChangeChannel(direction: unknown): void {
    const active = this.activeLiveStream();
    if (this.currentLayout() !== 'category_content' || !active) return;
    const list = this.items();
    const index = list.findIndex((item) => String(item['stream_id']) === String(active['stream_id']));
    if (index === -1) return;
    const next = direction === 'up' ? list[index - 1] : direction === 'down' ? list[index + 1] : undefined;
    if (next) this.itemClicked(next);
  }

  private openPlayerDialog(streamUrl: string, title: string | undefined): void {
    this.dialog.open(PlayerDialogComponent, { data: { streamUrl, title }, width: '80%', ...PLAYER_DIALOG_FOCUS });
  }

  /** The address of a title; none, and nothing plays, when the provider's extension is not a plain short word. */
  private streamAddress(kind: 'live' | 'movie' | 'series', id: unknown, extension: unknown): string | null {
    if (!this.playlist) return null;
    const account: XtreamAccount = {
      serverUrl: this.playlist.serverUrl ?? '',
      username: this.playlist.username ?? '',
      password: this.playlist.password ?? '',
    };
    try {
      return xtreamStreamUrl(account, kind, id as string, extension as string);
    } catch (error) {
      console.error(error);
      return null;
    }
  }

  /** Asks the account's server; a request with the spinner is a level the page waits for. */
  private sendRequest(action: string, extras: Record<string, unknown> = {}, spinner = true): void {
    if (spinner) {
      this.isLoading.set(true);
      this.levelAwaited = true;
    }
    const record = this.playlist;
    if (!record) return;
    void this.dataService
      .sendIpcEvent(Bus.XTREAM_REQUEST, { url: record.serverUrl ?? '', params: requestParams(record, action, extras) })
      .catch(() => undefined);
  }
}
