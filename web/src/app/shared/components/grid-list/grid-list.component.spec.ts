import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { PageEvent } from '@angular/material/paginator';
import { By } from '@angular/platform-browser';
import { MatPaginator } from '@angular/material/paginator';
import { provideRouter } from '@angular/router';
import { provideMockStore } from '@ngrx/store/testing';

import { PlaylistErrorViewComponent } from '../playlist-error-view/playlist-error-view.component';
import { provideTestTranslations } from '../../../services/testing/translations';
import { GridItem, GridListComponent, ProgressRecord, formatTime } from './grid-list.component';

async function render(
  items: GridItem[] | undefined,
  extra: { loading?: boolean; progress?: Map<unknown, ProgressRecord>; pages?: number; limit?: number } = {},
) {
  TestBed.configureTestingModule({ providers: [provideTestTranslations('pt'), provideRouter([]), provideMockStore()] });
  const fixture = TestBed.createComponent(HostComponent);
  const host = fixture.componentInstance;
  host.items.set(items);
  host.loading.set(extra.loading ?? false);
  if (extra.progress) host.progress.set(extra.progress);
  if (extra.pages !== undefined) host.pages.set(extra.pages);
  if (extra.limit !== undefined) host.limit.set(extra.limit);
  await fixture.whenStable();
  const el: HTMLElement = fixture.nativeElement;
  const card = (i = 0) => el.querySelectorAll('.card')[i] as HTMLElement;
  const text = (node: Element | null | undefined) => node?.textContent?.replace(/\s+/g, ' ').trim();
  return { fixture, host, el, card, text };
}

describe('formatTime', () => {
  it.each([
    [0, '0:00'],
    [-5, '0:00'],
    [undefined, '0:00'],
    [Number.NaN, '0:00'],
    ['65', '0:00'],
    [59.9, '0:59'],
    [65, '1:05'],
    [5400, '90:00'],
    [7507, '125:07'],
  ])('formats %j as %s', (value, expected) => {
    expect(formatTime(value)).toBe(expected);
  });
});

