import { Location } from '@angular/common';
import { signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { MAT_DIALOG_DATA, MatDialogRef } from '@angular/material/dialog';
import { ActivatedRoute, Router, convertToParamMap, provideRouter } from '@angular/router';

import { DatabaseService, SQL_CLIENT } from '../../services/database.service';
import { createSqliteFixture, SqliteFixture } from '../../services/testing/sqlite-fixture';
import { settled } from '../../services/testing/settled';
import { inZone } from '../../services/testing/time-zone';
import { ALPHA, CATEGORY, CONTENT, ZETA, rowCount, seedTwoAccounts } from '../testing/library-seed';
import { XtreamStore } from '../xtream.store';
import { HistoryEntry, RecentlyViewedComponent, filterHistory, formatViewedAt } from './recently-viewed.component';

describe('formatViewedAt', () => {
  describe.each([
    ['America/Sao_Paulo', [['2025-01-05 17:30:00', '5 jan. 2025, 14:30'], ['2025-12-31 23:30:00', '31 dez. 2025, 20:30']]],
    ['Asia/Tokyo', [['2025-12-31 23:30:00', '1 jan. 2026, 08:30'], ['2025-05-09 01:05:00', '9 mai. 2025, 10:05']]],
  ])('in %s', (zone, cases) => {
    inZone(zone);
    it.each(cases)('shows %s (UTC) as %s', (stored, shown) => expect(formatViewedAt(stored)).toBe(shown));
  });

  it.each([[''], [null], ['2025-01-05T17:30:00Z'], ['yesterday']])('shows nothing for %j', (value) => {
    expect(formatViewedAt(value)).toBe('');
  });
});

describe('filterHistory', () => {
  const entries = [{ title: 'Shared Film' }, { title: 'ÉPOCA' }, { title: null }, { title: '' }];
  it.each([
    ['', 4],
    ['   ', 4],
    ['  SHARED ', 1],
    ['época', 1],
    ['film x', 0],
  ])('with %j passes %i entries, never an untitled one for a term', (term, count) => {
    expect(filterHistory(entries, term)).toHaveLength(count);
  });
});

/** The store members the page uses; the global ones run the real statements. */
function fakeStore(db: () => DatabaseService) {
  const recentItems = signal<HistoryEntry[]>([]);
  const currentPlaylist = signal<{ id: string } | null>(null);
  return {
    recentItems,
    currentPlaylist,
    setSelectedContentType: vi.fn(),
    loadRecentItems: vi.fn(),
    removeRecentItem: vi.fn(),
    clearRecentItems: vi.fn(),
    loadGlobalRecentItems: vi.fn(async () => recentItems.set((await db().getGlobalRecentlyViewed()) as never)),
    clearGlobalRecentlyViewed: vi.fn(async () => {
      await db().clearGlobalRecentlyViewed();
      recentItems.set([]);
    }),
  };
}

type Mode = 'dialog' | 'page' | 'shell';

async function render(mode: Mode) {
  const fixture: SqliteFixture = await createSqliteFixture();
  seedTwoAccounts(fixture);
  // The shared title was viewed in both accounts; Zeta's channel is the newest entry.
  fixture.db.exec(`
    INSERT INTO recently_viewed (content_id, playlist_id, viewed_at) VALUES
      (${CONTENT.zetaFilm}, '${ZETA}', '2025-01-05 17:30:00'),
      (${CONTENT.alphaFilm}, '${ALPHA}', '2025-01-06 10:00:00'),
      (${CONTENT.zetaNews}, '${ZETA}', '2025-01-07 08:00:00');
  `);
  const store = fakeStore(() => TestBed.inject(DatabaseService));
  const dialogRef = { close: vi.fn() };
  const route =
    mode === 'shell'
      ? { snapshot: { paramMap: convertToParamMap({}) }, parent: { snapshot: { paramMap: convertToParamMap({ id: ZETA }) }, parent: null } }
      : { snapshot: { paramMap: convertToParamMap({}) }, parent: null };
  TestBed.configureTestingModule({
    providers: [
      provideRouter([]),
      { provide: SQL_CLIENT, useValue: fixture.client },
      { provide: XtreamStore, useValue: store },
      { provide: ActivatedRoute, useValue: route },
      ...(mode === 'dialog'
        ? [
            { provide: MAT_DIALOG_DATA, useValue: { isGlobal: true } },
            { provide: MatDialogRef, useValue: dialogRef },
          ]
        : []),
    ],
  });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  const navigate = vi.spyOn(TestBed.inject(Router), 'navigate').mockResolvedValue(true);
  const page = TestBed.createComponent(RecentlyViewedComponent);
  await settled(page, fixture);
  const el: HTMLElement = page.nativeElement;
  const text = (node: Element | null) => node?.textContent?.replace(/\s+/g, ' ').trim() ?? null;
  const act = async (what: () => void) => {
    what();
    await settled(page, fixture);
  };
  const view = {
    count: () => text(el.querySelector('.count')),
    state: () => [...(el.querySelector('.state')?.children ?? [])].map(text).join(' '),
    sections: () => [...el.querySelectorAll('.section')].map((s) => [text(s.querySelector('.section-name')), text(s.querySelector('.section-count'))]),
    titles: () => [...el.querySelectorAll('app-library-card .title')].map(text),
    times: () => [...el.querySelectorAll('.viewed-at')].map(text),
    has: (selector: string) => !!el.querySelector(selector),
    card: (i: number) => el.querySelectorAll('app-library-card .card')[i] as HTMLElement,
    remove: (i: number) => el.querySelectorAll('.remove-button')[i] as HTMLElement,
  };
  const filter = (term: string) =>
    act(() => {
      const input = el.querySelector('.filter input') as HTMLInputElement;
      input.value = term;
      input.dispatchEvent(new Event('input'));
    });
  return { fixture, store, dialogRef, route, navigate, page, el, view, act, filter };
}

describe('RecentlyViewedComponent', () => {
  inZone('America/Sao_Paulo');

  describe('over every account', () => {
    it('groups the entries by playlist name, Zeta before alpha, newest first, in local time', async () => {
      const { view, store } = await render('page');
      expect(store.setSelectedContentType).toHaveBeenCalledWith(null);
      expect(store.loadRecentItems).not.toHaveBeenCalled();
      expect(view.count()).toBe('3 itens');
      expect(view.sections()).toEqual([
        ['Zeta', '2'],
        ['alpha', '1'],
      ]);
      expect(view.titles()).toEqual(['Zeta News', 'Shared Film', 'Shared Film']);
      expect(view.times()).toEqual(['schedule7 jan. 2025, 05:00', 'schedule5 jan. 2025, 14:30', 'schedule6 jan. 2025, 07:00']);
      expect(view.has('.close-button')).toBe(false);
      expect(view.has('.back-button')).toBe(true);
    });

    it('filters the cards but not the count', async () => {
      const { view, filter } = await render('dialog');
      expect(view.has('.close-button')).toBe(true);
      await filter('  SHARED ');
      expect(view.sections()).toEqual([
        ['Zeta', '1'],
        ['alpha', '1'],
      ]);
      expect(view.count()).toBe('3 itens');
      await filter('nothing like it');
      expect(view.state()).toBe('search_off Nenhum resultado Tente outro termo de busca');
    });

    it("removes only that title's entry of its own account, then reads the list again", async () => {
      const { view, act, fixture } = await render('page');
      // alpha's "Shared Film".
      await act(() => view.remove(2).click());
      expect(rowCount(fixture, `SELECT COUNT(*) FROM recently_viewed WHERE playlist_id = '${ALPHA}'`)).toBe(0);
      expect(rowCount(fixture, `SELECT COUNT(*) FROM recently_viewed WHERE playlist_id = '${ZETA}'`)).toBe(2);
      expect(view.sections()).toEqual([['Zeta', '2']]);
      expect(view.count()).toBe('2 itens');
    });

    it('clears every account at once and shows the empty state', async () => {
      const { view, act, fixture, el } = await render('page');
      await act(() => (el.querySelector('.clear-button') as HTMLElement).click());
      expect(rowCount(fixture, 'SELECT COUNT(*) FROM recently_viewed')).toBe(0);
      expect(view.count()).toBe('0 itens');
      expect(view.state()).toBe('history Nenhum item assistido Seu histórico aparecerá aqui');
      expect([view.has('.clear-button'), view.has('.filter')]).toEqual([false, false]);
    });

    it("closes the dialog and opens an entry in its own account's library", async () => {
      const { view, act, navigate, dialogRef, store } = await render('dialog');
      await act(() => view.card(2).click());
      expect(store.setSelectedContentType).toHaveBeenLastCalledWith('vod');
      expect(dialogRef.close).toHaveBeenCalled();
      expect(navigate).toHaveBeenCalledWith(['/xtreams', ALPHA, 'vod', CATEGORY.alphaFilms, 211], { queryParams: undefined });
      await act(() => view.card(0).click());
      expect(navigate).toHaveBeenLastCalledWith(['/xtreams', ZETA, 'live', CATEGORY.zetaLive], { queryParams: { streamId: 101 } });
    });
  });

  describe('inside a library shell', () => {
    const entry = { id: 7, title: 'Shared Film', type: 'movie', category_id: 2, xtream_id: 201, playlist_id: ZETA, viewed_at: '2025-01-05 17:30:00' };

    it("waits for the shell's playlist instead of showing every account", async () => {
      const { store, view } = await render('shell');
      expect(store.loadGlobalRecentItems).not.toHaveBeenCalled();
      expect(store.loadRecentItems).toHaveBeenCalledWith(store.currentPlaylist);
      expect(view.state()).toContain('Nenhum item assistido');
    });

    it('shows one grid with "1 item", removes by the history id and clears only this account', async () => {
      const { store, view, act, page, el } = await render('shell');
      store.currentPlaylist.set({ id: ZETA });
      store.recentItems.set([entry]);
      await page.whenStable();
      expect(view.count()).toBe('1 item');
      expect(view.sections()).toEqual([]);
      expect(view.titles()).toEqual(['Shared Film']);
      await act(() => view.remove(0).click());
      expect(store.removeRecentItem).toHaveBeenCalledWith({ itemId: 7, playlistId: ZETA });
      expect(store.setSelectedContentType).toHaveBeenCalledTimes(1);
      await act(() => (el.querySelector('.clear-button') as HTMLElement).click());
      expect(store.clearRecentItems).toHaveBeenCalledWith({ id: ZETA });
      expect(store.clearGlobalRecentlyViewed).not.toHaveBeenCalled();
    });

    it('opens an entry relative to the library', async () => {
      const { store, view, act, page, navigate, route } = await render('shell');
      store.recentItems.set([entry]);
      await page.whenStable();
      await act(() => view.card(0).click());
      expect(navigate).toHaveBeenCalledWith(['..', 'vod', 2, 201], { relativeTo: route, queryParams: undefined });
    });
  });

  it.each([
    [1, false],
    [3, true],
  ])('goes back from navigation %i: %s', async (navigationId, back) => {
    const { page } = await render('dialog');
    const location = TestBed.inject(Location);
    vi.spyOn(location, 'getState').mockReturnValue({ navigationId });
    const goBack = vi.spyOn(location, 'back').mockImplementation(() => undefined);
    page.componentInstance.goBack();
    expect(goBack).toHaveBeenCalledTimes(back ? 1 : 0);
  });
});
