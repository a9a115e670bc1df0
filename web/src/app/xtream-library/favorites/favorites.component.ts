// The account's favourite films, channels and series, by kind, newest first.
import { ChangeDetectionStrategy, Component, DestroyRef, OnInit, computed, inject, signal } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { ActivatedRoute, Router } from '@angular/router';
import { TranslateService } from '@ngx-translate/core';
import { EMPTY, Subject, catchError, switchMap } from 'rxjs';

import { FavoriteRow, FavoritesService } from '../../services/favorites.service';
import type { CategoryEntry } from '../../shared/components/category-view/category-view.component';
import { FavoriteItem, FavoritesLayoutComponent } from '../../shared/components/favorites-layout/favorites-layout.component';
import { libraryLink, routeTypeOf, shellPlaylistId } from '../../library/library-links';
import { XtreamStore } from '../../library/xtream.store';

export type FavoriteBucket = 'movie' | 'live' | 'series';

const BUCKETS: { id: number; category_id: FavoriteBucket; key: string }[] = [
  { id: 1, category_id: 'movie', key: 'PORTALS.SIDEBAR.MOVIES' },
  { id: 2, category_id: 'live', key: 'PORTALS.SIDEBAR.LIVE_TV' },
  { id: 3, category_id: 'series', key: 'PORTALS.SIDEBAR.SERIES' },
];

@Component({
  selector: 'app-favorites',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [FavoritesLayoutComponent],
  template: `
    <app-favorites-layout
      [categories]="categories()"
      [favorites]="favoritesToShow()"
      [selectedCategoryId]="selectedCategoryId()"
      (categoryClicked)="setCategoryId($event.category_id)"
      (removeFromFavorites)="removeFromFavorites($any($event))"
      (openItem)="openItem($any($event))"
    />
  `,
  styles: `:host { display: block; height: 100%; }`,
})
export class FavoritesComponent implements OnInit {
  private readonly favoritesService = inject(FavoritesService);
  private readonly store = inject(XtreamStore);
  private readonly router = inject(Router);
  private readonly route = inject(ActivatedRoute);
  private readonly translate = inject(TranslateService);
  private readonly destroyRef = inject(DestroyRef);

  readonly movies = signal<FavoriteRow[]>([]);
  readonly live = signal<FavoriteRow[]>([]);
  readonly series = signal<FavoriteRow[]>([]);
  readonly categories = signal<CategoryEntry[]>([]);
  readonly selectedCategoryId = signal<string>('movie');
  readonly favoritesToShow = computed((): FavoriteItem[] => this.bucket(this.selectedCategoryId()) as FavoriteItem[]);

  /** Fires once at the start and after each removal; the newest read wins. */
  readonly favoritesRefresh$ = new Subject<void>();

  ngOnInit(): void {
    this.store.setSelectedContentType(null);
    // The shell's own address names the account, so the page needs no active playlist.
    const playlistId = shellPlaylistId(this.route);
    this.favoritesRefresh$
      .pipe(
        switchMap(() =>
          this.favoritesService.getFavorites(playlistId).pipe(
            // Caught inside, so a failed read leaves the trigger alive for the next removal.
            catchError((error) => {
              console.error('Error loading favorites:', error);
              return EMPTY;
            }),
          ),
        ),
        takeUntilDestroyed(this.destroyRef),
      )
      .subscribe((rows) => this.showRows(rows));
    this.favoritesRefresh$.next();
  }

  setCategoryId(categoryId: string): void {
    this.selectedCategoryId.set(categoryId);
  }

  async removeFromFavorites(item: FavoriteRow): Promise<void> {
    try {
      await this.favoritesService.removeFromFavorites(item.content_id, item.playlist_id);
    } catch (error) {
      console.error('Error removing favorite:', error);
      return;
    }
    this.favoritesRefresh$.next();
  }

  openItem(item: FavoriteRow): void {
    this.store.setSelectedContentType(routeTypeOf(item.type));
    const link = libraryLink(item, 'relative');
    void this.router.navigate(link.commands, { relativeTo: this.route, queryParams: link.queryParams });
  }

  private showRows(rows: FavoriteRow[]): void {
    // Rows of any other type belong to no bucket.
    this.movies.set(rows.filter((row) => row.type === 'movie'));
    this.live.set(rows.filter((row) => row.type === 'live'));
    this.series.set(rows.filter((row) => row.type === 'series'));
    // Translated now: a language change shows at the next read.
    this.categories.set(
      BUCKETS.map(({ id, category_id, key }) => ({
        id,
        category_id,
        category_name: `${this.translate.instant(key)} (${this.bucket(category_id).length})`,
        parent_id: 0,
      })),
    );
  }

  private bucket(id: string): FavoriteRow[] {
    return id === 'live' ? this.live() : id === 'series' ? this.series() : this.movies();
  }
}

