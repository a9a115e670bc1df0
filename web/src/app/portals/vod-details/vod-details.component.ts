// One portal or Xtream Codes film handed in by its host page: poster, facts, play, favourite, trailer.
import { ChangeDetectionStrategy, Component, DestroyRef, OnInit, computed, inject, input, output, signal } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { MatButtonModule } from '@angular/material/button';
import { MatIconModule } from '@angular/material/icon';
import { ActivatedRoute } from '@angular/router';
import { TranslatePipe } from '@ngx-translate/core';

import type { PortalItem } from '../../../../shared/playlist.interface';
import { PlaylistsService } from '../../services/playlists.service';
import { DEFAULT_POSTER } from '../../shared/components/grid-list/grid-list.component';
import { TitleTrailerComponent } from '../../shared/components/title-trailer/title-trailer.component';
import { backdropImage, filmRating, hasValue, trailerEmbedUrl } from '../../shared/title-media';
import { SafePipe } from '../../shared/pipes/safe.pipe';

/** A film as the hosts hand it in: a portal item (`cmd`) or a get_vod_info answer (`movie_data`). */
export interface PortalFilmItem {
  id?: unknown;
  cmd?: string;
  info?: Record<string, any> | null;
  details?: { info?: Record<string, any> | null; [field: string]: unknown } | null;
  movie_data?: { stream_id?: unknown; name?: string; container_extension?: string; [field: string]: unknown } | null;
  [field: string]: unknown;
}

/** The labelled facts, in the order they show. */
export const FILM_FACTS = [
  ['releasedate', 'XTREAM.RELEASE_DATE'],
  ['genre', 'XTREAM.GENRE'],
  ['country', 'XTREAM.COUNTRY'],
  ['actors', 'XTREAM.ACTORS'],
  ['director', 'XTREAM.DIRECTOR'],
  ['duration', 'XTREAM.DURATION'],
  ['rating_imdb', 'XTREAM.IMDB_RATING'],
  ['rating_kinopoisk', 'XTREAM.KINOPOISK_RATING'],
] as const;

@Component({
  selector: 'app-vod-details',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatButtonModule, MatIconModule, TranslatePipe, SafePipe, TitleTrailerComponent],
  template: `
    <div class="film" [style.background-image]="backdrop()" [class.dark-surface]="!!backdrop()">
      <div class="poster">
        @if (poster(); as poster) {
          <img class="cover" [src]="poster" alt="" (error)="usePlaceholderPoster($event)" />
        } @else {
          <div class="no-cover">No cover</div>
        }
      </div>
      <div class="details">
        <h2 class="title">{{ info()?.['name'] }}</h2>
        @if (hasValue(info()?.['description'])) {
          <p class="description">{{ info()!['description'] }}</p>
        }
        @for (fact of facts(); track fact.label) {
          <div class="fact">
            <span class="label">{{ fact.label | translate }}: </span><span class="value">{{ fact.value }}</span>
          </div>
        }
        <div class="actions">
          <button mat-flat-button color="accent" class="play" (click)="playClicked.emit(item())">
            <mat-icon>play_arrow</mat-icon>{{ 'XTREAM.PLAY' | translate }}
          </button>
          @if (isFavorite()) {
            <button mat-stroked-button class="favorite remove" (click)="toggleFavorite()">
              <mat-icon>star</mat-icon>{{ 'PORTALS.REMOVE_FROM_FAVORITES' | translate }}
            </button>
          } @else {
            <button mat-stroked-button class="favorite add" (click)="toggleFavorite()">
              <mat-icon>star_outline</mat-icon>{{ 'PORTALS.ADD_TO_FAVORITES' | translate }}
            </button>
          }
        </div>
      </div>
    </div>
    <app-title-trailer [src]="trailer() | safe" [height]="450" [level]="3" />
  `,
  styles: `
    :host {
      display: block;
    }
    /* Over a backdrop the gradient draws it dark in both themes: the band then carries the dark palette. */
    .film {
      display: flex;
      gap: 24px;
      padding: 24px;
      background-repeat: repeat;
    }
    .poster {
      flex: 0 0 220px;
    }
    .cover,
    .no-cover {
      width: 220px;
      border-radius: 8px;
    }
    .no-cover {
      height: 320px;
      display: flex;
      align-items: center;
      justify-content: center;
      background: #777;
      color: #eee;
    }
    .details {
      flex: 1;
      min-width: 0;
    }
    .description {
      white-space: pre-line;
    }
    .fact {
      margin: 4px 0;
    }
    .label {
      font-weight: 500;
    }
    .actions {
      display: flex;
      gap: 12px;
      margin-top: 16px;
    }
  `,
})
export class VodDetailsComponent implements OnInit {
  private readonly playlists = inject(PlaylistsService);
  private readonly route = inject(ActivatedRoute, { optional: true });
  private readonly destroyRef = inject(DestroyRef);

