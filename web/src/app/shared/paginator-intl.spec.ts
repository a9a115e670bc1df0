import { Component } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { MatPaginatorIntl, MatPaginatorModule } from '@angular/material/paginator';
import { TranslateService } from '@ngx-translate/core';

import { provideTestTranslations } from '../services/testing/translations';
import { TranslatedPaginatorIntl, rangeLabel } from './paginator-intl';

describe('rangeLabel', () => {
  it.each([
    [0, 25, 834, '1 – 25 of 834'],
    [33, 25, 834, '826 – 834 of 834'],
    [8, 100, 834, '801 – 834 of 834'],
    [0, 25, 0, '0 of 0'],
    [0, 0, 10, '0 of 10'],
  ])('page %i of size %i over %i reads %j', (page, size, length, text) => {
    expect(rangeLabel(page, size, length, 'of')).toBe(text);
  });
});

@Component({
  imports: [MatPaginatorModule],
  template: `<mat-paginator [length]="834" [pageSize]="25" [pageIndex]="33" [pageSizeOptions]="[25]" [showFirstLastButtons]="true" />`,
})
class Host {}

describe('TranslatedPaginatorIntl', () => {
  it('labels the paginator in the interface language and follows a change of it', async () => {
    TestBed.configureTestingModule({ providers: [provideTestTranslations('pt'), { provide: MatPaginatorIntl, useClass: TranslatedPaginatorIntl }] });
    const fixture = TestBed.createComponent(Host);
    await fixture.whenStable();
    const el: HTMLElement = fixture.nativeElement;
    const read = () => [
      el.querySelector('.mat-mdc-paginator-page-size-label')?.textContent?.trim(),
      el.querySelector('.mat-mdc-paginator-range-label')?.textContent?.trim(),
      el.querySelector('.mat-mdc-paginator-navigation-previous')?.getAttribute('aria-label'),
      el.querySelector('.mat-mdc-paginator-navigation-last')?.getAttribute('aria-label'),
    ];
    expect(read()).toEqual(['Itens por página', '826 – 834 de 834', 'Página anterior', 'Última página']);
    TestBed.inject(TranslateService).use('en');
    await fixture.whenStable();
    expect(read()).toEqual(['Items per page', '826 – 834 of 834', 'Previous page', 'Last page']);
  });
});
