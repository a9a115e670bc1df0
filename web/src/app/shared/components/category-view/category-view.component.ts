// The vertical category list of the library and portal screens: display text, title count, selection mark.
import { ChangeDetectionStrategy, Component, InjectionToken, Signal, computed, inject, input, output } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';

import { PlaylistErrorViewComponent } from '../playlist-error-view/playlist-error-view.component';

/** Any record with an id in `category_id` or `id` and a text in `category_name` or `name`. */
export interface CategoryEntry {
  id?: number | string | null;
  category_id?: number | string | null;
  category_name?: string | null;
  name?: string | null;
  parent_id?: number;
}

interface Counted {
  category_id?: unknown;
}

/** Where the badges' title counts come from: the library store of the surrounding shell. */
export interface CategoryCountSource {
  readonly selectedContentType: Signal<string | null>;
  readonly liveStreams: Signal<readonly Counted[]>;
  readonly vodStreams: Signal<readonly Counted[]>;
  readonly serialStreams: Signal<readonly Counted[]>;
}

/** Outside a library shell there is nothing to count, so no badges show. */
export const CATEGORY_COUNT_SOURCE = new InjectionToken<CategoryCountSource | null>('CATEGORY_COUNT_SOURCE', {
  providedIn: 'root',
  factory: () => null,
});

const textOf = (value: unknown) => (value === undefined || value === null ? '' : String(value));

/** The entry's key for counts and selection: `category_id`, else `id`, as text. */
export function categoryKey(entry: CategoryEntry): string {
  return textOf(entry.category_id ?? entry.id);
}

/** Keys of the recently added pseudo categories: the only display texts that are translated. */
export const PSEUDO_CATEGORY_KEYS: readonly string[] = ['HOME.TABS.RECENTLY_ADDED_MOVIES', 'HOME.TABS.RECENTLY_ADDED_SERIES'];

export function categoryLabel(entry: CategoryEntry): string {
  return entry.category_name || entry.name || 'No category name';
}

/** Titles per category id (as text) of the list the content type selects. */
export function countByCategory(source: CategoryCountSource): Map<string, number> {
  const type = source.selectedContentType();
  const list = type === 'live' ? source.liveStreams() : type === 'vod' ? source.vodStreams() : source.serialStreams();
  const counts = new Map<string, number>();
  for (const item of list) {
    const key = textOf(item.category_id);
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return counts;
}

@Component({
  selector: 'app-category-view',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, PlaylistErrorViewComponent],
  template: `
    @if (items().length === 0) {
      <app-playlist-error-view
        [title]="'PORTALS.ERROR_VIEW.EMPTY_CATEGORY.TITLE' | translate"
        [description]="'PORTALS.ERROR_VIEW.EMPTY_CATEGORY.DESCRIPTION' | translate"
        [showActionButtons]="false"
        viewType="EMPTY_CATEGORY"
      />
    } @else {
      <div class="category-list" role="list">
        @for (item of items(); track $index) {
          <div
            class="category-entry"
            role="listitem"
            [class.selected]="isSelected(item)"
            [attr.data-category-id]="key(item)"
            (click)="categoryClicked.emit(item)"
          >
            <span class="category-name">{{ isPseudo(item) ? (label(item) | translate) : label(item) }}</span>
            @if (countOf(item); as count) {
              <span class="count-badge">{{ count }}</span>
            }
          </div>
        }
      </div>
    }
  `,
  styles: `
    :host { display: block; height: 100%; overflow-y: auto; padding: 0 10px; box-sizing: border-box; }
    .category-entry { display: flex; align-items: center; gap: 8px; padding: 10px 12px; cursor: pointer; border-radius: 4px; }
    .category-entry:hover { background: rgba(255, 255, 255, 0.06); }
    .category-entry.selected { background: rgba(63, 81, 181, 0.1); border-left: 4px solid #3f51b5; margin-left: 4px; }
    .category-name { flex: 1; min-width: 0; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
    .count-badge {
      font-size: 11px; border-radius: 10px; padding: 1px 7px; min-width: 24px; text-align: center; box-sizing: border-box;
      /* Dark enough to read at 4.5:1 on the pill over the light sidebar. */
      color: rgba(0, 0, 0, 0.87); background: rgba(0, 0, 0, 0.08);
    }
    /* Light grey on a faint white pill only reads on the dark palette. */
    :host-context(.dark-theme) .count-badge,
    :host-context(.dark-surface) .count-badge { color: rgba(255, 255, 255, 0.6); background: rgba(255, 255, 255, 0.12); }
    @media (max-width: 800px) { .category-entry { width: 100%; margin: 4px; box-sizing: border-box; } }
  `,
})
export class CategoryViewComponent {
  readonly items = input<CategoryEntry[]>([]);
  readonly selectedCategoryId = input<string | number | null | undefined>(null);
  readonly categoryClicked = output<CategoryEntry>();

  private readonly source = inject(CATEGORY_COUNT_SOURCE);
  // Built once per change of the type or a list, not per entry.
  private readonly counts = computed(() => (this.source ? countByCategory(this.source) : new Map<string, number>()));

  readonly key = categoryKey;
  readonly label = categoryLabel;

  /** Provider names show as sent, even one that reads like a translation key. */
  isPseudo(item: CategoryEntry): boolean {
    return PSEUDO_CATEGORY_KEYS.includes(categoryLabel(item));
  }

  countOf(item: CategoryEntry): number {
    return this.counts().get(categoryKey(item)) ?? 0;
  }

  isSelected(item: CategoryEntry): boolean {
    const selected = this.selectedCategoryId();
    return selected !== null && selected !== undefined && textOf(selected) === categoryKey(item);
  }
}
