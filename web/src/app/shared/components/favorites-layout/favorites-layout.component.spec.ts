import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';

import { CategoryEntry } from '../category-view/category-view.component';
import { inZone } from '../../../services/testing/time-zone';
import { provideTestTranslations } from '../../../services/testing/translations';
import { FavoriteItem, FavoritesLayoutComponent, formatAddedAt } from './favorites-layout.component';

const KINDS: CategoryEntry[] = [
  { id: 1, category_id: 'movie', category_name: 'Filmes (2)', parent_id: 0 },
  { id: 2, category_id: 'live', category_name: 'TV ao vivo (0)', parent_id: 0 },
];

async function render(inputs: Partial<Record<'favorites' | 'selected' | 'titleKey', unknown>>, lang: 'pt' | 'en' = 'pt') {
  TestBed.configureTestingModule({ providers: [provideTestTranslations(lang)] });
  const fixture = TestBed.createComponent(HostComponent);
  const host = fixture.componentInstance;
  if (inputs.favorites) host.favorites.set(inputs.favorites as FavoriteItem[]);
  if (inputs.selected) host.selected.set(inputs.selected as string);
  if (inputs.titleKey) host.titleKey.set(inputs.titleKey as string);
  await fixture.whenStable();
  const el: HTMLElement = fixture.nativeElement;
  const text = (node: Element | null | undefined) => node?.textContent?.replace(/\s+/g, ' ').trim();
  return { fixture, host, el, text, cards: () => [...el.querySelectorAll('.card')] };
}

describe('FavoritesLayoutComponent', () => {
  it.each([
    [{}, 'movie Favoritos (movie)'],
    [{ selected: 'series' }, 'movie Favoritos (series)'],
    [{ selected: 'itv', titleKey: 'PORTALS.SIDEBAR.RECENT' }, 'movie Recente (itv)'],
  ])('titles the content pane for %j as %s and shows the placeholder when empty', async (inputs, title) => {
    const { el, text } = await render(inputs);
    expect(text(el.querySelector('.content-title'))).toBe(title);
    expect(text(el.querySelector('.empty-text'))).toBe('Nenhum item na categoria selecionada');
    expect(text(el.querySelector('.empty-icon'))).toBe('favorite_border');
    expect(text(el.querySelector('.sidebar-title'))).toBe('Todas as categorias');
  });

  it('falls back to the Portuguese labels in English', async () => {
    const { el, text } = await render({ favorites: [{ title: 'A', added_at: '' }] }, 'en');
    expect(text(el.querySelector('.added'))).toBe('Adicionado em:');
    expect(text(el.querySelector('.sidebar-title'))).toBe('All categories');
  });

  it.each([
    [{ poster_url: 'http://p/1.jpg', cover: 'http://c/1.jpg', title: 'One' }, 'http://p/1.jpg', 'One'],
    [{ cover: 'http://c/2.jpg', title: '', details: { info: { name: 'Two' } } }, 'http://c/2.jpg', 'Two'],
    [{ poster_url: '', cover: '' }, 'assets/default-movie.png', ''],
  ])('shows the card of %j with picture %s and title %j', async (item, src, title) => {
    const { cards, text } = await render({ favorites: [item] });
    expect(cards()[0].querySelector('img')!.getAttribute('src')).toBe(src);
    expect(text(cards()[0].querySelector('.card-title'))).toBe(title);
  });

  it('replaces a picture that fails to load by the default poster', async () => {
    const { cards } = await render({ favorites: [{ poster_url: 'http://p/broken.jpg' }] });
    const image = cards()[0].querySelector('img')!;
    image.dispatchEvent(new Event('error'));
    expect(image.getAttribute('src')).toBe('./assets/images/default-poster.png');
  });

  it('emits the item on a card click, and only removal on the remove button', async () => {
    const items = [{ title: 'A' }, { title: 'B' }];
    const { host, cards } = await render({ favorites: items });
    (cards()[1] as HTMLElement).click();
    (cards()[0].querySelector('.remove-button') as HTMLElement).click();
    expect(host.opened).toEqual([items[1]]);
    expect(host.removed).toEqual([items[0]]);
  });

  it('emits the kind of a clicked sidebar entry, the selected one too', async () => {
    const { host, el } = await render({});
    const entries = el.querySelectorAll<HTMLElement>('.category-entry');
    entries[0].click();
    entries[1].click();
    expect(host.kinds).toEqual([{ category_id: 'movie' }, { category_id: 'live' }]);
  });
});

describe.each([
  ['UTC', '5 March, 2025, 14:07'],
  ['Asia/Riyadh', '5 March, 2025, 17:07'],
  ['America/Sao_Paulo', '5 March, 2025, 11:07'],
])('the added date in the zone %s', (zone, sqlShown) => {
  inZone(zone);

  it('reads a SQL timestamp as UTC and shows it in local time', () => {
    expect(formatAddedAt('2025-03-05 14:07:09')).toBe(sqlShown);
  });

  it('shows milliseconds since the epoch in local time with English month names', () => {
    expect(formatAddedAt(new Date(2025, 2, 5, 14, 7).getTime())).toBe('5 March, 2025, 14:07');
  });

  it.each([[undefined], [null], [''], ['not a date']])('leaves the date empty for %j', (value) => {
    expect(formatAddedAt(value)).toBe('');
  });
});

@Component({
  imports: [FavoritesLayoutComponent],
  template: `
    <app-favorites-layout
      [categories]="kindsList"
      [favorites]="favorites()"
      [selectedCategoryId]="selected()"
      [titleTranslationString]="titleKey()"
      (categoryClicked)="kinds.push($event)"
      (openItem)="opened.push($event)"
      (removeFromFavorites)="removed.push($event)"
    />
  `,
})
class HostComponent {
  readonly kindsList = KINDS;
  readonly favorites = signal<FavoriteItem[]>([]);
  readonly selected = signal('movie');
  readonly titleKey = signal('CHANNELS.FAVORITES');
  readonly kinds: unknown[] = [];
  readonly opened: unknown[] = [];
  readonly removed: unknown[] = [];
}
