import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { provideMockStore } from '@ngrx/store/testing';

import { provideTestTranslations } from '../../../services/testing/translations';
import { CATEGORY_COUNT_SOURCE, CategoryEntry, CategoryViewComponent } from './category-view.component';

@Component({
  imports: [CategoryViewComponent],
  template: `<app-category-view [items]="items()" [selectedCategoryId]="selected()" (categoryClicked)="clicked.push($event)" />`,
})
class HostComponent {
  readonly items = signal<CategoryEntry[]>([]);
  readonly selected = signal<string | number | null>(null);
  readonly clicked: CategoryEntry[] = [];
}

const films = (...categories: unknown[]) => categories.map((category_id) => ({ category_id }));

describe('CategoryViewComponent', () => {
  const source = {
    selectedContentType: signal<string | null>('vod'),
    liveStreams: signal(films(3)),
    vodStreams: signal(films(1, 1, 1, 2)),
    serialStreams: signal(films('7', 7)),
  };

  async function render(items: CategoryEntry[], { lang = 'pt' as 'pt' | 'en', counts = true } = {}) {
    TestBed.configureTestingModule({
      providers: [provideTestTranslations(lang), provideMockStore(), ...(counts ? [{ provide: CATEGORY_COUNT_SOURCE, useValue: source }] : [])],
    });
    const fixture = TestBed.createComponent(HostComponent);
    fixture.componentInstance.items.set(items);
    await fixture.whenStable();
    const el: HTMLElement = fixture.nativeElement;
    const rows = () =>
      [...el.querySelectorAll('.category-entry')].map((row) => ({
        name: row.querySelector('.category-name')?.textContent?.trim(),
        badge: row.querySelector('.count-badge')?.textContent?.trim() ?? null,
        selected: row.classList.contains('selected'),
      }));
    return { fixture, el, rows, host: fixture.componentInstance };
  }

  beforeEach(() => source.selectedContentType.set('vod'));

  it('names entries by category_name, then name, translating only the pseudo categories', async () => {
    const { rows } = await render(
      [
        { id: -1, category_name: 'HOME.TABS.RECENTLY_ADDED_MOVIES', name: 'HOME.TABS.RECENTLY_ADDED_MOVIES' },
        { id: 1, name: 'Drama' },
        { category_id: 'x', category_name: 'CLOSE' },
        { id: 2 },
      ],
      { lang: 'en' },
    );
    expect(rows().map((row) => row.name)).toEqual(['Recently added movies', 'Drama', 'CLOSE', 'No category name']);
  });

  it('counts the titles of the selected kind per category and recounts on a switch', async () => {
    const { rows, fixture } = await render([{ id: -1, name: 'HOME.TABS.RECENTLY_ADDED_MOVIES' }, { id: 1, name: 'A' }, { id: 2, name: 'B' }, { category_id: '7', name: 'C' }]);
    expect(rows().map((row) => row.badge)).toEqual([null, '3', '1', null]);
    source.selectedContentType.set('series');
    await fixture.whenStable();
    expect(rows().map((row) => row.badge)).toEqual([null, null, null, '2']);
    source.selectedContentType.set(null);
    await fixture.whenStable();
    expect(rows().map((row) => row.badge)).toEqual([null, null, null, '2']);
  });

  it('shows no badge where nothing counts (portal screens, favourites tabs)', async () => {
    const { rows } = await render([{ id: 1, name: 'A' }], { counts: false });
    expect(rows()).toEqual([{ name: 'A', badge: null, selected: false }]);
  });

  it.each([
    [7, [{ category_id: '7' }, { category_id: '5', id: 7 }], [true, false]],
    ['12', [{ id: 12 }], [true]],
    [-1, [{ id: -1 }, { id: 1 }], [true, false]],
    [null, [{ id: 0 }], [false]],
  ])('marks selection %j by text form', async (selected, items, marks) => {
    const { rows, fixture, host } = await render(items as CategoryEntry[]);
    host.selected.set(selected as never);
    await fixture.whenStable();
    expect(rows().map((row) => row.selected)).toEqual(marks);
  });

  it('hands a click back unchanged and shows the empty-category view for no entries', async () => {
    const entry = { id: 4, name: 'Kids', extra: 1 } as CategoryEntry;
    const { el, host, fixture } = await render([entry]);
    (el.querySelector('.category-entry') as HTMLElement).click();
    expect(host.clicked).toEqual([entry]);
    expect(host.clicked[0]).toBe(entry);
    host.items.set([]);
    await fixture.whenStable();
    const view = el.querySelector('app-playlist-error-view');
    expect(view?.textContent).toContain('Categoria vazia');
  });
});
