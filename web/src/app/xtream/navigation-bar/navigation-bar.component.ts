// Top bar of the browser edition's Xtream Codes screen: home, content type, info, favourites, settings, trail, star, sort, search.
import { ChangeDetectionStrategy, Component, DestroyRef, effect, inject, input, output, signal, untracked } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { MatButtonModule } from '@angular/material/button';
import { MatButtonToggleModule } from '@angular/material/button-toggle';
import { MatDialog } from '@angular/material/dialog';
import { MatIconModule } from '@angular/material/icon';
import { MatMenuModule } from '@angular/material/menu';
import { MatTooltipModule } from '@angular/material/tooltip';
import { RouterLink } from '@angular/router';
import { Store } from '@ngrx/store';
import { TranslatePipe } from '@ngx-translate/core';
import { Observable, Subject, debounceTime, filter, take } from 'rxjs';

import { samePortalId } from '../../../../shared/playlist.utils';
import type { PlaylistMeta } from '../../../../shared/playlist.interface';
import { PlaylistInfoComponent } from '../../shared/components/playlist-info/playlist-info.component';
import { SETTINGS_PAGE, openSettingsDialog } from '../../shared/settings-dialog';
import { selectCurrentPlaylist } from '../../state';
import type { Breadcrumb, BrowserContentType, ContentTypeNavigationItem } from '../browser-xtream';
import { PortalSortType, PortalStore } from '../../shared/portal.store';

export const SEARCH_DEBOUNCE_MS = 600;

/** The live channel the star acts on. */
export interface ActiveLiveStream {
  name?: string | null;
  stream_id: number | string;
  stream_icon?: string | null;
  [field: string]: unknown;
}

export const SORT_ENTRIES: readonly { icon: string; label: string; value: PortalSortType }[] = [
  { icon: 'calendar_today', label: 'CHANNELS.SORT_BY_DATE', value: 'date' },
  { icon: 'star', label: 'CHANNELS.SORT_BY_RATING', value: 'rating' },
  { icon: 'sort_by_alpha', label: 'CHANNELS.SORT_BY_NAME', value: 'alpha' },
];

@Component({
  selector: 'app-navigation-bar',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatButtonModule, MatButtonToggleModule, MatIconModule, MatMenuModule, MatTooltipModule, RouterLink, TranslatePipe],
  templateUrl: './navigation-bar.component.html',
  styleUrl: './navigation-bar.component.css',
})
export class NavigationBarComponent {
  private readonly portalStore = inject(PortalStore);
  private readonly dialog = inject(MatDialog);
  private readonly loadSettingsPage = inject(SETTINGS_PAGE);
  private readonly store = inject(Store);

  readonly breadcrumbs = input.required<readonly Breadcrumb[]>();
  readonly contentType = input.required<BrowserContentType>();
  readonly contentTypeNavigationItems = input<readonly ContentTypeNavigationItem[]>([]);
  readonly showCategories = input(false);
  readonly searchVisible = input(true);
  readonly sortVisible = input(false);
  readonly favoriteVisible = input(false);
  readonly activeLiveStream = input<ActiveLiveStream | null | undefined>();
  readonly favoritesLiveStream$ = input<Observable<readonly Record<string, unknown>[]> | null>();
  readonly clientSideSearch = input(true);

  readonly contentTypeChanged = output<BrowserContentType>();
  readonly breadcrumbClicked = output<Breadcrumb>();
  readonly favoritesClicked = output<void>();
  readonly searchTextChanged = output<string>();
  readonly addToFavoritesClicked = output<Record<string, unknown>>();
  readonly removeFromFavoritesClicked = output<unknown>();

  readonly isFavoriteStream = signal(false);
  readonly searchPhrase = this.portalStore.searchPhrase;
  readonly sortEntries = SORT_ENTRIES;

  private readonly searchPhraseUpdate = new Subject<string>();
  private playlist: PlaylistMeta | undefined;

  constructor() {
    const destroyRef = inject(DestroyRef);
    // Compared with the store's phrase, so text typed again after a clear still filters.
    this.searchPhraseUpdate
      .pipe(
        debounceTime(SEARCH_DEBOUNCE_MS),
        filter((text) => text !== this.portalStore.searchPhrase()),
        takeUntilDestroyed(destroyRef),
      )
      .subscribe((text) => this.setSearchText(text));
    this.store
      .select(selectCurrentPlaylist)
      .pipe(takeUntilDestroyed(destroyRef))
      .subscribe((playlist) => (this.playlist = playlist));
    effect(() => {
      const channel = this.activeLiveStream();
      if (channel) untracked(() => this.checkFavorite(channel));
    });
  }

  onSearchInput(text: string): void {
    this.searchPhraseUpdate.next(text);
  }

  setSearchText(text: string): void {
    if (this.clientSideSearch()) this.portalStore.setSearchPhrase(text);
    else this.searchTextChanged.emit(text);
  }

  changeContentType(type: BrowserContentType): void {
    if (type === this.contentType()) return;
    this.setSearchText('');
    this.contentTypeChanged.emit(type);
  }

  processBreadcrumbClick(crumb: Breadcrumb): void {
    this.setSearchText('');
    this.breadcrumbClicked.emit(crumb);
  }

  /** A phrase whose field is hidden in the favourites views must not filter them. */
  showFavorites(): void {
    this.setSearchText('');
    this.favoritesClicked.emit();
  }

  setSortType(value: PortalSortType): void {
    this.portalStore.setSortType(value);
  }

  clickFavorites(): void {
    const channel = this.activeLiveStream();
    if (!channel) return;
    if (this.isFavoriteStream()) {
      this.removeFromFavoritesClicked.emit(channel.stream_id);
      this.isFavoriteStream.set(false);
    } else {
      this.addToFavoritesClicked.emit({ name: channel.name, stream_id: channel.stream_id, cover: channel.stream_icon, stream_type: 'live' });
      this.isFavoriteStream.set(true);
    }
  }

  openPlaylistDetails(): void {
    this.dialog.open(PlaylistInfoComponent, { data: this.playlist });
  }

  async openSettings(): Promise<void> {
    await openSettingsDialog(this.dialog, this.loadSettingsPage);
  }

  private checkFavorite(channel: ActiveLiveStream): void {
    this.favoritesLiveStream$()
      ?.pipe(take(1))
      .subscribe((favorites) => this.isFavoriteStream.set(favorites.some((entry) => samePortalId(entry['stream_id'], channel.stream_id))));
  }
}
