// The paginator's labels in the interface language, from the translation files.
import { Injectable, inject } from '@angular/core';
import { MatPaginatorIntl } from '@angular/material/paginator';
import { TranslateService } from '@ngx-translate/core';

const KEYS = {
  itemsPerPageLabel: 'PORTALS.PAGINATOR.ITEMS_PER_PAGE',
  nextPageLabel: 'PORTALS.PAGINATOR.NEXT_PAGE',
  previousPageLabel: 'PORTALS.PAGINATOR.PREVIOUS_PAGE',
  firstPageLabel: 'PORTALS.PAGINATOR.FIRST_PAGE',
  lastPageLabel: 'PORTALS.PAGINATOR.LAST_PAGE',
} as const;
const OF = 'PORTALS.PAGINATOR.OF';

/** "1 – 25 of 834": the first and last item of the page, never past the total. */
export function rangeLabel(page: number, pageSize: number, length: number, of: string): string {
  if (length <= 0 || pageSize <= 0) return `0 ${of} ${Math.max(length, 0)}`;
  const start = page * pageSize;
  const end = start < length ? Math.min(start + pageSize, length) : start + pageSize;
  return `${start + 1} – ${end} ${of} ${length}`;
}

@Injectable()
export class TranslatedPaginatorIntl extends MatPaginatorIntl {
  private of = 'of';

  constructor() {
    super();
    // The stream answers again at each change of language, once its file has loaded.
    inject(TranslateService)
      .stream([...Object.values(KEYS), OF])
      .subscribe((texts: Record<string, string>) => {
        for (const [field, key] of Object.entries(KEYS) as [keyof typeof KEYS, string][]) this[field] = texts[key];
        this.of = texts[OF];
        this.changes.next();
      });
  }

  override getRangeLabel = (page: number, pageSize: number, length: number): string => rangeLabel(page, pageSize, length, this.of);
}
