// Details of the selected portal serial: cover, facts, the favourite toggle and one button per episode.
import { ChangeDetectionStrategy, Component, computed, inject } from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MatDividerModule } from '@angular/material/divider';
import { TranslatePipe } from '@ngx-translate/core';

import { DEFAULT_POSTER } from '../../shared/components/favorites-layout/favorites-layout.component';
import { FavoritesButtonComponent } from '../favorites-button/favorites-button.component';
import type { StalkerId, StalkerItem } from '../stalker-requests';
import { StalkerStore } from '../stalker.store';

/** The facts rows, in order: label key and the `info` field shown under it. */
export const SERIAL_FACTS = [
  ['XTREAM.DIRECTOR', 'director'],
  ['XTREAM.ACTORS', 'actors'],
  ['XTREAM.YEAR', 'releasedate'],
  ['XTREAM.GENRE', 'genre'],
  ['XTREAM.IMDB_RATING', 'rating_imdb'],
  ['XTREAM.KINOPOISK_RATING', 'rating_kinopoisk'],
] as const;

@Component({
  selector: 'app-stalker-series-view',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatButtonModule, MatDividerModule, TranslatePipe, FavoritesButtonComponent],
  templateUrl: './stalker-series-view.component.html',
  styleUrl: './stalker-series-view.component.css',
})
export class StalkerSeriesViewComponent {
  protected readonly store = inject(StalkerStore);
  protected readonly facts = SERIAL_FACTS;
  readonly serial = computed(() => this.store.selectedItem());
  readonly seasons = computed(() => this.store.getSerialSeasonsResource() ?? []);

  playEpisodeClicked(episode: number | string, cmd: string | undefined): void {
    const info = this.serial()?.info;
    void this.store.createLinkToPlayVod(cmd, info?.name, info?.movie_image, episode);
  }

  addToFavorites(item: StalkerItem): void {
    void this.store.addToFavorites({ ...item, title: item.info?.name, cover: item.info?.movie_image, series_id: item.id });
  }

  removeFromFavorites(serialId: StalkerId): void {
    void this.store.removeFromFavorites(serialId);
  }

  onCoverError(event: Event): void {
    const image = event.target as HTMLImageElement;
    if (!image.src.endsWith(DEFAULT_POSTER.slice(1))) image.src = DEFAULT_POSTER;
  }
}
