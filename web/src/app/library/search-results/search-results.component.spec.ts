import { signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { MAT_DIALOG_DATA, MatDialog, MatDialogRef } from '@angular/material/dialog';
import { ActivatedRoute, Router, provideRouter } from '@angular/router';

import { DatabaseService, SQL_CLIENT } from '../../services/database.service';
import { SELECT_ABANDONED } from '../../services/host-client';
import { settled } from '../../services/testing/settled';
import { createSqliteFixture, SqliteFixture } from '../../services/testing/sqlite-fixture';
import type { XtreamContentRow } from '../../services/xtream-library-rows';
import { provideTestTranslations } from '../../services/testing/translations';
import { ALPHA, CATEGORY, ZETA, seedTwoAccounts } from '../testing/library-seed';
import { XtreamStore } from '../xtream.store';
import { GLOBAL_SEARCH_DIALOG } from './global-search-dialog';
import { SearchResultsComponent } from './search-results.component';


/** The store members the page uses; local searches answer from `localRows`. */
function fakeStore(localRows: XtreamContentRow[] = []) {
  const searchResults = signal<XtreamContentRow[]>([]);
  const searches: { term: string; types: string[] }[] = [];
  const store = {
    searchResults,
    searches,
    /** Awaited before each local answer; a test can hold it. */
    answerGate: Promise.resolve(),
    searchContent: vi.fn(async (args: { term: string; types: string[]; signal?: AbortSignal }) => {
      searches.push({ term: args.term, types: args.types });
      await store.answerGate;
      searchResults.set(localRows.filter((row) => row.title.includes(args.term)));
    }),
    resetSearchResults: vi.fn(() => searchResults.set([])),
    setGlobalSearchResults: vi.fn((rows: XtreamContentRow[]) => searchResults.set(rows)),
    setSelectedContentType: vi.fn(),
  };
  return store;
}

/** A promise the test releases by hand. */
function held() {
  let release!: () => void;
  const gate = new Promise<void>((resolve) => (release = resolve));
  return { gate, release };
}

async function render(mode: 'local' | 'global', localRows: XtreamContentRow[] = []) {
  const fixture: SqliteFixture = await createSqliteFixture();
  seedTwoAccounts(fixture);
  const store = fakeStore(localRows);
  const dialogRef = { close: vi.fn() };
  const route = {};
  TestBed.configureTestingModule({
    providers: [
      provideRouter([]),
      provideTestTranslations('pt'),
      { provide: SQL_CLIENT, useValue: fixture.client },
      { provide: XtreamStore, useValue: store },
      { provide: ActivatedRoute, useValue: route },
      ...(mode === 'global'
        ? [
            { provide: MAT_DIALOG_DATA, useValue: { isGlobalSearch: true } },
            { provide: MatDialogRef, useValue: dialogRef },
          ]
        : []),
    ],
  });
  const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
  const navigate = vi.spyOn(TestBed.inject(Router), 'navigate').mockResolvedValue(true);
  const page = TestBed.createComponent(SearchResultsComponent);
  await page.whenStable();
  const el: HTMLElement = page.nativeElement;
  const text = (node: Element | null) => node?.textContent?.replace(/\s+/g, ' ').trim() ?? null;
  const input = () => el.querySelector('input') as HTMLInputElement;
  // Every statement sent has been answered and drawn.
  const settle = () => settled(page, fixture);
  /** Sets the term as the form would after its delay. */
  const search = async (term: string) => {
    page.componentInstance.searchTerm.set(term);
    await settle();
  };
  const view = {
    count: () => text(el.querySelector('.count')),
    state: () => [...(el.querySelector('.state')?.children ?? [])].map(text).join(' '),
    titles: () => [...el.querySelectorAll('app-library-card .title')].map(text),
    sections: () => [...el.querySelectorAll('.section')].map((s) => [text(s.querySelector('.section-name')), text(s.querySelector('.section-count'))]),
    card: (i: number) => el.querySelectorAll('app-library-card .card')[i] as HTMLElement,
    checkbox: (i: number) => el.querySelectorAll('mat-checkbox input')[i] as HTMLInputElement,
  };
  return { fixture, store, dialogRef, route, navigate, errors, page, el, input, search, settle, view };
}

const row = (id: number, title: string, type: string, category_id: number, xtream_id: number) =>
  ({ id, title, type, category_id, xtream_id, rating: '', added: '', poster_url: '' }) as XtreamContentRow;

describe('SearchResultsComponent', () => {
  it('opens empty with the hint, clears the content type and puts the focus into the field on the next turn', async () => {
    const { store, view, input, el } = await render('local');
    expect(store.resetSearchResults).toHaveBeenCalled();
    expect(store.setSelectedContentType).toHaveBeenCalledWith(null);
    expect(view.state()).toBe('search Digite ao menos 3 caracteres para buscar');
    expect(el.querySelector('.close-button')).toBeNull();
    await vi.waitFor(() => expect(document.activeElement).toBe(input()));
  });

  it('searches once per burst of typing, only from 3 characters on, with the term unchanged', async () => {
    const { store, input, settle, view } = await render('local', [row(1, 'Shared Film', 'movie', 2, 201)]);
    const type = (text: string) => {
      input().value = text;
      input().dispatchEvent(new Event('input'));
    };
    const resets = store.resetSearchResults.mock.calls.length;
    type('Fi');
    // A short term, once the form hands it over, only clears the results.
    await vi.waitFor(() => expect(store.resetSearchResults.mock.calls.length).toBe(resets + 1), { timeout: 5_000 });
    await settle();
    expect(store.searches).toEqual([]);
    expect(view.state()).toContain('Digite ao menos 3 caracteres');
    // Three more keys inside half a second: one search, for the last text.
    type('Fil');
    type('Film');
    type('Film ');
    await vi.waitFor(() => expect(store.searches.length).toBeGreaterThan(0), { timeout: 5_000 });
    type('   ');
    // The next burst's search comes after every timer of the one before: none searched again.
    await vi.waitFor(() => expect(store.searches.length).toBeGreaterThan(1), { timeout: 5_000 });
    const all = ['live', 'movie', 'series'];
    expect(store.searches).toEqual([{ term: 'Film ', types: all }, { term: '   ', types: all }]);
  });

  it('searches the current term again when a type is switched off, and with none finds nothing', async () => {
    const { store, search, settle, view } = await render('local');
    await search('News');
    for (const i of [0, 1, 2]) {
      view.checkbox(i).click();
      await settle();
    }
    expect(store.searches.map((s) => s.types)).toEqual([['live', 'movie', 'series'], ['movie', 'series'], ['series'], []]);
    expect(view.state()).toBe('search_off Nenhum resultado para "News" Tente outro termo ou ajuste os filtros');
  });

  it.each(['local', 'global'] as const)('in %s mode never runs a term that a newer one replaced before it started', async (mode) => {
    const { fixture, store, search, settle, view } = await render(mode, [row(1, 'Chaves', 'movie', 2, 201)]);
    const { gate, release } = held();
    store.answerGate = gate;
    const asked: unknown[] = [];
    const select = fixture.client.select;
    fixture.client.select = async (...args) => {
      asked.push(args[2]);
      await gate;
      return select(...args);
    };
    await search('x'.repeat(100));
    await search('Chav');
    await search('Chave');
    await search('Chaves');
    release();
    await settle();
    // The global statement takes the term first, as a quoted phrase of the title index.
    const terms = mode === 'local' ? store.searches.map((s) => s.term) : asked.map((values) => (values as string[])[0]);
    // The slow first statement runs on; of the three asked meanwhile only the newest follows.
    expect(terms).toEqual(mode === 'local' ? ['x'.repeat(100), 'Chaves'] : [`"${'x'.repeat(100)}"`, '"Chaves"']);
    if (mode === 'local') expect(view.titles()).toEqual(['Chaves']);
  });

  it.each(['local', 'global'] as const)('in %s mode abandons the statement under way for a newer term, whose results come without waiting', async (mode) => {
    const { fixture, store, search, view, errors } = await render(mode, [row(1, 'Chaves', 'movie', 2, 201)]);
    // The slow statement answers only when abandoned, as the host does.
    const slow = 'x'.repeat(100);
    const abandoned: string[] = [];
    const untilAbandoned = (term: string, signal?: AbortSignal) =>
      new Promise<never>((_, reject) =>
        signal?.addEventListener('abort', () => {
          abandoned.push(term);
          reject(SELECT_ABANDONED);
        }),
      );
    const searchContent = store.searchContent.getMockImplementation()!;
    store.searchContent.mockImplementation(async (args: { term: string; types: string[]; signal?: AbortSignal }) => {
      if (args.term !== slow) return searchContent(args);
      await untilAbandoned(args.term, args.signal);
    });
    // The store of the real library answers abandoned searches in silence too.
    const select = fixture.client.select;
    fixture.client.select = async (...args) =>
      (args[2] as string[])[0] === `"${slow}"` ? untilAbandoned(slow, args[3]?.signal) : select(...args);

    await search(slow);
    await search(mode === 'local' ? 'Chaves' : 'Shared');
    expect(abandoned).toEqual([slow]);
    expect(view.titles()).toEqual(mode === 'local' ? ['Chaves'] : ['Shared Film', 'Shared Film']);
    expect(errors).not.toHaveBeenCalled();
  });

  it('takes a newer term ahead of work queued after it, when the older term still waits behind a transaction', async () => {
    const { fixture, search, settle, view } = await render('global');
    const db = TestBed.inject(DatabaseService);
    const first = held();
    const second = held();
    const firstDone = db.transaction(() => first.gate);
    await settle();
    await search('Other');
    await search('Shared');
    // An import's next list, queued after the newer term was typed.
    const secondDone = db.transaction(() => second.gate);
    first.release();
    await firstDone;
    // The older term left the queue when the newer came, so the newer runs before the next list.
    await vi.waitFor(() => expect(view.titles()).toEqual(['Shared Film', 'Shared Film']));
    expect(fixture.log.filter((q) => q.includes('content_search')).length).toBe(1);
    second.release();
    await secondDone;
    await settle();
  });

  it.each(['local', 'global'] as const)('in %s mode says "no results" only once the answer for the term has come', async (mode) => {
    const { fixture, store, search, settle, view, el } = await render(mode);
    const { gate, release } = held();
    store.answerGate = gate;
    const select = fixture.client.select;
    fixture.client.select = async (...args) => {
      await gate;
      return select(...args);
    };
    await search('Nothing like it');
    expect(el.querySelector('.state')).toBeNull();
    expect(view.count()).toBeNull();
    release();
    await settle();
    expect(view.state()).toBe('search_off Nenhum resultado para "Nothing like it" Tente outro termo ou ajuste os filtros');
  });

  it.each([
    [row(2, 'Shared Film', 'movie', CATEGORY.zetaFilms, 201), 'vod', ['..', 'vod', 2, 201], undefined],
    [row(1, 'Zeta News', 'live', CATEGORY.zetaLive, 101), 'live', ['..', 'live', 1], { streamId: 101 }],
    [row(4, 'Zeta Show', 'series', CATEGORY.zetaSeries, 301), 'series', ['..', 'series', 3, 301], undefined],
  ])('opens the local result %j as %s in the same library', async (found, type, commands, queryParams) => {
    const { store, search, view, navigate, route, el } = await render('local', [found]);
    await search(found.title);
    expect(view.count()).toBe('1 resultado');
    expect(el.querySelector('.badge')!.textContent).toBe({ vod: 'Filme', live: 'Ao Vivo', series: 'Série' }[type]);
    view.card(0).click();
    expect(store.resetSearchResults).toHaveBeenCalledTimes(2);
    expect(store.setSelectedContentType).toHaveBeenLastCalledWith(type);
    expect(navigate).toHaveBeenCalledWith(commands, { relativeTo: route, queryParams });
  });

  describe('over every account', () => {
    it('groups by playlist name, Zeta before alpha, and opens a result in its own account', async () => {
      const { search, view, navigate, dialogRef, el } = await render('global');
      await search('film');
      expect(view.count()).toBe('3 resultados');
      expect(view.sections()).toEqual([
        ['Zeta', '2'],
        ['alpha', '1'],
      ]);
      expect(view.titles()).toEqual(['Other Film', 'Shared Film', 'Shared Film']);
      expect(el.querySelector('.close-button')).not.toBeNull();
      view.card(2).click();
      expect(dialogRef.close).toHaveBeenCalled();
      expect(navigate).toHaveBeenCalledWith(['/xtreams', ALPHA, 'vod', CATEGORY.alphaFilms, 211], { queryParams: undefined });
    });

    it('opens a live result at its category with the channel', async () => {
      const { search, view, navigate } = await render('global');
      await search('Zeta N');
      view.card(0).click();
      expect(navigate).toHaveBeenCalledWith(['/xtreams', ZETA, 'live', CATEGORY.zetaLive], { queryParams: { streamId: 101 } });
    });

    it('keeps the focus in the field when the dialog opens, so keys typed at once land there', async () => {
      const fixture = await createSqliteFixture();
      TestBed.configureTestingModule({
        providers: [
          provideRouter([]),
          provideTestTranslations('pt'),
          { provide: SQL_CLIENT, useValue: fixture.client },
          { provide: XtreamStore, useValue: fakeStore() },
        ],
      });
      const dialog = TestBed.inject(MatDialog).open(SearchResultsComponent, GLOBAL_SEARCH_DIALOG);
      await new Promise((resolve) => dialog.afterOpened().subscribe(resolve));
      const field = document.querySelector('mat-dialog-container app-search-form input');
      expect(field).not.toBeNull();
      await vi.waitFor(() => expect(document.activeElement).toBe(field), { timeout: 5_000 });
      dialog.close();
    });

    it('drops an answer that comes after the term fell under 3 characters', async () => {
      const { page, settle, view } = await render('global');
      page.componentInstance.searchTerm.set('film');
      await page.whenStable();
      page.componentInstance.searchTerm.set('fi');
      await settle();
      expect(view.titles()).toEqual([]);
      expect(view.state()).toContain('Digite ao menos 3 caracteres');
    });

    it('logs a failed search and shows no results for the term', async () => {
      const { fixture, search, view, errors } = await render('global');
      await search('film');
      fixture.failNext(/FROM content_search/, 'database is locked');
      await search('Shared');
      expect(errors).toHaveBeenCalledWith('Error in global search:', 'database is locked');
      expect(view.state()).toContain('Nenhum resultado para "Shared"');
    });
  });
});
