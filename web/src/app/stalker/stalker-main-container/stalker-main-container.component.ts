// Browsing screen of one content type: categories (or a genre's live channels) at the left, the grid beside.
import { ChangeDetectionStrategy, Component, computed, effect, inject, signal, untracked } from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MatDividerModule } from '@angular/material/divider';
import { MatIconModule } from '@angular/material/icon';
import { MatSnackBar } from '@angular/material/snack-bar';
import { ActivatedRoute, Router, RouterOutlet } from '@angular/router';
import { TranslatePipe } from '@ngx-translate/core';
import { firstValueFrom } from 'rxjs';

import { PlaylistsService } from '../../services/playlists.service';
import { CategoryViewComponent } from '../../shared/components/category-view/category-view.component';
import { DEFAULT_POSTER } from '../../shared/components/favorites-layout/favorites-layout.component';
import { MpvPlayerBarComponent } from '../../shared/components/mpv-player-bar/mpv-player-bar.component';
import { PlaylistErrorViewComponent } from '../../shared/components/playlist-error-view/playlist-error-view.component';
import type { StalkerItem } from '../stalker-requests';
import { FAVORITES_TOAST_MS, StalkerStore } from '../stalker.store';

export const ADDED_TO_FAVORITES = 'Added to favorites';
export const REMOVED_FROM_FAVORITES = 'Removed from favorites';
const PLACEHOLDER_ROWS = Array.from({ length: 20 }, (_, i) => i);

@Component({
  selector: 'app-stalker-main-container',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    MatButtonModule,
    MatDividerModule,
    MatIconModule,
    RouterOutlet,
    TranslatePipe,
    CategoryViewComponent,
    MpvPlayerBarComponent,
    PlaylistErrorViewComponent,
  ],
  templateUrl: './stalker-main-container.component.html',
  styleUrl: './stalker-main-container.component.css',
})
export class StalkerMainContainerComponent {
  protected readonly store = inject(StalkerStore);
  private readonly playlists = inject(PlaylistsService);
  private readonly snackBar = inject(MatSnackBar);
  private readonly router = inject(Router);
  private readonly route = inject(ActivatedRoute);

  protected readonly placeholderRows = PLACEHOLDER_ROWS;
  protected readonly defaultPoster = DEFAULT_POSTER;
  /** Whether a further page of live channels has been asked for and has not arrived. */
  readonly isLoadingMore = signal(false);
  /** Ids (as text) of the portal's favourites: read once, then kept by the star buttons. */
  readonly favorites = signal<ReadonlySet<string>>(new Set());
  /** Whether a live genre is open: its channels replace the category list. */
  readonly liveCategoryOpen = computed(() => this.store.selectedContentType() === 'itv' && !!this.store.selectedCategoryId());
  readonly showLoadMore = computed(
    () => this.store.hasMoreChannels() && (this.isLoadingMore() || !this.store.isPaginatedContentLoading()),
  );

  constructor() {
    effect(() => {
      this.store.selectedCategoryId();
      untracked(() => {
        this.store.setItvChannels([]);
        this.store.setPage(0);
      });
    });
    effect(() => {
      if (!this.store.isPaginatedContentLoading()) untracked(() => this.isLoadingMore.set(false));
    });
    // Once the store knows the portal (at start the records may still be loading).
    let favoritesRead = false;
    effect(() => {
      const playlist = this.store.currentPlaylist();
      if (!playlist || favoritesRead) return;
      favoritesRead = true;
      untracked(() => void this.readFavorites(playlist._id));
    });
  }

  private async readFavorites(portalId: string): Promise<void> {
    try {
      const list = await firstValueFrom(this.playlists.getPortalFavorites(portalId));
      this.favorites.set(new Set(list.map((entry) => String(entry.id))));
    } catch (error) {
      console.error('Portal favourites could not be read:', error);
    }
  }

  isFavorite(item: StalkerItem): boolean {
    return item.id !== undefined && this.favorites().has(String(item.id));
  }

  categoryClicked(item: { category_id?: string | number | null }): void {
    this.store.setSelectedCategory(item.category_id);
    this.store.setPage(0);
    this.store.setSelectedItem(null);
    if (this.store.selectedContentType() === 'itv') return;
    void this.router.navigate([String(item.category_id)], { relativeTo: this.route });
  }

  createLinkToPlayItv(item: StalkerItem): void {
    this.store.setSelectedItem(item);
    void this.store.createLinkToPlayVod(item.cmd, item.name, item.logo);
  }

  toggleFavorite(item: StalkerItem, event?: Event): void {
    // The star sits inside the row; its click must not play the channel.
    event?.stopPropagation();
    const id = String(item.id);
    const next = new Set(this.favorites());
    if (next.has(id)) {
      void this.store.removeFromFavorites(item.id!);
      next.delete(id);
      this.snackBar.open(REMOVED_FROM_FAVORITES, undefined, { duration: FAVORITES_TOAST_MS });
    } else {
      void this.store.addToFavorites({ ...item, category_id: 'itv', title: item.name, cover: item.logo, added_at: new Date().toISOString() });
      next.add(id);
      this.snackBar.open(ADDED_TO_FAVORITES, undefined, { duration: FAVORITES_TOAST_MS });
    }
    this.favorites.set(next);
  }

  loadMore(): void {
    if (this.isLoadingMore() || !this.store.hasMoreChannels()) return;
    this.isLoadingMore.set(true);
    this.store.loadNextChannels();
  }

  backToCategories(): void {
    this.store.setSelectedCategory(null);
  }

  onLogoError(event: Event): void {
    const image = event.target as HTMLImageElement;
    if (!image.src.endsWith(DEFAULT_POSTER.slice(1))) image.src = DEFAULT_POSTER;
  }
}
