// Search page of a portal: up to 100 films or series matching a term, and one title's details in place.
import { ChangeDetectionStrategy, Component, computed, effect, inject, signal, untracked } from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { MatButtonModule } from '@angular/material/button';
import { MatIconModule } from '@angular/material/icon';
import { MatProgressSpinnerModule } from '@angular/material/progress-spinner';
import { ActivatedRoute } from '@angular/router';
import { Store } from '@ngrx/store';
import { TranslatePipe } from '@ngx-translate/core';

import { StalkerApi } from '../../services/stalker-api';
import { SearchFilterOption, SearchFormComponent } from '../../shared/components/search-form/search-form.component';
import { SearchResultItemComponent } from '../../shared/components/search-result-item/search-result-item.component';
import { selectPlaylistById } from '../../state';
import { PlaylistErrorViewComponent } from '../../shared/components/playlist-error-view/playlist-error-view.component';
import { VodDetailsComponent } from '../../portals/vod-details/vod-details.component';
import { StalkerSeriesViewComponent } from '../stalker-series-view/stalker-series-view.component';
import { StalkerAnswer, StalkerId, StalkerItem, StalkerPageAnswer, searchParams } from '../stalker-requests';
import { StalkerStore } from '../stalker.store';

export type SearchType = 'vod' | 'series';

/** Terms shorter than this, counted as typed, ask nothing. */
export const MIN_SEARCH_LENGTH = 3;

export const SEARCH_FILTERS: SearchFilterOption[] = [
  { key: 'vod', label: 'Movies', translationKey: 'PORTALS.SIDEBAR.MOVIES' },
  { key: 'series', label: 'Series', translationKey: 'PORTALS.SIDEBAR.SERIES' },
];

interface Results {
  status: 'done' | 'loading' | 'failed';
  items: StalkerItem[];
}

/** An opened result: the portal's item with its own fields copied under `info`, the poster as `movie_image`. */
export function openedResult(item: StalkerItem): StalkerItem {
  return { ...item, info: { ...item, movie_image: item.screenshot_uri } };
}

@Component({
  selector: 'app-stalker-search',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    MatButtonModule,
    MatIconModule,
    MatProgressSpinnerModule,
    TranslatePipe,
    SearchFormComponent,
    SearchResultItemComponent,
    PlaylistErrorViewComponent,
    VodDetailsComponent,
    StalkerSeriesViewComponent,
  ],
  templateUrl: './stalker-search.component.html',
  styleUrl: './stalker-search.component.css',
})
export class StalkerSearchComponent {
  private readonly api = inject(StalkerApi);
  private readonly store = inject(StalkerStore);
  private readonly playlistId = inject(ActivatedRoute).parent?.snapshot.paramMap.get('id') ?? '';

  /** The checkboxes' record; the form writes the user's choice into it, so it survives the details. */
  readonly filters: Record<string, boolean> = { vod: true, series: false };
  readonly filterConfig = SEARCH_FILTERS;
  readonly searchTerm = signal('');
  readonly selectedFilterType = signal<SearchType>('vod');
  readonly currentPlaylist = toSignal(inject(Store).select(selectPlaylistById(this.playlistId)));
  readonly itemDetails = signal<StalkerItem | null>(null);
  readonly results = signal<Results>({ status: 'done', items: [] });
  /** Whether the empty-result view shows: no cards and nothing running, a failed search included. */
  readonly showEmpty = computed(() => this.results().status !== 'loading' && this.results().items.length === 0);

  constructor() {
    let searches = 0;
    effect(() => {
      const term = this.searchTerm();
      const type = this.selectedFilterType();
      const playlist = this.currentPlaylist();
      const search = ++searches;
      untracked(() => {
        if (term.length < MIN_SEARCH_LENGTH || !playlist?.portalUrl) return this.results.set({ status: 'done', items: [] });
        this.results.set({ status: 'loading', items: [] });
        this.api
          .request<StalkerAnswer<StalkerPageAnswer> | undefined>(playlist.portalUrl, searchParams(type, term), playlist.macAddress ?? '')
          .then(
            (answer) => {
              if (search !== searches) return;
              if (!answer) return this.results.set({ status: 'failed', items: [] });
              const data = answer.js?.data;
              this.results.set({ status: 'done', items: Array.isArray(data) ? data : [] });
            },
            () => {
              if (search === searches) this.results.set({ status: 'failed', items: [] });
            },
          );
      });
    });
  }

  onFiltersChange(filters: Record<string, boolean>): void {
    const chosen = SEARCH_FILTERS.find((option) => filters[option.key]);
    if (chosen) this.selectedFilterType.set(chosen.key as SearchType);
  }

  selectItem(item: StalkerItem): void {
    const details = openedResult(item);
    this.itemDetails.set(details);
    this.store.setSelectedItem(details);
    this.store.setSelectedContentType(this.selectedFilterType());
  }

  backToResults(): void {
    this.itemDetails.set(null);
  }

  createLinkToPlayVodItv(cmd?: string, title?: string, thumbnail?: string): void {
    void this.store.createLinkToPlayVod(cmd, title, thumbnail);
  }

  addToFavorites(item: StalkerItem): void {
    console.debug('Add to favorites', item);
    void this.store.addToFavorites(item);
  }

  removeFromFavorites(favoriteId: StalkerId): void {
    console.debug('Remove from favorites', favoriteId);
    void this.store.removeFromFavorites(favoriteId);
  }
}
