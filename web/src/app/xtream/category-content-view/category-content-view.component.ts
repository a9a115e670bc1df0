// Poster grid of one category's films or series, or of the favourites: filtered and sorted by the portal store.
import { afterRenderEffect, ChangeDetectionStrategy, Component, computed, DestroyRef, ElementRef, inject, input, output } from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { TranslateService } from '@ngx-translate/core';

import { DEFAULT_POSTER } from '../../shared/components/grid-list/grid-list.component';
import { FilterPipe } from '../../shared/pipes/filter.pipe';
import { SortPipe } from '../../shared/pipes/sort.pipe';
import { firstSet } from '../browser-xtream';
import { ListStatesComponent } from '../list-states/list-states.component';
import { PortalStore } from '../../shared/portal.store';
import { PosterLoads, PosterLoadService } from '../../shared/services/poster-load.service';

export interface ContentItem {
  name?: string | null;
  stream_icon?: string | null;
  cover?: string | null;
  logo?: string | null;
  rating?: unknown;
  rating_imdb?: unknown;
  [field: string]: unknown;
}

/** What one card shows, worked out once per list, phrase and sort rather than at every redraw. */
export interface ContentCard {
  item: ContentItem;
  poster: string | undefined;
  rating: string | undefined;
  title: string;
}

const filterBy = new FilterPipe();
const sortBy = new SortPipe();

@Component({
  selector: 'app-browser-category-content-view',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [ListStatesComponent],
  // Every item is a card at once, so a card is kept to a few plain elements: no per-card listener
  // (one click and one capturing error listener serve the grid) and no per-card component. A poster's
  // address waits in data-poster: the grid starts its load, or holds it back while a title plays.
  template: `
    <app-browser-list-states [total]="items()?.length ?? 0" [shown]="cards().length">
      <div class="grid" (click)="cardClicked($event)">
        @for (card of cards(); track card.item) {
          <div class="card">
            @if (card.poster) {
              <img class="poster" alt="" loading="eager" fetchpriority="high" [attr.data-poster]="card.poster" />
            } @else {
              <div class="no-cover">No cover</div>
            }
            @if (card.rating) {
              <span class="rating" [title]="ratingTooltip()"><span class="material-icons">star</span>{{ card.rating }}</span>
            }
            <div class="title">{{ card.title }}</div>
          </div>
        }
      </div>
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
    /*
     * Cards off screen are neither laid out inside nor painted. Every card has one height (a 2:3 poster
     * box and two title lines), given here too, so cards coming into view or posters arriving move nothing.
     */
    .card {
      content-visibility: auto;
      contain-intrinsic-size: 170px 295px;
      position: relative;
      width: 170px;
      cursor: pointer;
      box-shadow: none;
      transition: all 0.9s cubic-bezier(0.25, 0.8, 0.25, 1);
    }
    .card:hover {
      box-shadow: 0 14px 28px rgba(0, 0, 0, 0.25), 0 10px 10px rgba(0, 0, 0, 0.22);
    }
    /* The box is reserved before the picture arrives; the default poster has the same 2:3 shape. */
    .poster,
    .no-cover {
      display: block;
      width: 100%;
      aspect-ratio: 2 / 3;
    }
    .poster {
      object-fit: contain;
    }
    /* A poster held back, or not yet asked for, keeps its empty box, as one still coming does (no broken-image mark). */
    .poster:not([src]) {
      visibility: hidden;
    }
    .no-cover {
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
      height: 40px;
      line-height: 20px;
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
  private readonly host: HTMLElement = inject(ElementRef).nativeElement;

  readonly items = input.required<readonly ContentItem[] | null | undefined>();
  /** One translation for all badges: a grid may hold thousands of cards. */
  readonly ratingTooltip = toSignal(inject(TranslateService).stream('XTREAM.IMDB_RATING'), { initialValue: '' });
  readonly itemClicked = output<ContentItem>();

  private readonly filtered = computed(() => filterBy.transform(this.items() ?? [], this.portalStore.searchPhrase(), 'name') ?? []);
  /** Sorting works in place, so it gets a copy: the container's list keeps the server's order. */
  private readonly shown = computed(() => sortBy.transform([...this.filtered()], this.portalStore.sortType()) ?? []);
  readonly cards = computed(() => this.shown().map(toCard));

  constructor() {
    // Load errors do not bubble: one capturing listener serves every poster, and needs no redraw.
    const onError = (event: Event) => {
      if (event.target instanceof HTMLImageElement && event.target.classList.contains('poster')) useDefaultPoster(event.target);
    };
    this.host.addEventListener('error', onError, true);
    // Every poster is asked for at once, except while a title plays: then those still coming are
    // dropped and asked again after. Those of a grid that goes are dropped too, since its images
    // would go on loading out of the page.
    const gate = inject(PosterLoadService);
    const posters = new PosterLoads();
    afterRenderEffect(() => {
      this.cards();
      posters.update(this.host.querySelectorAll<HTMLImageElement>('img.poster'), gate.open());
    });
    inject(DestroyRef).onDestroy(() => {
      this.host.removeEventListener('error', onError, true);
      posters.stop();
    });
  }

  cardClicked(event: Event): void {
    const card = (event.target as Element).closest('.card');
    if (!card?.parentElement) return;
    const index = Array.prototype.indexOf.call(card.parentElement.children, card);
    const clicked = this.cards()[index];
    if (clicked) this.itemClicked.emit(clicked.item);
  }
}

function toCard(item: ContentItem): ContentCard {
  const poster = firstSet(item.stream_icon, item.cover, item.logo);
  const rating = firstSet(item.rating, item.rating_imdb);
  return {
    item,
    poster: poster === undefined ? undefined : String(poster),
    rating: rating === undefined ? undefined : String(rating),
    title: item.name || 'No name',
  };
}

/** The default poster in place of one that failed, once: should it fail too, it stays. */
function useDefaultPoster(image: HTMLImageElement): void {
  if (!image.src.endsWith(DEFAULT_POSTER.replace(/^\.\//, ''))) image.src = DEFAULT_POSTER;
}
