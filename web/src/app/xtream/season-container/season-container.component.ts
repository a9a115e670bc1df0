// Season cards of a series, then the episode cards of the chosen season.
import { ChangeDetectionStrategy, Component, computed, input, output, signal } from '@angular/core';

import { isSet, orderSeasonKeys } from '../browser-xtream';

export interface SeriesEpisode {
  id?: number | string;
  episode_num?: number | string;
  title?: string | null;
  container_extension?: string;
  info?: { movie_image?: string | null; [field: string]: unknown } | null;
  [field: string]: unknown;
}

@Component({
  selector: 'app-browser-season-container',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <h3>Seasons and episodes</h3>
    <div class="cards">
      @if (selectedSeason() === undefined) {
        @for (key of seasonKeys(); track key) {
          <div class="card season" (click)="selectSeason(key)">Season {{ key }}</div>
        }
      } @else {
        <div class="card back" (click)="selectedSeason.set(undefined)">&lt; Back to seasons</div>
        @for (episode of episodes(); track $index) {
          <div class="card episode" (click)="selectEpisode(episode)">
            @if (picture(episode); as picture) {
              <img [src]="picture" alt="" />
            }
            <span>{{ episode.episode_num }}. {{ episode.title ?? '' }}</span>
          </div>
        }
      }
    </div>
  `,
  styles: `
    :host {
      display: block;
      margin: 20px 10px;
    }
    .cards {
      display: flex;
      flex-wrap: wrap;
      gap: 10px;
    }
    .card {
      width: 150px;
      min-height: 100px;
      cursor: pointer;
      border: 1px solid rgba(128, 128, 128, 0.5);
      border-radius: 4px;
      padding: 6px;
      box-sizing: border-box;
      display: flex;
      flex-direction: column;
      justify-content: center;
    }
    .card img {
      width: 100%;
    }
  `,
})
export class SeasonContainerComponent {
  readonly seasons = input.required<Record<string, readonly SeriesEpisode[]> | null | undefined>();
  readonly seriesId = input.required<unknown>();
  readonly episodeClicked = output<SeriesEpisode>();

  readonly selectedSeason = signal<string | undefined>(undefined);
  readonly seasonKeys = computed(() => orderSeasonKeys(Object.keys(this.seasons() ?? {})));
  readonly episodes = computed(() => {
    const key = this.selectedSeason();
    return key === undefined ? [] : (this.seasons()?.[key] ?? []);
  });

  selectSeason(key: string): void {
    this.selectedSeason.set(key);
  }

  selectEpisode(episode: SeriesEpisode): void {
    this.episodeClicked.emit(episode);
  }

  picture(episode: SeriesEpisode): string | undefined {
    const image = episode.info?.movie_image;
    return isSet(image) ? String(image) : undefined;
  }
}
