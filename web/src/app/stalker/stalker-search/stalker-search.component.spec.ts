import 'fake-indexeddb/auto';
import { TestBed } from '@angular/core/testing';
import { ActivatedRoute, convertToParamMap } from '@angular/router';
import { IDBFactory } from 'fake-indexeddb';

import { PENDING } from '../testing/fake-portal-bus';
import { StalkerTestBed, TEST_PORTAL, setUpStalkerTestBed, settle } from '../testing/stalker-test-bed';
import { StalkerSearchComponent } from './stalker-search.component';

const film = { id: 301, name: 'Silent Harbour', screenshot_uri: 'http://i/301.jpg', type: 'vod', cmd: '/media/301.mpg', year: '2019' };

describe('StalkerSearchComponent', () => {
  let bed: StalkerTestBed;

  beforeEach(async () => {
    globalThis.indexedDB = new IDBFactory();
    bed = await setUpStalkerTestBed({}, [{ provide: ActivatedRoute, useValue: { snapshot: { paramMap: convertToParamMap({}) }, parent: { snapshot: { paramMap: convertToParamMap({ id: TEST_PORTAL._id }) } } } }]);
  });

  async function open() {
    const fixture = TestBed.createComponent(StalkerSearchComponent);
    await settle();
    await fixture.whenStable();
    return fixture;
  }
  const searches = () => bed.bus.sent('get_ordered_list').filter((r) => 'search' in r.params);
  const cards = (el: HTMLElement) => el.querySelectorAll('app-search-result-item');

  it('opens with films chosen and the empty-result view, asking nothing', async () => {
    const el: HTMLElement = (await open()).nativeElement;
    expect(el.querySelector('h2')!.textContent).toContain('Pesquisa');
    expect(el.querySelector('app-playlist-error-view')!.textContent).toContain('Nenhum resultado encontrado');
    expect(bed.bus.requests.filter((r) => 'search' in r.params)).toEqual([]);
  });

  it('counts characters as typed and asks once per change of term or type', async () => {
    bed.bus.respond = (r) => ('search' in r.params ? { js: { data: [film] } } : PENDING);
    const fixture = await open();
    const page = fixture.componentInstance;
    page.searchTerm.set('si');
    await settle();
    page.searchTerm.set('si ');
    await settle();
    page.filters['vod'] = false;
    page.filters['series'] = true;
    page.onFiltersChange(page.filters);
    await settle();
    // Unticking every box keeps the last type and asks nothing new.
    page.onFiltersChange({ vod: false, series: false });
    await settle();
    expect(searches().map((r) => r.params)).toEqual([
      { action: 'get_ordered_list', type: 'vod', search: 'si ', max_page_items: 100 },
      { action: 'get_ordered_list', type: 'series', search: 'si ', max_page_items: 100 },
    ]);
    expect(searches()[0].url).toBe(TEST_PORTAL.portalUrl);
    await fixture.whenStable();
    expect(cards(fixture.nativeElement)).toHaveLength(1);
  });

  it('shows only the newest answer; a failed search shows the empty view', async () => {
    const fixture = await open();
    fixture.componentInstance.searchTerm.set('old');
    await settle();
    fixture.componentInstance.searchTerm.set('new');
    await settle();
    const [older, newer] = searches();
    newer.answer({ js: { data: [film] } });
    older.answer({ js: { data: [film, { ...film, id: 302 }] } });
    await settle();
    await fixture.whenStable();
    expect(cards(fixture.nativeElement)).toHaveLength(1);

    fixture.componentInstance.searchTerm.set('fails');
    await settle();
    searches()[2].answer(undefined);
    await settle();
    await fixture.whenStable();
    expect(cards(fixture.nativeElement)).toHaveLength(0);
    expect(fixture.nativeElement.querySelector('app-playlist-error-view')).not.toBeNull();
  });

  it('opens a result in place and comes back to the same term, boxes and cards without asking again', async () => {
    bed.bus.respond = (r) => ('search' in r.params ? { js: { data: [film] } } : PENDING);
    const fixture = await open();
    const el: HTMLElement = fixture.nativeElement;
    fixture.componentInstance.searchTerm.set('sil');
    await settle();
    await fixture.whenStable();
    el.querySelector<HTMLElement>('app-search-result-item .result-card')!.click();
    await fixture.whenStable();
    expect(bed.store.selectedItem()).toEqual({ ...film, info: { ...film, movie_image: film.screenshot_uri } });
    expect(bed.store.selectedContentType()).toBe('vod');
    expect(el.querySelector('app-vod-details')).not.toBeNull();

    el.querySelector<HTMLButtonElement>('.back-button')!.click();
    await settle();
    await fixture.whenStable();
    expect(el.querySelector<HTMLInputElement>('app-search-form input')!.value).toBe('sil');
    expect(cards(el)).toHaveLength(1);
    expect(searches()).toHaveLength(1);
  });
});
