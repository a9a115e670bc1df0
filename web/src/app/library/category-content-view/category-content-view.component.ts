// One category's titles as a paged poster grid, over the library store or the portal's.
import { NgComponentOutlet } from '@angular/common';
import { ChangeDetectionStrategy, Component, Injector, computed, effect, inject, signal, untracked } from '@angular/core';
import { PageEvent } from '@angular/material/paginator';
import { ActivatedRoute, Router } from '@angular/router';
import { TranslatePipe } from '@ngx-translate/core';

import { DatabaseService, type ProgressRow } from '../../services/database.service';
import { GridItem, GridListComponent } from '../../shared/components/grid-list/grid-list.component';
import { PlaylistErrorViewComponent } from '../../shared/components/playlist-error-view/playlist-error-view.component';
import { PORTAL_CATALOG_STORE, PORTAL_SERIES_VIEW, type PortalCatalogStore } from '../../shared/portal-catalog-store';
import { VodDetailsComponent } from '../../portals/vod-details/vod-details.component';
import { PAGE_SIZES, PAGE_SIZE_KEY } from '../library-rules';
import { XtreamStore } from '../xtream.store';

/** The record a title click selects: the fields the portal's film details read. */
export function selectedTitleRecord(item: Record<string, unknown>): Record<string, unknown> {
  return {
    id: item['id'],
    cmd: item['cmd'],
    info: {
      movie_image: item['screenshot_uri'],
      description: item['description'],
      name: item['name'],
      director: item['director'],
      releasedate: item['year'],
      genre: item['genres_str'],
      actors: item['actors'],
      rating_imdb: item['rating_imdb'],
      rating_kinopoisk: item['rating_kinopoisk'],
    },
  };
}

/** Film positions by provider id; a later row of the same film replaces an earlier one. */
export function progressMap(rows: readonly ProgressRow[]): Map<unknown, ProgressRow> {
  return new Map(rows.map((row) => [row.movie_id, row]));
}

@Component({
  selector: 'app-category-content-view',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, GridListComponent, PlaylistErrorViewComponent, VodDetailsComponent, NgComponentOutlet],
  template: `
    @if (!store.getSelectedCategory()) {
      <app-playlist-error-view
        [title]="'PORTALS.ERROR_VIEW.NO_CATEGORY_SELECTED.TITLE' | translate"
        [description]="'PORTALS.ERROR_VIEW.NO_CATEGORY_SELECTED.DESCRIPTION' | translate"
        [showActionButtons]="false"
        viewType="EMPTY_CATEGORY"
      />
    } @else if (isStalker && store.selectedItem()) {
      @if (contentType === 'vod') {
        <app-vod-details
          [item]="$any(store.selectedItem())"
          (playClicked)="playPortalFilm()"
          (addToFavoritesClicked)="addToFavorites($event)"
          (removeFromFavoritesClicked)="removeFromFavorites($event)"
        />
      } @else if (contentType === 'series') {
        <ng-container *ngComponentOutlet="seriesView" />
      }
    } @else {
      <app-grid-list
        [isLoading]="store.isPaginatedContentLoading()"
        [items]="$any(store.getPaginatedContent())"
        [pageIndex]="store.page()"
        [totalPages]="store.getTotalPages()"
        [totalItems]="store.getTotalItems()"
        [limit]="store.limit()"
        [pageSizeOptions]="pageSizeOptions()"
        [itemProgress]="movieProgress()"
        (itemClicked)="onItemClicked($event)"
        (pageChange)="onPageChange($event)"
      />
    }
  `,
  styles: `:host { display: block; }`,
})
export class CategoryContentViewComponent {
  private readonly route = inject(ActivatedRoute);
  private readonly router = inject(Router);
  private readonly db = inject(DatabaseService);

  readonly isStalker = this.route.snapshot.data['api'] === 'stalker';
  readonly contentType: string | undefined = this.route.snapshot.data['contentType'];
  private readonly library = this.isStalker ? null : inject(XtreamStore);
  readonly store: PortalCatalogStore = this.library ?? inject(Injector).get(PORTAL_CATALOG_STORE);
  readonly seriesView = this.isStalker && this.contentType === 'series' ? inject(PORTAL_SERIES_VIEW) : null;
  /** A portal serves pages of its own length, so its grid offers that one size only. */
  readonly pageSizeOptions = computed(() => (this.isStalker ? [this.store.limit()] : [...PAGE_SIZES]));
  readonly movieProgress = signal<Map<unknown, ProgressRow>>(new Map());

  constructor() {
    const categoryId = this.route.snapshot.paramMap.get('categoryId');
    if (categoryId !== null) this.store.setSelectedCategory(categoryId);
    // Positions only on the library's film branch; again whenever the account changes.
    const library = this.library;
    if (library && this.isFilmBranch()) {
      effect(() => {
        const playlist = library.currentPlaylist();
        if (playlist) untracked(() => void this.loadMovieProgress(playlist.id));
      });
    }
  }

  private isFilmBranch(): boolean {
    return this.route.parent?.snapshot.url[0]?.path === 'vod';
  }

  private async loadMovieProgress(playlistId: string): Promise<void> {
    try {
      this.movieProgress.set(progressMap(await this.db.getAllMovieProgressForPlaylist(playlistId)));
    } catch (error) {
      console.error('Error loading movie progress:', error);
    }
  }

  onPageChange(event: PageEvent): void {
    this.store.setPage(event.pageIndex);
    this.store.setLimit(event.pageSize);
    // The portal's length is no choice of the user's and no size the library offers.
    if (this.isStalker) return;
    try {
      localStorage.setItem(PAGE_SIZE_KEY, String(event.pageSize));
    } catch {
      // No storage: the size holds for this run only.
    }
  }

  onItemClicked(item: GridItem): void {
    this.store.setSelectedItem(selectedTitleRecord(item));
    if (this.library) void this.router.navigate([item.xtream_id], { relativeTo: this.route });
  }

  async playPortalFilm(): Promise<void> {
    const item = this.store.selectedItem() as { cmd?: unknown; info?: { name?: unknown; movie_image?: unknown } } | null;
    await this.store.createLinkToPlayVod(item?.cmd, item?.info?.name, item?.info?.movie_image);
  }

  addToFavorites(record: unknown): void {
    console.debug('Add to favorites', record);
    this.store.addToFavorites(record);
  }

  removeFromFavorites(id: unknown): void {
    console.debug('Remove from favorites', id);
    this.store.removeFromFavorites(id);
  }
}