  /** The film to show. */
  readonly item = input.required<PortalFilmItem>();

  /** The item as handed in, when the user presses play. */
  readonly playClicked = output<PortalFilmItem>();
  /** The favourite record to store. */
  readonly addToFavoritesClicked = output<Record<string, unknown>>();
  /** The id of the favourite to remove. */
  readonly removeFromFavoritesClicked = output<unknown>();

  /** The playlist whose favourites are read: the route's `id`, else its parent's; none lets the service take the current one. */
  readonly portalId: string | undefined =
    this.route?.snapshot.paramMap.get('id') ?? this.route?.parent?.snapshot.paramMap.get('id') ?? undefined;

  private readonly favorite = signal(false);
  /** Whether the film is among the portal's favourites, as far as this view knows. */
  readonly isFavorite = this.favorite.asReadonly();

  /** The facts record; an item without one falls back to the `info` of its `details`. */
  readonly info = computed(() => this.item().info ?? this.item().details?.info ?? null);
  readonly poster = computed(() => {
    const image = this.info()?.['movie_image'];
    return hasValue(image) ? String(image) : null;
  });
  readonly backdrop = computed(() => backdropImage(this.info()?.['backdrop_path'], 'linear-gradient(to top, rgb(29, 29, 29), rgba(0, 0, 0, 0.5))'));
  readonly facts = computed(() => {
    const info = this.info();
    if (!info) return [];
    const value = (field: string) => (field === 'rating_imdb' ? filmRating(info) : hasValue(info[field]) ? String(info[field]) : null);
    return FILM_FACTS.map(([field, label]) => ({ label, value: value(field) })).filter((fact) => fact.value !== null);
  });
  readonly trailer = computed(() => trailerEmbedUrl(this.info()?.['youtube_trailer']));

  protected readonly hasValue = hasValue;

  /** Reads the favourites once; the inputs are set by now. */
  ngOnInit(): void {
    this.playlists
      .getPortalFavorites(this.portalId)
      .pipe(takeUntilDestroyed(this.destroyRef))
      .subscribe({
        next: (favorites) => this.favorite.set(isAmongFavorites(this.item(), favorites)),
        // No record, no list, no playlist: the add button stays.
        error: () => undefined,
      });
  }

  /** Sends the add or remove request and flips the button at once. */
  toggleFavorite(): void {
    const item = this.item();
    if (this.favorite()) {
      const streamId = item.movie_data?.stream_id;
      this.removeFromFavoritesClicked.emit(hasValue(streamId) ? streamId : item.id);
    } else {
      this.addToFavoritesClicked.emit(favoriteRecord(item, this.info()));
    }
    this.favorite.update((value) => !value);
  }

  usePlaceholderPoster(event: Event): void {
    const image = event.target as HTMLImageElement;
    if (!image.src.endsWith('default-poster.png')) image.src = DEFAULT_POSTER;
  }
}

/** The record the host stores for the film: the portal form for an item with `cmd`, else the Xtream Codes form. */
export function favoriteRecord(item: PortalFilmItem, info: Record<string, any> | null): Record<string, unknown> {
  if (item.cmd) return { name: info?.['name'], stream_id: item.id, cover: info?.['movie_image'], cmd: item.cmd, details: item };
  return {
    name: item.movie_data?.name,
    stream_id: item.movie_data?.stream_id,
    container_extension: item.movie_data?.container_extension,
    cover: info?.['movie_image'],
    stream_type: 'movie',
  };
}

/**
 * Whether a stored favourite is this film: by stream id or by the stored item's id, compared strictly.
 * A favourite that names another kind (a channel or series of the same number) is not this film.
 */
export function isAmongFavorites(item: PortalFilmItem, favorites: readonly PortalItem[] | null | undefined): boolean {
  if (!favorites?.length) return false;
  const streamId = item.movie_data?.stream_id;
  return favorites.some((entry) => {
    const details = entry?.['details'] as { id?: unknown } | undefined;
    const kind = entry?.['stream_type'];
    return (
      (entry?.stream_id !== undefined && streamId !== undefined && entry.stream_id === streamId && (kind === undefined || kind === 'movie')) ||
      (details?.id !== undefined && item.id !== undefined && details.id === item.id)
    );
  });
}
