import type { Type } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { provideRouter } from '@angular/router';
import { provideMockStore } from '@ngrx/store/testing';

import { provideTestTranslations } from '../../services/testing/translations';
import { PLAYLIST_STATE_KEY, initialPlaylistState } from '../../state/playlists.state';
import { CategoryViewComponent } from '../category-view/category-view.component';
import { PortalStore } from '../../shared/portal.store';
import { PosterLoadService } from '../../shared/services/poster-load.service';
import { SeasonContainerComponent } from '../season-container/season-container.component';
import { ControlledObserver } from '../../services/testing/controlled-observer';
import { CategoryContentViewComponent } from './category-content-view.component';

const text = (el: Element | null) => (el?.textContent ?? '').replace(/\s+/g, ' ').trim();

function render<T>(component: Type<T>, inputs: Record<string, unknown>) {
  TestBed.configureTestingModule({ providers: [provideMockStore({ initialState: { [PLAYLIST_STATE_KEY]: initialPlaylistState } }), provideRouter([]), provideTestTranslations('pt')] });
  const fixture = TestBed.createComponent(component);
  for (const [name, value] of Object.entries(inputs)) fixture.componentRef.setInput(name, value);
  fixture.detectChanges();
  return fixture;
}

describe('browser category views', () => {
  it('labels categories by name with fallbacks and filters on category_name only', () => {
    const fixture = render(CategoryViewComponent, {
      items: [{ category_name: 'Xabyz' }, { category_name: 'Aqua B' }, { name: 'Only name' }, { category_name: '' }],
    });
    const el: HTMLElement = fixture.nativeElement;
    expect([...el.querySelectorAll('.category')].map(text)).toEqual(['Xabyz', 'Aqua B', 'Only name', 'No category name']);
    TestBed.inject(PortalStore).setSearchPhrase('AB');
    fixture.detectChanges();
    expect([...el.querySelectorAll('.category')].map(text)).toEqual(['Xabyz']);
    TestBed.inject(PortalStore).setSearchPhrase('zzz');
    fixture.detectChanges();
    expect(text(el.querySelector('app-playlist-error-view'))).toContain('No results');
    TestBed.inject(PortalStore).setSearchPhrase('');
  });

  it('shows the empty-category view for no list and for an empty one', () => {
    for (const items of [undefined, []]) {
      TestBed.resetTestingModule();
      const el: HTMLElement = render(CategoryContentViewComponent, { items }).nativeElement;
      expect(text(el.querySelector('app-playlist-error-view'))).toContain('Categoria vazia');
    }
  });

  it('draws posters, placeholders and badges by the "set" rule', () => {
    const items = [
      { name: 'A', stream_icon: '', cover: 'c.jpg', rating: '0' },
      { name: 'B', stream_icon: 's.jpg', logo: 'l.jpg', rating: 0, rating_imdb: '' },
      { name: '', rating: 0, rating_imdb: '7.1' },
    ];
    const el: HTMLElement = render(CategoryContentViewComponent, { items }).nativeElement;
    const cards = [...el.querySelectorAll('.card')];
    expect(cards.map((card) => card.querySelector('img')?.getAttribute('src') ?? text(card.querySelector('.no-cover')))).toEqual(['c.jpg', 's.jpg', 'No cover']);
    expect(cards.map((card) => text(card.querySelector('.rating')).replace('star', ''))).toEqual(['0', '', '7.1']);
    expect(cards.map((card) => text(card.querySelector('.title')))).toEqual(['A', 'B', 'No name']);
  });

  it('sorts a copy by rating, leaving the container list in server order', () => {
    const items = [{ name: 'low', rating: '2' }, { name: 'none', rating_imdb: '9' }, { name: 'high', rating: '8.5' }, { name: 'bad', rating: 'n/a' }];
    const order = items.map((item) => item.name);
    const fixture = render(CategoryContentViewComponent, { items });
    TestBed.inject(PortalStore).setSortType('rating');
    fixture.detectChanges();
    const el: HTMLElement = fixture.nativeElement;
    expect([...el.querySelectorAll('.title')].map(text)).toEqual(['high', 'low', 'none', 'bad']);
    expect(items.map((item) => item.name)).toEqual(order);
  });

  it('draws every item of a long category as a card at once, each poster loading eagerly with high priority', () => {
    // As in a browser, an observer is there to report the end of the grid coming near; it never does.
    vi.stubGlobal('IntersectionObserver', ControlledObserver);
    try {
      const total = 400;
      const items = Array.from({ length: total }, (_, i) => ({ name: `Film ${i + 1}`, stream_icon: `p/${i}.png`, rating: String(i % 10) }));
      const el: HTMLElement = render(CategoryContentViewComponent, { items }).nativeElement;
      const cards = el.querySelectorAll('.card');
      expect(cards).toHaveLength(total);
      expect(text(cards[total - 1].querySelector('.title'))).toBe(`Film ${total}`);
      const posters = [...el.querySelectorAll('img.poster')];
      expect(posters).toHaveLength(total);
      expect(posters.filter((img) => img.getAttribute('loading') === 'eager' && img.getAttribute('fetchpriority') === 'high')).toHaveLength(total);
      expect(posters[total - 1].getAttribute('src')).toBe(`p/${total - 1}.png`);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('reports the clicked record as it came, also after sorting and when the click lands inside the card', () => {
    const items = [{ name: 'low', rating: '2' }, { name: 'high', rating: '8' }, { name: 'mid', rating: '5' }];
    const fixture = render(CategoryContentViewComponent, { items });
    const clicked: unknown[] = [];
    fixture.componentInstance.itemClicked.subscribe((item) => clicked.push(item));
    TestBed.inject(PortalStore).setSortType('rating');
    fixture.detectChanges();
    const el: HTMLElement = fixture.nativeElement;
    (el.querySelectorAll('.card .title')[1] as HTMLElement).click();
    (el.querySelectorAll('.card')[2] as HTMLElement).click();
    (el.querySelector('.grid') as HTMLElement).click();
    expect(clicked).toEqual([items[2], items[0]]);
    expect(clicked[0]).toBe(items[2]);
  });

  it('replaces a poster that fails to load by the default one, once', () => {
    const el: HTMLElement = render(CategoryContentViewComponent, { items: [{ name: 'A', cover: 'broken.jpg' }] }).nativeElement;
    const poster = el.querySelector('img.poster') as HTMLImageElement;
    poster.dispatchEvent(new Event('error'));
    expect(poster.getAttribute('src')).toBe('./assets/images/default-poster.png');
    poster.dispatchEvent(new Event('error'));
    expect(poster.getAttribute('src')).toBe('./assets/images/default-poster.png');
  });

  it('holds back the posters still coming while a title plays and asks for them again after; one already shown stays, and a grid that goes drops those still coming', () => {
    const items = Array.from({ length: 4 }, (_, i) => ({ name: `F${i}`, stream_icon: `p/${i}.png` }));
    const fixture = render(CategoryContentViewComponent, { items });
    const el: HTMLElement = fixture.nativeElement;
    const posters = () => [...el.querySelectorAll<HTMLImageElement>('img.poster')];
    const sources = (images = posters()) => images.map((image) => image.getAttribute('src'));
    expect(sources()).toEqual(['p/0.png', 'p/1.png', 'p/2.png', 'p/3.png']);
    // F1's poster has come; F3's card is filtered away while its poster is still coming.
    const [, shown, , filtered] = posters();
    Object.defineProperty(shown, 'complete', { value: true });
    fixture.componentRef.setInput('items', items.slice(0, 3));
    fixture.detectChanges();

    const gate = TestBed.inject(PosterLoadService);
    const release = gate.hold();
    fixture.detectChanges();
    expect(sources()).toEqual([null, 'p/1.png', null]);
    expect(filtered.hasAttribute('src')).toBe(false);
    // Cards drawn while the title plays ask for nothing; a second player holds the posters too.
    const second = gate.hold();
    fixture.componentRef.setInput('items', [...items.slice(0, 3), { name: 'F4', stream_icon: 'p/4.png' }]);
    fixture.detectChanges();
    expect(sources()).toEqual([null, 'p/1.png', null, null]);
    release();
    release();
    fixture.detectChanges();
    expect(sources()).toEqual([null, 'p/1.png', null, null]);
    second();
    fixture.detectChanges();
    expect(sources()).toEqual(['p/0.png', 'p/1.png', 'p/2.png', 'p/4.png']);

    const last = posters();
    fixture.destroy();
    expect(sources(last)).toEqual([null, 'p/1.png', null, null]);
  });

  it('lists seasons 1, 2, 10 and the episodes of one season as "n. title"', () => {
    const seasons = { 10: [{ episode_num: 1, title: 'Ten' }], 2: [{ episode_num: 3, title: 'Three' }, { episode_num: 4 }], 1: [] };
    const fixture = render(SeasonContainerComponent, { seasons, seriesId: 5 });
    const el: HTMLElement = fixture.nativeElement;
    const episodes: unknown[] = [];
    fixture.componentInstance.episodeClicked.subscribe((episode) => episodes.push(episode));
    expect([...el.querySelectorAll('.card')].map(text)).toEqual(['Season 1', 'Season 2', 'Season 10']);
    (el.querySelectorAll('.season')[1] as HTMLElement).click();
    fixture.detectChanges();
    expect([...el.querySelectorAll('.card')].map(text)).toEqual(['< Back to seasons', '3. Three', '4.']);
    (el.querySelector('.episode') as HTMLElement).click();
    expect(episodes).toEqual([seasons[2][0]]);
    (el.querySelector('.back') as HTMLElement).click();
    fixture.detectChanges();
    expect(el.querySelectorAll('.season')).toHaveLength(3);
  });
});
