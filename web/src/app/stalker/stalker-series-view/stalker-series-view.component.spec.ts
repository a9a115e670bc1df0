import 'fake-indexeddb/auto';
import { TestBed } from '@angular/core/testing';
import { IDBFactory } from 'fake-indexeddb';

import { StalkerTestBed, setUpStalkerTestBed, settle } from '../testing/stalker-test-bed';
import { StalkerSeriesViewComponent } from './stalker-series-view.component';

const serial = { id: '501', cmd: '/media/501.mpg', info: { name: 'Serial Dreams', movie_image: '', description: 'A serial.', director: 'D. Rector' } };
const seasons = [
  { name: 'Season 10', cmd: 's10', series: [1, 2] },
  { name: 'Season 2', cmd: 'season?id=2#s2&x=1', series: [1, 2, 3] },
  { name: 'Specials', cmd: 'sp', series: [] },
];

describe('StalkerSeriesViewComponent', () => {
  let bed: StalkerTestBed;

  async function open(favorites: unknown[] = []) {
    globalThis.indexedDB = new IDBFactory();
    bed = await setUpStalkerTestBed({ favorites: favorites as never });
    bed.bus.respond = (r) => {
      if (r.params['movie_id'] !== undefined) return { js: { data: seasons } };
      if (r.params['action'] === 'create_link') return { js: { cmd: 'ffmpeg http://127.0.0.1/clip.mp4' } };
      return { js: [] };
    };
    bed.store.setSelectedContentType('series');
    const fixture = TestBed.createComponent(StalkerSeriesViewComponent);
    return fixture;
  }
  const text = (el: Element | null) => el?.textContent!.replace(/\s+/g, ' ').trim() ?? null;
  // The favourite writes go through IndexedDB: under load they can take more than one settle.
  async function settleUntil(done: () => boolean) {
    for (let i = 0; i < 200 && !done(); i++) await settle(1);
  }

  it('without a selected serial shows neither details nor seasons', async () => {
    const fixture = await open();
    await settle();
    await fixture.whenStable();
    expect(fixture.nativeElement.querySelector('.series-details')).toBeNull();
    expect(fixture.nativeElement.querySelectorAll('.season-name')).toHaveLength(0);
  });

  it('shows the facts, the grey box without a cover, and the seasons in order with their episodes', async () => {
    const fixture = await open();
    bed.store.setSelectedItem(serial);
    await settle();
    await fixture.whenStable();
    const el: HTMLElement = fixture.nativeElement;
    expect(text(el.querySelector('.no-cover'))).toBe('No cover');
    expect([...el.querySelectorAll('.fact-label')].map(text)).toEqual(['Diretor:', 'Atores:', 'Ano:', 'Gênero:', 'Avaliação IMDB:', 'Avaliação Kinopoisk:']);
    expect([...el.querySelectorAll('.season-name')].map(text)).toEqual(['Specials', 'Season 2', 'Season 10']);
    const secondSeason = el.querySelectorAll('.episodes')[1];
    expect([...secondSeason.querySelectorAll('button')].map(text)).toEqual(['Episódio 1', 'Episódio 2', 'Episódio 3']);

    secondSeason.querySelectorAll('button')[2].click();
    await settle();
    expect(bed.bus.sent('create_link')[0].params).toMatchObject({ type: 'vod', cmd: 'season?id=2#s2&x=1', series: 3 });
    expect(bed.played.calls).toEqual([['http://127.0.0.1/clip.mp4', 'Serial Dreams', '']]);
  });

  it('the toggle shows remove until the first read, then follows the completed writes', async () => {
    const fixture = await open();
    bed.store.setSelectedItem(serial);
    await fixture.whenStable();
    const button = () => fixture.nativeElement.querySelector('app-favorites-button button') as HTMLButtonElement;
    expect(text(button())).toContain('Remover dos favoritos');
    await settleUntil(() => text(button())!.includes('Adicionar aos favoritos'));
    await fixture.whenStable();
    expect(text(button())).toContain('Adicionar aos favoritos');

    button().click();
    await settleUntil(() => text(button())!.includes('Remover dos favoritos'));
    await fixture.whenStable();
    expect(text(button())).toContain('Remover dos favoritos');
    expect((await bed.stored()).favorites![0]).toMatchObject({ id: '501', series_id: '501', title: 'Serial Dreams', cover: '', category_id: 'series' });
    expect(bed.toasts.calls[0][0]).toBe('Adicionado aos favoritos');

    button().click();
    await settleUntil(() => text(button())!.includes('Adicionar aos favoritos'));
    await fixture.whenStable();
    expect(text(button())).toContain('Adicionar aos favoritos');
    expect((await bed.stored()).favorites).toEqual([]);
  });

  it('finds a favourite whose id has the same text as the serial id', async () => {
    const fixture = await open([{ id: 501, category_id: 'series' }]);
    bed.store.setSelectedItem(serial);
    await settle();
    await fixture.whenStable();
    expect(text(fixture.nativeElement.querySelector('app-favorites-button button'))).toContain('Remover dos favoritos');
  });
});
