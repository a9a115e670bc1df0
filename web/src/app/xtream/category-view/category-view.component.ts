// One card per category of the chosen content type, filtered by the portal search phrase.
import { ChangeDetectionStrategy, Component, computed, inject, input, output } from '@angular/core';
import { MatCardModule } from '@angular/material/card';

import { FilterPipe } from '../../shared/pipes/filter.pipe';
import { firstSet } from '../browser-xtream';
import { ListStatesComponent } from '../list-states/list-states.component';
import { PortalStore } from '../../shared/portal.store';

export interface CategoryRecord {
  category_id?: number | string;
  category_name?: string | null;
  name?: string | null;
  [field: string]: unknown;
}

const filterBy = new FilterPipe();

@Component({
  selector: 'app-browser-category-view',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatCardModule, ListStatesComponent],
  template: `
    <app-browser-list-states [total]="items()?.length ?? 0" [shown]="filtered().length">
      <div class="cards">
        @for (item of filtered(); track $index) {
          <mat-card appearance="outlined" class="category" (click)="categoryClicked.emit(item)">
            <mat-card-content>{{ label(item) }}</mat-card-content>
          </mat-card>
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
    .cards {
      display: flex;
      flex-wrap: wrap;
      justify-content: center;
      gap: 10px;
    }
    .category {
      width: 200px;
      cursor: pointer;
      overflow-wrap: anywhere;
    }
    @media (max-width: 800px) {
      .category {
        width: 100%;
      }
    }
  `,
})
export class CategoryViewComponent {
  private readonly portalStore = inject(PortalStore);

  readonly items = input.required<readonly CategoryRecord[] | null | undefined>();
  readonly categoryClicked = output<CategoryRecord>();

  readonly filtered = computed(() => filterBy.transform(this.items() ?? [], this.portalStore.searchPhrase(), 'category_name') ?? []);

  label(item: CategoryRecord): string {
    return String(firstSet(item.category_name, item.name) ?? 'No category name');
  }
}
