// Search field with filter checkboxes; publishes the term 500 ms after each edit.
import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  effect,
  inject,
  input,
  model,
  output,
  viewChild,
} from '@angular/core';
import { MatCheckboxChange, MatCheckboxModule } from '@angular/material/checkbox';
import { MatFormFieldModule } from '@angular/material/form-field';
import { MatIconModule } from '@angular/material/icon';
import { MatInputModule } from '@angular/material/input';
import { TranslatePipe } from '@ngx-translate/core';

export interface SearchFilterOption {
  key: string;
  translationKey?: string;
  label?: string;
}

export const SEARCH_TERM_DELAY_MS = 500;
/** Longer than any title: a longer term finds nothing and only makes the search slow. */
export const MAX_SEARCH_TERM_LENGTH = 100;

@Component({
  selector: 'app-search-form',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatFormFieldModule, MatInputModule, MatIconModule, MatCheckboxModule, TranslatePipe],
  template: `
    <mat-form-field appearance="outline" class="search-field">
      <mat-label>{{ placeholder() }}</mat-label>
      <input #searchInput matInput spellcheck="false" [attr.maxlength]="maxLength" (input)="onInput()" />
      <mat-icon matSuffix>search</mat-icon>
    </mat-form-field>
    @if (filterConfig().length) {
      <div class="filters">
        @for (option of filterConfig(); track option.key) {
          <mat-checkbox [checked]="!!filters()[option.key]" (change)="onFilterChange(option.key, $event)">
            {{ option.translationKey ? (option.translationKey | translate) : option.label }}
          </mat-checkbox>
        }
      </div>
    }
  `,
  styles: `
    :host { display: flex; flex-direction: column; gap: 16px; }
    .search-field { width: 100%; }
    .filters { display: flex; flex-wrap: wrap; gap: 8px; }
  `,
})
export class SearchFormComponent {
  private readonly input = viewChild.required<ElementRef<HTMLInputElement>>('searchInput');
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();
  // The last term the field itself published: the field already holds it, and keys typed since.
  private published: string | null = null;

  /** Floating label of the field, shown as given. */
  readonly placeholder = input('Search');
  /** The host's own record; checkboxes write into it. */
  readonly filters = input<Record<string, boolean>>({});
  readonly filterConfig = input<SearchFilterOption[]>([]);
  /** Whether ticking one filter unticks the others. */
  readonly singleSelection = input(false);
  readonly searchTerm = model('');
  protected readonly maxLength = MAX_SEARCH_TERM_LENGTH;

  readonly filtersChange = output<Record<string, boolean>>();
  readonly search = output<void>();

  constructor() {
    // Only a term the host writes goes into the field. Writing back the field's own published term
    // lost the keys typed between the publish and the next render (typed "Film", searched "Fim").
    effect(() => {
      const term = this.searchTerm();
      const field = this.input().nativeElement;
      if (term !== this.published && field.value !== term) field.value = term;
    });
    // Pending timers publish nothing once the form is gone.
    inject(DestroyRef).onDestroy(() => {
      this.timers.forEach((timer) => clearTimeout(timer));
      this.timers.clear();
    });
  }

  /** Every edit starts its own timer; none is restarted, so bursts publish 500 ms after their first key. */
  onInput(): void {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      // The field's limit holds typing and pasting; a value set by script is cut here.
      const text = this.input().nativeElement.value.slice(0, MAX_SEARCH_TERM_LENGTH);
      if (text === this.searchTerm()) return;
      this.published = text;
      this.searchTerm.set(text);
    }, SEARCH_TERM_DELAY_MS);
    this.timers.add(timer);
  }

  onFilterChange(key: string, change: MatCheckboxChange): void {
    const filters = this.filters();
    filters[key] = change.checked;
    if (this.singleSelection()) {
      for (const other of Object.keys(filters)) if (other !== key) filters[other] = false;
    }
    this.filtersChange.emit(filters);
    this.search.emit();
  }

  focusSearchInput(): void {
    this.input().nativeElement.focus();
  }
}