describe('GridListComponent', () => {
  it.each([
    [{ poster_url: 'http://p/1.jpg', cover: 'http://c/1.jpg' }, 'http://p/1.jpg'],
    [{ cover: 'http://c/1.jpg' }, 'http://c/1.jpg'],
    [{ poster_url: '', cover: 'http://c/1.jpg' }, './assets/images/default-poster.png'],
    [{}, './assets/images/default-poster.png'],
  ])('takes the poster of %j from %s', async (item, src) => {
    const { card } = await render([item]);
    expect(card().querySelector('img')!.getAttribute('src')).toBe(src);
  });

  it('loads posters eagerly and falls back to the default poster on error', async () => {
    const { card } = await render([{ poster_url: 'http://p/broken.jpg' }]);
    const image = card().querySelector('img')!;
    expect(image.getAttribute('loading')).toBe('eager');
    expect(image.getAttribute('fetchpriority')).toBe('high');
    image.dispatchEvent(new Event('error'));
    expect(image.getAttribute('src')).toBe('./assets/images/default-poster.png');
  });

  it.each([
    [{ rating: '7.5' }, 'star7.5'],
    [{ rating_imdb: 6 }, 'star6'],
    [{ rating: '0' }, 'star0'],
    [{ rating: '', rating_imdb: '8' }, undefined],
    [{ rating: 0 }, undefined],
    [{}, undefined],
  ])('shows the rating badge of %j as %j', async (item, badge) => {
    const { card, text } = await render([item]);
    expect(text(card().querySelector('.rating'))).toBe(badge);
  });

  it.each([
    [{ title: 'Film' }, 'Film'],
    [{ name: 'Portal film' }, 'Portal film'],
    [{ title: '', name: 'Portal film' }, 'No name'],
    [{}, 'No name'],
  ])('titles %j as %s', async (item, title) => {
    const { card, text } = await render([item]);
    expect(text(card().querySelector('.title'))).toBe(title);
  });

  describe('watch progress', () => {
    const progress = new Map<unknown, ProgressRecord>([
      [42, { current_time: 90, duration: 5400 }],
      [43, { current_time: 0, duration: 5400 }],
      [44, { current_time: 90, duration: 0 }],
      [45, { current_time: 6000, duration: 5400 }],
      ['', { current_time: 10, duration: 20 }],
    ]);

    it.each([
      [{ xtream_id: 42 }, '1.6666666666666667%', '1:30 / 90:00'],
      [{ xtream_id: 45 }, '111.11111111111111%', '100:00 / 90:00'],
      [{ xtream_id: 43 }, null, null],
      [{ xtream_id: 44 }, null, null],
      [{ xtream_id: '42' }, null, null],
      [{ xtream_id: 0 }, null, null],
      [{}, null, null],
    ])('for %j fills %s and reads %s', async (item, width, label) => {
      const { card, text } = await render([item], { progress });
      const block = card().querySelector('.progress');
      if (width === null) {
        expect(block).toBeNull();
        return;
      }
      expect((block!.querySelector('.fill') as HTMLElement).style.width).toBe(width);
      expect(text(block!.querySelector('.progress-text'))).toBe(label);
    });
  });

  it('emits the clicked item', async () => {
    const items = [{ title: 'A' }, { title: 'B' }];
    const { card, host } = await render(items);
    card(1).click();
    expect(host.clicked).toEqual([items[1]]);
  });

  it.each([[[]], [undefined]])('shows the empty-category view and no paginator for %j', async (items) => {
    const { el, fixture } = await render(items);
    const view = fixture.debugElement.query(By.directive(PlaylistErrorViewComponent)).componentInstance as PlaylistErrorViewComponent;
    expect([view.title(), view.description(), view.showActionButtons(), view.viewType()]).toEqual([
      'Categoria vazia',
      'Esta categoria não tem conteúdo, por favor selecione outra categoria ou altere o tipo de conteúdo',
      false,
      'EMPTY_CATEGORY',
    ]);
    expect(el.querySelector('mat-paginator')).toBeNull();
  });

  it('shows the spinner in place of the cards while loading, keeping the paginator', async () => {
    const { el } = await render([{ title: 'A' }], { loading: true });
    expect(el.querySelector('mat-spinner')).not.toBeNull();
    expect(el.querySelector('.card')).toBeNull();
    expect(el.querySelector('app-playlist-error-view')).toBeNull();
    expect(el.querySelector('mat-paginator')).not.toBeNull();
  });

  it('reports pages times page size as the length and passes page events on', async () => {
    const { fixture, host } = await render([{ title: 'A' }], { pages: 3, limit: 25 });
    const paginator = fixture.debugElement.query(By.directive(MatPaginator)).componentInstance as MatPaginator;
    expect([paginator.length, paginator.pageSize, paginator.pageIndex, paginator.pageSizeOptions]).toEqual([
      75, 25, 0, [5, 10, 25, 50, 100],
    ]);
    paginator.nextPage();
    expect(host.pages$).toEqual([{ pageIndex: 1, previousPageIndex: 0, pageSize: 25, length: 75 }]);
  });
});

@Component({
  imports: [GridListComponent],
  template: `
    <app-grid-list
      [items]="items()"
      [isLoading]="loading()"
      [itemProgress]="progress()"
      [pageIndex]="0"
      [totalPages]="pages()"
      [limit]="limit()"
      [pageSizeOptions]="[5, 10, 25, 50, 100]"
      (itemClicked)="clicked.push($event)"
      (pageChange)="pages$.push($event)"
    />
  `,
})
class HostComponent {
  readonly items = signal<GridItem[] | undefined>(undefined);
  readonly loading = signal(false);
  readonly progress = signal(new Map<unknown, ProgressRecord>());
  readonly pages = signal(1);
  readonly limit = signal(25);
  readonly clicked: unknown[] = [];
  readonly pages$: PageEvent[] = [];
}
