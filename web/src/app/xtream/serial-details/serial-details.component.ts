// One series of the browser edition: backdrop, cover, facts, favourite button, seasons.
import { ChangeDetectionStrategy, Component, DestroyRef, OnInit, computed, inject, input, output, signal } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { MatButtonModule } from '@angular/material/button';
import { MatIconModule } from '@angular/material/icon';
import { ActivatedRoute } from '@angular/router';
import { TranslatePipe } from '@ngx-translate/core';

import { samePortalId } from '../../../../shared/playlist.utils';
import { PlaylistsService } from '../../services/playlists.service';
import { cssUrl, firstBackdrop, isRecord } from '../../shared/title-media';
import { isSet, seriesFavorite } from '../browser-xtream';
import { SeasonContainerComponent, SeriesEpisode } from '../season-container/season-container.component';

export interface SeriesAnswer {
  info?: Record<string, any> | null;
  episodes?: Record<string, SeriesEpisode[]> | null;
  [field: string]: unknown;
}

export const SERIES_FACTS = [
  ['releaseDate', 'XTREAM.RELEASE_DATE'],
  ['genre', 'XTREAM.GENRE'],
  ['rating', 'XTREAM.RATING'],
  ['cast', 'XTREAM.CAST'],
  ['director', 'XTREAM.DIRECTOR'],
  ['episode_run_time', 'XTREAM.EPISODE_RUN_TIME'],
] as const;

@Component({
  selector: 'app-browser-serial-details',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatButtonModule, MatIconModule, TranslatePipe, SeasonContainerComponent],
  template: `
    <div class="upper" [style.background]="background()" [class.dark-surface]="background() !== 'none'">
      <div class="picture">
        @if (cover(); as cover) {
          <img class="cover" [src]="cover" alt="" />
        }
      </div>
      <div class="text">
        <h2 class="name">{{ info()['name'] }}</h2>
        @if (isSet(info()['plot'])) {
          <p class="plot">{{ info()['plot'] }}</p>
        }
        @for (fact of facts(); track fact.label) {
          <div class="fact">
            <div class="caption">{{ fact.label | translate }}:</div>
            <div class="value">{{ fact.value }}</div>
          </div>
        }
        <div class="favorite">
          @if (isFavorite()) {
            <button mat-flat-button color="accent" class="remove" (click)="toggleFavorite()">
              <mat-icon>star</mat-icon>{{ 'PORTALS.REMOVE_FROM_FAVORITES' | translate }}
            </button>
          } @else if (favorite()) {
            <button mat-stroked-button color="accent" class="add" (click)="toggleFavorite()">
              <mat-icon>star_outline</mat-icon>{{ 'PORTALS.ADD_TO_FAVORITES' | translate }}
            </button>
          }
        </div>
      </div>
    </div>
    <app-browser-season-container [seasons]="item().episodes" [seriesId]="seriesId()" (episodeClicked)="playClicked.emit($event)" />
  `,
  styles: `
    :host {
      display: block;
      width: 100%;
      height: 100%;
      overflow: auto;
    }
    /* Over a backdrop the gradient draws it dark in both themes: the band then carries the dark palette. */
    .upper {
      display: grid;
      grid-template-columns: 320px 1fr;
      gap: 10px;
      padding: 0 10px;
    }
    .picture {
      width: 300px;
      margin: 20px 10px;
    }
    .cover {
      width: 300px;
      border-radius: 5px;
    }
    .name {
      overflow-wrap: anywhere;
    }
    .caption {
      opacity: 0.6;
      font-weight: 300;
      text-decoration: underline;
      font-size: 0.9em;
    }
    .favorite {
      margin-top: 10px;
    }
    @media (max-width: 800px) {
      .upper {
        grid-template-columns: 1fr;
        padding: 0;
      }
      .picture {
        width: 100%;
        margin: 0;
      }
      .cover {
        width: 100%;
        border-radius: 0;
      }
      .text {
        padding: 0 10px;
      }
    }
  `,
})
export class SerialDetailsComponent implements OnInit {
  private readonly playlists = inject(PlaylistsService);
  private readonly destroyRef = inject(DestroyRef);
  private readonly route = inject(ActivatedRoute, { optional: true });

  readonly item = input.required<SeriesAnswer>();
  readonly seriesId = input<unknown>();

  readonly playClicked = output<SeriesEpisode>();
  readonly addToFavoritesClicked = output<Record<string, unknown>>();
  readonly removeFromFavoritesClicked = output<unknown>();

  readonly portalId = this.route?.snapshot.paramMap.get('id') ?? undefined;
  readonly isFavorite = signal(false);

  readonly info = computed<Record<string, any>>(() => (isRecord(this.item().info) ? this.item().info! : {}));
  readonly cover = computed(() => (isSet(this.info()['cover']) ? String(this.info()['cover']) : null));
  readonly background = computed(() => {
    const backdrop = firstBackdrop(this.info()['backdrop_path']);
    return backdrop ? `linear-gradient(to top, rgba(29,29,29,1) 0%, rgba(0,0,0,0.5) 100%), ${cssUrl(backdrop)} repeat-x` : 'none';
  });
  /** What Add stores; none, and no Add, for a series without its id or name. */
  readonly favorite = computed(() => seriesFavorite(this.info(), this.seriesId()));
  readonly facts = computed(() =>
    SERIES_FACTS.filter(([field]) => isSet(this.info()[field])).map(([field, label]) => ({ label, value: String(this.info()[field]) })),
  );

  protected readonly isSet = isSet;

  ngOnInit(): void {
    this.checkFavoriteStatus();
  }

  checkFavoriteStatus(): void {
    this.playlists
      .getPortalFavorites(this.portalId)
      .pipe(takeUntilDestroyed(this.destroyRef))
      .subscribe((favorites) => this.isFavorite.set(favorites.some((entry) => samePortalId(entry['series_id'], this.seriesId()))));
  }

  toggleFavorite(): void {
    if (this.isFavorite()) {
      this.removeFromFavoritesClicked.emit(this.seriesId());
    } else {
      const favorite = this.favorite();
      if (!favorite) return;
      this.addToFavoritesClicked.emit(favorite);
    }
    this.isFavorite.update((value) => !value);
  }
}
