import 'fake-indexeddb/auto';
import type { Type } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { IDBFactory } from 'fake-indexeddb';

import type { PortalItem } from '../../../../shared/playlist.interface';
import { RecentlyViewedComponent } from '../recently-viewed/recently-viewed.component';
import { StalkerTestBed, setUpStalkerTestBed, settle } from '../testing/stalker-test-bed';
import { StalkerFavoritesComponent } from './stalker-favorites.component';

const film: PortalItem = { id: '301', stream_id: '301', name: 'Silent Harbour', cmd: '/m/301', category_id: 'vod', added_at: 3, details: { id: '301', cmd: '/m/301', info: { name: 'Silent Harbour', movie_image: 'http://i/301.jpg' } } };
const channel: PortalItem = { id: '1000', name: 'News 1', cmd: 'ffrt 1000', logo: 'http://i/n.png', title: 'News 1', cover: 'http://i/n.png', category_id: 'itv', added_at: 2 };
const serial: PortalItem = { id: '501', series_id: '501', title: 'Serial Dreams', category_id: 'series', added_at: 1, info: { name: 'Serial Dreams' } };

describe('Stalker favourites and recently viewed pages', () => {
  let bed: StalkerTestBed;

  beforeEach(async () => {
    globalThis.indexedDB = new IDBFactory();
    bed = await setUpStalkerTestBed({ favorites: [film, channel, serial, { id: 'x', category_id: 'movie' }], recentlyViewed: [{ ...film }] });
    bed.bus.respond = (r) => (r.params['action'] === 'create_link' ? { js: { cmd: 'http://127.0.0.1/live.ts' } } : { js: { data: [] } });
    vi.spyOn(console, 'debug').mockImplementation(() => undefined);
  });

  async function open<T>(component: Type<T>) {
    const fixture = TestBed.createComponent(component);
    await settle();
    await fixture.whenStable();
    return fixture;
  }

  it('shows three tabs with their counts; an entry of another kind is in none', async () => {
    const fixture = await open(StalkerFavoritesComponent);
    expect(fixture.componentInstance.categories().map((tab) => tab.category_name)).toEqual(['Filmes (1)', 'TV ao vivo (1)', 'Séries (1)']);
    expect(fixture.componentInstance.shownEntries()).toEqual([film]);
    fixture.componentInstance.setCategoryId('series');
    expect(fixture.componentInstance.shownEntries()).toEqual([serial]);
    expect(fixture.nativeElement.querySelector('app-favorites-layout').textContent).toContain('Filmes (1)');
  });

  it('plays a live favourite at once as the selected item, recording it as recently viewed', async () => {
    bed.store.setSelectedItem(serial as never);
    const fixture = await open(StalkerFavoritesComponent);
    fixture.componentInstance.openItem(channel);
    await settle();
    expect(bed.store.selectedItem()).toEqual(channel);
    expect(bed.played.calls).toEqual([['http://127.0.0.1/live.ts', 'News 1', 'http://i/n.png']]);
    const recent = (await bed.stored()).recentlyViewed!.find((entry) => entry.id === '1000');
    expect(recent).toMatchObject({ category_id: 'itv', title: 'News 1', cover: 'http://i/n.png' });
  });

  it('opens a film favourite with its saved details and plays their link', async () => {
    const fixture = await open(StalkerFavoritesComponent);
    fixture.componentInstance.openItem(film);
    await fixture.whenStable();
    expect(fixture.nativeElement.querySelector('app-vod-details')).not.toBeNull();
    expect(fixture.componentInstance.detailsFilm()).toBe(film['details']);
    fixture.componentInstance.playFilm();
    await settle();
    expect(bed.bus.sent('create_link')[0].params).toMatchObject({ type: 'vod', cmd: '/m/301' });
    fixture.nativeElement.querySelector('.back-button').click();
    await fixture.whenStable();
    expect(fixture.nativeElement.querySelector('app-favorites-layout')).not.toBeNull();
  });

  it('reloads the list once a removal is written, and the counts follow', async () => {
    const fixture = await open(StalkerFavoritesComponent);
    fixture.componentInstance.remove(channel);
    await settle();
    expect(fixture.componentInstance.categories()[1].category_name).toBe('TV ao vivo (0)');
  });

  it('the recently viewed page removes by id without a toast under its own title', async () => {
    const fixture = await open(RecentlyViewedComponent);
    expect(fixture.componentInstance.titleTranslationString).toBe('PORTALS.SIDEBAR.RECENT');
    expect(fixture.componentInstance.shownEntries()).toHaveLength(1);
    fixture.componentInstance.remove(film);
    await settle();
    expect(fixture.componentInstance.shownEntries()).toHaveLength(0);
    expect(bed.toasts.calls).toEqual([]);
  });
});
