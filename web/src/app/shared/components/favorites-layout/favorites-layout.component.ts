// Two-pane layout for saved titles: kinds on the left, poster cards on the right.
import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MatIconModule } from '@angular/material/icon';
import { MatTooltipModule } from '@angular/material/tooltip';
import { TranslatePipe } from '@ngx-translate/core';
import { format } from 'date-fns';

import { parseSqlUtc } from '../../sql-time';
import { CategoryEntry, CategoryViewComponent } from '../category-view/category-view.component';
import { MpvPlayerBarComponent } from '../mpv-player-bar/mpv-player-bar.component';

export const DEFAULT_POSTER = './assets/images/default-poster.png';

/** The fields the layout reads; an item otherwise travels unchanged to the outputs. */
export interface FavoriteItem {
  poster_url?: string | null;
  cover?: string | null;
  title?: string | null;
  details?: { info?: { name?: string | null } | null } | null;
  added_at?: number | string | null;
  [key: string]: unknown;
}

/**
 * The card's added date as "5 March, 2025, 14:07" in local time. SQL default timestamps are
 * UTC, so a "YYYY-MM-DD HH:MM:SS" text is read as UTC.
 */
export function formatAddedAt(value: FavoriteItem['added_at']): string {
  if (value === null || value === undefined || value === '') return '';
  let date: Date;
  if (typeof value === 'number') {
    date = new Date(value);
  } else {
    date = parseSqlUtc(value) ?? new Date(value);
  }
  return Number.isNaN(date.getTime()) ? '' : format(date, 'd MMMM, y, HH:mm');
}

@Component({
  selector: 'app-favorites-layout',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatButtonModule, MatIconModule, MatTooltipModule, TranslatePipe, CategoryViewComponent, MpvPlayerBarComponent],
  templateUrl: './favorites-layout.component.html',
  styleUrl: './favorites-layout.component.css',
})
export class FavoritesLayoutComponent {
  /** Sidebar entries, in order. */
  readonly categories = input<CategoryEntry[]>([]);
  /** Cards of the selected kind, in order. */
  readonly favorites = input<FavoriteItem[]>([]);
  readonly selectedCategoryId = input('movie');
  readonly titleTranslationString = input('CHANNELS.FAVORITES');

  readonly categoryClicked = output<{ category_id: string }>();
  readonly openItem = output<FavoriteItem>();
  readonly removeFromFavorites = output<FavoriteItem>();

  readonly formatAddedAt = formatAddedAt;

  setCategoryId(categoryId: string): void {
    this.categoryClicked.emit({ category_id: categoryId });
  }

  openFavorite(item: FavoriteItem): void {
    this.openItem.emit(item);
  }

  removeFavorite(event: Event, item: FavoriteItem): void {
    event.stopPropagation();
    this.removeFromFavorites.emit(item);
  }

  posterOf(item: FavoriteItem): string {
    return item.poster_url || item.cover || `assets/default-${this.selectedCategoryId()}.png`;
  }

  titleOf(item: FavoriteItem): string {
    return item.title || item.details?.info?.name || '';
  }

  onImageError(event: Event): void {
    const image = event.target as HTMLImageElement;
    // Only once, so a missing default poster cannot loop.
    if (!image.src.endsWith('default-poster.png')) image.src = DEFAULT_POSTER;
  }
}
