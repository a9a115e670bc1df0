// Poster grid of one category's films or series, or of the favourites: filtered and sorted by the portal store.
import { ChangeDetectionStrategy, Component, computed, type ElementRef, inject, input, output, viewChild } from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { TranslateService } from '@ngx-translate/core';

import { DEFAULT_POSTER } from '../../shared/components/grid-list/grid-list.component';
import { drawnInSteps } from '../../shared/drawn-in-steps';
import { FilterPipe } from '../../shared/pipes/filter.pipe';
import { SortPipe } from '../../shared/pipes/sort.pipe';
import { firstSet } from '../browser-xtream';
import { ListStatesComponent } from '../list-states/list-states.component';
import { PortalStore } from '../../shared/portal.store';

export interface ContentItem {
  name?: string | null;
  stream_icon?: string | null;
  cover?: string | null;
  logo?: string | null;
  rating?: unknown;
  rating_imdb?: unknown;
  [field: string]: unknown;
}

/** Cards drawn when the list is shown, and added each time the end of the drawn cards comes near. */
export const CARDS_STEP = 60;

const filterBy = new FilterPipe();
const sortBy = new SortPipe();

@Component({
  selector: 'app-browser-category-content-view',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [ListStatesComponent],
  template: `
    <app-browser-list-states [total]="items()?.length ?? 0" [shown]="shown().length">
      <div class="grid">
        @for (item of drawn.rows(); track $index) {
          <div class="card" (click)="itemClicked.emit(item)">
            @if (poster(item); as poster) {
              <img class="poster" [src]="poster" alt="" loading="eager" fetchpriority="high" (error)="useDefaultPoster($event)" />
            } @else {
              <div class="no-cover">No cover</div>
            }
            @if (rating(item); as rating) {
              <span class="rating" [title]="ratingTooltip()"><span class="material-icons">star</span>{{ rating }}</span>
            }
            <div class="title">{{ item.name || 'No name' }}</div>
          </div>
        }
      </div>
      @if (drawn.more()) {
        <div class="more-cards" #more></div>
      }
    </app-browser-list-states>
  `,
  styles: `
    :host {
      display: block;
      overflow: auto;
      padding: 10px;
      box-sizing: border-box;
      height: 100%;
    }
    .grid {
      display: flex;
      flex-wrap: wrap;
      justify-content: center;
      gap: 30px;
    }
    .more-cards {
      height: 1px;
    }
    .card {
      position: relative;
      width: 170px;
      cursor: pointer;
      box-shadow: none;
      transition: all 0.9s cubic-bezier(0.25, 0.8, 0.25, 1);
    }
    .card:hover {
      box-shadow: 0 14px 28px rgba(0, 0, 0, 0.25), 0 10px 10px rgba(0, 0, 0, 0.22);
    }
    .poster {
      display: block;
      width: 100%;
    }
    .no-cover {
      width: 100%;
      min-height: 255px;
      max-height: 300px;
      background: #999;
      display: flex;
      align-items: center;
      justify-content: center;
    }
    .rating {
      position: absolute;
      top: 5px;
      right: 6px;
      display: flex;
      align-items: center;
      background: #3bb33b;
      color: #fff;
      font-size: 0.8em;
      border-radius: 3px;
      padding: 0 4px;
    }
    .rating .material-icons {
      font-size: 16px;
      width: 16px;
      height: 16px;
    }
    .title {
      text-align: center;
      word-break: break-all;
      display: -webkit-box;
      -webkit-line-clamp: 2;
      -webkit-box-orient: vertical;
      overflow: hidden;
    }
  `,
})
export class CategoryContentViewComponent {
  private readonly portalStore = inject(PortalStore);

  readonly items = input.required<readonly ContentItem[] | null | undefined>();
  /** One translation for all badges: a grid may hold thousands of cards. */
  readonly ratingTooltip = toSignal(inject(TranslateService).stream('XTREAM.IMDB_RATING'), { initialValue: '' });
  readonly itemClicked = output<ContentItem>();

  private readonly filtered = computed(() => filterBy.transform(this.items() ?? [], this.portalStore.searchPhrase(), 'name') ?? []);
  /** Sorting works in place, so it gets a copy: the container's list keeps the server's order. */
  readonly shown = computed(() => sortBy.transform([...this.filtered()], this.portalStore.sortType()) ?? []);
  private readonly moreMarker = viewChild<ElementRef<HTMLElement>>('more');
  /** A category of thousands draws a few screens of cards, the rest as the user scrolls; a new list starts over. */
  readonly drawn = drawnInSteps(this.shown, this.moreMarker, { step: CARDS_STEP, restart: this.shown });

  poster(item: ContentItem): string | undefined {
    const poster = firstSet(item.stream_icon, item.cover, item.logo);
    return poster === undefined ? undefined : String(poster);
  }

  rating(item: ContentItem): string | undefined {
    const value = firstSet(item.rating, item.rating_imdb);
    return value === undefined ? undefined : String(value);
  }

  useDefaultPoster(event: Event): void {
    const image = event.target as HTMLImageElement;
    if (!image.src.endsWith(DEFAULT_POSTER.replace(/^\.\//, ''))) image.src = DEFAULT_POSTER;
  }
}
