// Film and series screen of a library: category sidebar with the recently added category, header, outlet.
import { ChangeDetectionStrategy, Component, computed, inject } from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MatIconModule } from '@angular/material/icon';
import { ActivatedRoute, Router, RouterOutlet } from '@angular/router';
import { TranslatePipe } from '@ngx-translate/core';

import { CategoryEntry, CategoryViewComponent } from '../../shared/components/category-view/category-view.component';
import { MpvPlayerBarComponent } from '../../shared/components/mpv-player-bar/mpv-player-bar.component';
import { RECENTLY_ADDED_CATEGORY_ID } from '../../library/library-rules';
import { RecentlyAddedCategory, XtreamStore } from '../../library/xtream.store';

/** The recently added pseudo category of the film or series screen. */
export function recentlyAddedCategory(type: 'vod' | 'series'): RecentlyAddedCategory {
  const name = type === 'vod' ? 'HOME.TABS.RECENTLY_ADDED_MOVIES' : 'HOME.TABS.RECENTLY_ADDED_SERIES';
  return { id: RECENTLY_ADDED_CATEGORY_ID, category_name: name, name };
}

@Component({
  selector: 'app-xtream-main-container',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatButtonModule, MatIconModule, RouterOutlet, TranslatePipe, CategoryViewComponent, MpvPlayerBarComponent],
  template: `
    <aside class="sidebar">
      <div class="sidebar-header">
        <button mat-icon-button disabled><mat-icon>list</mat-icon></button>
        <span class="sidebar-title">{{ 'PORTALS.ALL_CATEGORIES' | translate }}</span>
      </div>
      <app-category-view class="categories" [items]="categories()" [selectedCategoryId]="store.selectedCategoryId()" (categoryClicked)="categoryClicked($event)" />
    </aside>
    <section class="content">
      <header class="content-header">
        @if (store.selectedItem()) {
          <button mat-icon-button class="back-button" (click)="backToCategory()"><mat-icon>chevron_left</mat-icon></button>
        } @else {
          <button mat-icon-button disabled><mat-icon>category</mat-icon></button>
        }
        <h2 class="content-title">
          @let header = label();
          @if ('key' in header) {
            {{ header.key | translate }}
          } @else {
            {{ header.text }}
          }
        </h2>
      </header>
      <div class="outlet"><router-outlet /></div>
      <app-mpv-player-bar />
    </section>
  `,
  styles: `
    :host { display: flex; height: 100%; min-height: 0; }
    .sidebar { width: 360px; min-width: 360px; max-width: 360px; display: flex; flex-direction: column; border-right: 1px solid #333; }
    .sidebar-header, .content-header { display: flex; align-items: center; gap: 8px; padding: 8px; min-height: 48px; }
    .sidebar-title, .content-title { font-size: 16px; font-weight: 500; margin: 0; }
    .categories { flex: 1; min-height: 0; }
    .content { flex: 1; min-width: 0; display: flex; flex-direction: column; }
    .outlet { flex: 1; min-height: 0; overflow-y: auto; }
  `,
})
export class XtreamMainContainerComponent {
  readonly store = inject(XtreamStore);
  private readonly router = inject(Router);
  private readonly route = inject(ActivatedRoute);

  readonly categories = computed((): CategoryEntry[] => {
    const type = this.store.selectedContentType();
    const categories: CategoryEntry[] = this.store.getCategoriesBySelectedType();
    return type === 'vod' || type === 'series' ? [recentlyAddedCategory(type), ...categories] : categories;
  });

  /** The header's text: a key to translate, or the category's own name. */
  readonly label = computed((): { key: string } | { text: string } => {
    const category = this.store.getSelectedCategory();
    if (!category) return { key: 'PORTALS.SELECT_CATEGORY' };
    if (category.id === RECENTLY_ADDED_CATEGORY_ID) return { key: category.name };
    return { text: 'Conteúdo de ' + category.name };
  });

  categoryClicked(category: CategoryEntry): void {
    const id = Number(category.category_id ?? category.id);
    this.store.setSelectedCategory(id);
    void this.router.navigate([id], { relativeTo: this.route });
  }

  /** From a title's details back to the grid of its category. */
  backToCategory(): void {
    void this.router.navigate([this.store.selectedCategoryId()], { relativeTo: this.route });
  }
}
