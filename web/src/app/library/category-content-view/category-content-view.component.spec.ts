import { Component, input, output, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { MatPaginator } from '@angular/material/paginator';
import { By } from '@angular/platform-browser';
import { ActivatedRoute, Router, convertToParamMap } from '@angular/router';

import { provideMockStore } from '@ngrx/store/testing';

import { DataService } from '../../services/data.service';
import { DatabaseService } from '../../services/database.service';
import { PORTAL_CATALOG_STORE, PORTAL_SERIES_VIEW } from '../../shared/portal-catalog-store';
import { provideTestTranslations } from '../../services/testing/translations';
import { VodDetailsComponent } from '../../portals/vod-details/vod-details.component';
import { XtreamStore } from '../xtream.store';
import { CategoryContentViewComponent } from './category-content-view.component';

@Component({ selector: 'app-vod-details', template: '<span class="portal-film"></span>' })
class FakePortalFilm {
  readonly item = input<unknown>();
  readonly playClicked = output<unknown>();
  readonly addToFavoritesClicked = output<unknown>();
  readonly removeFromFavoritesClicked = output<unknown>();
}

@Component({ selector: 'app-stalker-series-view', template: '' })
class FakePortalSerial {}

const films = (n: number) => Array.from({ length: n }, (_, i) => ({ id: 100 + i, title: `Film ${i}`, xtream_id: 500 + i, poster_url: '' }));

/** The members the screen reads, as signals, with every call recorded. */
function fakeCatalog(items: unknown[], extra: Record<string, unknown> = {}) {
  const calls: [string, ...unknown[]][] = [];
  const record =
    (name: string) =>
    (...args: unknown[]) => {
      calls.push([name, ...args]);
      return Promise.resolve();
    };
  return {
    calls,
    limit: signal(25),
    page: signal(0),
    currentPlaylist: signal<{ id: string } | null>({ id: 'acc' }),
    selectedItem: signal<unknown>(null),
    getSelectedCategory: signal<unknown>({ id: 5, name: 'Drama' }),
    getPaginatedContent: signal(items),
    isPaginatedContentLoading: signal(false),
    getTotalPages: signal(3),
    getTotalItems: signal(57),
    setSelectedCategory: record('setSelectedCategory'),
    setPage: record('setPage'),
    setLimit: record('setLimit'),
    setSelectedItem: record('setSelectedItem'),
    createLinkToPlayVod: record('createLinkToPlayVod'),
    addToFavorites: record('addToFavorites'),
    removeFromFavorites: record('removeFromFavorites'),
    ...extra,
  };
}

describe('CategoryContentViewComponent', () => {
  let navigations: unknown[][];
  let progressReads: string[];
  let progressAnswers: Promise<unknown>[];
  let progressRows: () => Promise<unknown[]>;

  async function render(store: ReturnType<typeof fakeCatalog>, { branch = 'vod', data = {} as Record<string, string>, categoryId = '5' } = {}) {
    navigations = [];
    progressReads = [];
    progressAnswers = [];
    const route = {
      snapshot: { data, paramMap: convertToParamMap({ categoryId }) },
      parent: { snapshot: { url: [{ path: branch }] } },
    };
    const stalker = data['api'] === 'stalker';
    TestBed.configureTestingModule({
      providers: [
        provideTestTranslations('pt'),
        provideMockStore(),
        { provide: DataService, useValue: { sendIpcEvent: async () => null } },
        { provide: ActivatedRoute, useValue: route },
        { provide: Router, useValue: { navigate: (...args: unknown[]) => navigations.push(args) } },
        { provide: DatabaseService, useValue: { getAllMovieProgressForPlaylist: (id: string) => (progressReads.push(id), progressAnswers.push(progressRows()), progressAnswers.at(-1)) } },
        stalker ? { provide: PORTAL_CATALOG_STORE, useValue: store } : { provide: XtreamStore, useValue: store },
        { provide: PORTAL_SERIES_VIEW, useValue: FakePortalSerial },
      ],
    });
    TestBed.overrideComponent(CategoryContentViewComponent, { remove: { imports: [VodDetailsComponent] }, add: { imports: [FakePortalFilm] } });
    const fixture = TestBed.createComponent(CategoryContentViewComponent);
    await fixture.whenStable();
    // The stored progress has been read (or failed) and is drawn.
    await Promise.allSettled(progressAnswers);
    await fixture.whenStable();
    return { fixture, el: fixture.nativeElement as HTMLElement, route };
  }

  beforeEach(() => {
    localStorage.clear();
    progressRows = async () => [
      { movie_id: 500, current_time: 90, duration: 7200 },
      { movie_id: 501, current_time: 0, duration: 7200 },
    ];
  });

  it('selects the address category and shows watch progress on the film branch', async () => {
    const store = fakeCatalog(films(3));
    const { el } = await render(store);
    expect(store.calls[0]).toEqual(['setSelectedCategory', '5']);
    expect(progressReads).toEqual(['acc']);
    const cards = [...el.querySelectorAll('.card')];
    expect(cards).toHaveLength(3);
    expect((cards[0].querySelector('.fill') as HTMLElement).style.width).toBe('1.25%');
    expect(cards[0].querySelector('.progress-text')?.textContent?.trim()).toBe('1:30 / 120:00');
    expect(cards[1].querySelector('.progress')).toBeNull();
  });

  it('reads no progress on series, and keeps the grid bare when the read fails', async () => {
    await render(fakeCatalog(films(1)), { branch: 'series' });
    expect(progressReads).toEqual([]);
    TestBed.resetTestingModule();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    progressRows = () => Promise.reject(new Error('db gone'));
    const { el } = await render(fakeCatalog(films(1)));
    expect(el.querySelector('.progress')).toBeNull();
    expect(errors).toHaveBeenCalledWith('Error loading movie progress:', expect.any(Error));
  });

  it('offers five page sizes and stores the chosen one after setting page and size', async () => {
    const store = fakeCatalog(films(25));
    const { fixture } = await render(store);
    const paginator = fixture.debugElement.query(By.directive(MatPaginator)).componentInstance as MatPaginator;
    expect(paginator.pageSizeOptions).toEqual([5, 10, 25, 50, 100]);
    paginator.page.emit({ pageIndex: 1, pageSize: 50, length: 75 });
    expect(store.calls.slice(1)).toEqual([
      ['setPage', 1],
      ['setLimit', 50],
    ]);
    expect(localStorage.getItem('xtream-page-size')).toBe('50');
  });

  it.each([
    ['a library', {}, [5, 10, 25, 50, 100], '50'],
    ['a portal', { api: 'stalker', contentType: 'vod' }, [14], null],
  ])('on %s grid counts the titles there are and offers only the sizes it serves', async (_case, data, sizes, stored) => {
    const store = fakeCatalog(films(14), { limit: signal(14), getTotalItems: signal(30), getTotalPages: signal(3) });
    const { fixture } = await render(store, { data });
    const paginator = fixture.debugElement.query(By.directive(MatPaginator)).componentInstance as MatPaginator;
    expect([paginator.length, paginator.pageSizeOptions]).toEqual([30, sizes]);
    paginator.page.emit({ pageIndex: 2, pageSize: sizes.at(-1) === 14 ? 14 : 50, length: 30 });
    expect(localStorage.getItem('xtream-page-size')).toBe(stored);
  });

  it('selects a clicked library title and opens its details by provider id', async () => {
    const store = fakeCatalog([{ id: 9, title: 'Heat', xtream_id: 77, name: 'Heat', year: '1995' }]);
    const { el, route } = await render(store);
    (el.querySelector('.card') as HTMLElement).click();
    expect(store.calls.at(-1)).toEqual(['setSelectedItem', expect.objectContaining({ id: 9, info: expect.objectContaining({ name: 'Heat', releasedate: '1995' }) })]);
    expect(navigations).toEqual([[[77], { relativeTo: route }]]);
  });

  it('shows the no-category view when the store has no selected category', async () => {
    const { el } = await render(fakeCatalog(films(2), { getSelectedCategory: signal(null) }), { categoryId: '999' });
    expect(el.querySelector('.card')).toBeNull();
    expect(el.textContent).toContain('Nenhuma categoria selecionada');
  });

  describe('on a portal route', () => {
    const portalFilm = { id: 'p1', cmd: '/play 1', info: { name: 'Portal film', movie_image: 'http://img' } };

    it('selects a clicked title in place, without navigating or reading progress', async () => {
      const store = fakeCatalog([{ id: 'p1', name: 'Portal film', cmd: '/play 1', screenshot_uri: 'http://img' }]);
      const { el } = await render(store, { data: { api: 'stalker', contentType: 'vod' } });
      (el.querySelector('.card') as HTMLElement).click();
      expect(store.calls.at(-1)).toEqual(['setSelectedItem', expect.objectContaining({ id: 'p1', cmd: '/play 1', info: expect.objectContaining({ movie_image: 'http://img' }) })]);
      expect(navigations).toEqual([]);
      expect(progressReads).toEqual([]);
    });

    it.each([
      ['vod', 'app-vod-details'],
      ['series', 'app-stalker-series-view'],
    ])('shows the selected %s title in %s and plays through the portal', async (contentType, element) => {
      const store = fakeCatalog([], { selectedItem: signal(portalFilm) });
      const { el, fixture } = await render(store, { data: { api: 'stalker', contentType } });
      expect(el.querySelector(element)).not.toBeNull();
      expect(el.querySelector('app-grid-list')).toBeNull();
      if (contentType === 'vod') {
        await fixture.componentInstance.playPortalFilm();
        expect(store.calls.at(-1)).toEqual(['createLinkToPlayVod', '/play 1', 'Portal film', 'http://img']);
      }
    });
  });
});
