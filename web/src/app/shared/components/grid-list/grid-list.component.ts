// One page of titles as poster cards with rating, watch progress and a paginator.
import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';
import { MatIconModule } from '@angular/material/icon';
import { MatPaginatorModule, PageEvent } from '@angular/material/paginator';
import { MatProgressSpinnerModule } from '@angular/material/progress-spinner';
import { MatTooltipModule } from '@angular/material/tooltip';
import { TranslatePipe } from '@ngx-translate/core';

import { PlaylistErrorViewComponent } from '../playlist-error-view/playlist-error-view.component';

export const DEFAULT_POSTER = './assets/images/default-poster.png';

export interface ProgressRecord {
  current_time: number;
  duration: number;
}

/** The fields the grid reads; an item otherwise travels unchanged to `itemClicked`. */
export interface GridItem {
  poster_url?: string | null;
  cover?: string | null;
  rating?: string | number | null;
  rating_imdb?: string | number | null;
  xtream_id?: number | string | null;
  title?: string | null;
  name?: string | null;
  [key: string]: unknown;
}

/** "m:ss" with unbounded minutes; "0:00" for absent, zero, negative or non-numbers. */
export function formatTime(seconds: unknown): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds <= 0) return '0:00';
  const minutes = Math.floor(seconds / 60);
  const rest = Math.floor(seconds % 60);
  return `${minutes}:${String(rest).padStart(2, '0')}`;
}

const isAbsent = (value: unknown): value is null | undefined => value === null || value === undefined;

@Component({
  selector: 'app-grid-list',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatIconModule, MatPaginatorModule, MatProgressSpinnerModule, MatTooltipModule, TranslatePipe, PlaylistErrorViewComponent],
  templateUrl: './grid-list.component.html',
  styleUrl: './grid-list.component.css',
})
export class GridListComponent {
  /** Titles of the current page. */
  readonly items = input<GridItem[] | null | undefined>();
  /** Whether a spinner replaces the cards. */
  readonly isLoading = input<boolean | undefined>();
  readonly itemProgress = input<Map<unknown, ProgressRecord>>(new Map());
  readonly pageIndex = input<number | undefined>();
  readonly totalPages = input<number | undefined>();
  readonly limit = input<number | undefined>();
  /** The titles there are, all pages together; without it the pages are counted full. */
  readonly totalItems = input<number | undefined>();
  readonly pageSizeOptions = input<number[] | undefined>();

  readonly itemClicked = output<GridItem>();
  readonly pageChange = output<PageEvent>();

  readonly formatTime = formatTime;
  readonly defaultPoster = DEFAULT_POSTER;

  posterOf(item: GridItem): string | null | undefined {
    return isAbsent(item.poster_url) ? item.cover : item.poster_url;
  }

  ratingOf(item: GridItem): string | number | null | undefined {
    const rating = isAbsent(item.rating) ? item.rating_imdb : item.rating;
    return rating === '' || rating === 0 ? null : rating;
  }

  titleOf(item: GridItem): string {
    return (isAbsent(item.title) ? item.name : item.title) || 'No name';
  }

  /** The record to show, or undefined when the block stays hidden. */
  progressOf(item: GridItem): ProgressRecord | undefined {
    const id = item.xtream_id;
    // A title without a provider id never shows progress, whatever the map holds.
    if (isAbsent(id) || id === 0 || id === '') return undefined;
    const record = this.itemProgress()?.get(id);
    return record && record.current_time > 0 && record.duration > 0 ? record : undefined;
  }

  progressPercent(record: ProgressRecord): number {
    return (record.current_time / record.duration) * 100;
  }

  totalLength(): number {
    return this.totalItems() ?? (this.totalPages() ?? 0) * (this.limit() ?? 0);
  }

  onImageError(event: Event): void {
    const image = event.target as HTMLImageElement;
    if (!image.src.endsWith('default-poster.png')) image.src = DEFAULT_POSTER;
  }
}
