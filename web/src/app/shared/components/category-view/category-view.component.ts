// Stand-in for the local library's category list.
import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';

export interface CategoryEntry {
  id: number;
  category_id: string;
  category_name: string;
  parent_id: number;
}

@Component({
  selector: 'app-category-view',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    @for (item of items(); track item.category_id) {
      <div class="category-entry" [class.selected]="item.category_id === selectedCategoryId()" (click)="categoryClicked.emit(item)">
        {{ item.category_name }}
      </div>
    }
  `,
  styles: `
    .category-entry { padding: 12px 16px; cursor: pointer; }
    .category-entry.selected { background: rgba(138, 43, 226, 0.2); }
  `,
})
export class CategoryViewComponent {
  readonly items = input<CategoryEntry[]>([]);
  readonly selectedCategoryId = input<string | number | undefined>();
  readonly categoryClicked = output<CategoryEntry>();
}
