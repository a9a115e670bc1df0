import { TestBed } from '@angular/core/testing';
import { ActivatedRoute, Router, convertToParamMap, provideRouter } from '@angular/router';
import { provideMockStore } from '@ngrx/store/testing';
import { Subject } from 'rxjs';

import { SQL_CLIENT } from '../../services/database.service';
import { FavoriteRow, FavoritesService } from '../../services/favorites.service';
import { createSqliteFixture } from '../../services/testing/sqlite-fixture';
import { settled } from '../../services/testing/settled';
import { provideTestTranslations } from '../../services/testing/translations';
import { ALPHA, CONTENT, ZETA, rowCount, seedTwoAccounts } from '../../library/testing/library-seed';
import { XtreamStore } from '../../library/xtream.store';
import { FavoritesComponent } from './favorites.component';

/** The page one level below the shell's "xtreams/:id". */
const pageRoute = () => ({ snapshot: { paramMap: convertToParamMap({}) }, parent: { snapshot: { paramMap: convertToParamMap({ id: ZETA }) }, parent: null } });

async function render(favorites?: Partial<FavoritesService>) {
  const fixture = await createSqliteFixture();
  seedTwoAccounts(fixture);
  // Two films added in the same second keep the database's order; the channel is newest.
  fixture.db.exec(`
    INSERT INTO favorites (content_id, playlist_id, added_at) VALUES
      (${CONTENT.zetaFilm}, '${ZETA}', '2025-01-05 10:00:00'),
      (${CONTENT.zetaOther}, '${ZETA}', '2025-01-05 10:00:00'),
      (${CONTENT.zetaNews}, '${ZETA}', '2025-01-06 09:00:00'),
      (${CONTENT.alphaFilm}, '${ALPHA}', '2025-01-07 09:00:00');
  `);
  const store = { setSelectedContentType: vi.fn() };
  const route = pageRoute();
  TestBed.configureTestingModule({
    providers: [
      provideRouter([]),
      provideMockStore(),
      provideTestTranslations('pt'),
      { provide: SQL_CLIENT, useValue: fixture.client },
      { provide: XtreamStore, useValue: store },
      { provide: ActivatedRoute, useValue: route },
      ...(favorites ? [{ provide: FavoritesService, useValue: favorites }] : []),
    ],
  });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  const navigate = vi.spyOn(TestBed.inject(Router), 'navigate').mockResolvedValue(true);
  const page = TestBed.createComponent(FavoritesComponent);
  await settled(page, fixture);
  const el: HTMLElement = page.nativeElement;
  const text = (node: Element) => node.textContent!.replace(/\s+/g, ' ').trim();
  const view = {
    buckets: () => [...el.querySelectorAll('.category-entry')].map(text),
    selected: () => text(el.querySelector('.category-entry.selected')!),
    cards: () => [...el.querySelectorAll('.card .card-title')].map(text),
    heading: () => text(el.querySelector('.content-title')!),
    empty: () => el.querySelector('.empty-text') && text(el.querySelector('.empty-text')!),
  };
  const act = async (what: () => void) => {
    what();
    await settled(page, fixture);
  };
  const clickBucket = (i: number) => act(() => (el.querySelectorAll('.category-entry')[i] as HTMLElement).click());
  const removeCard = (i: number) => act(() => (el.querySelectorAll('.card .remove-button')[i] as HTMLElement).click());
  const openCard = (i: number) => act(() => (el.querySelectorAll('.card')[i] as HTMLElement).click());
  return { fixture, page, store, route, navigate, view, clickBucket, removeCard, openCard };
}

describe('FavoritesComponent', () => {
  it('reads the shell account into three buckets, films first, newest first', async () => {
    const { view, store } = await render();
    expect(store.setSelectedContentType).toHaveBeenCalledWith(null);
    expect(view.buckets()).toEqual(['Filmes (2)', 'TV ao vivo (1)', 'Séries (0)']);
    expect(view.selected()).toBe('Filmes (2)');
    expect(view.heading()).toContain('Favoritos (movie)');
    expect(view.cards()).toEqual(['Shared Film', 'Other Film']);
  });

  it('shows the empty text in an empty bucket', async () => {
    const { view, clickBucket } = await render();
    await clickBucket(2);
    expect(view.cards()).toEqual([]);
    expect(view.empty()).toBe('Nenhum item na categoria selecionada');
  });

  it('removes without asking and reads again, staying in the bucket', async () => {
    const { view, clickBucket, removeCard, fixture } = await render();
    await clickBucket(1);
    expect(view.cards()).toEqual(['Zeta News']);
    await removeCard(0);
    expect(view.buckets()).toEqual(['Filmes (2)', 'TV ao vivo (0)', 'Séries (0)']);
    expect(view.selected()).toBe('TV ao vivo (0)');
    expect(view.cards()).toEqual([]);
    expect(rowCount(fixture, `SELECT COUNT(*) FROM favorites WHERE playlist_id = '${ZETA}'`)).toBe(2);
    expect(rowCount(fixture, `SELECT COUNT(*) FROM favorites WHERE playlist_id = '${ALPHA}'`)).toBe(1);
  });

  it('keeps what it showed after a failed read, and the next removal reads again', async () => {
    const { view, removeCard, fixture } = await render();
    fixture.failNext(/FROM favorites INNER JOIN content/, 'database is locked');
    await removeCard(0);
    // The removal went through; the failed read left the old cards.
    expect(view.cards()).toEqual(['Shared Film', 'Other Film']);
    await removeCard(1);
    expect(view.cards()).toEqual([]);
    expect(view.buckets()[0]).toBe('Filmes (0)');
  });

  it('does not read again after a failed removal', async () => {
    const { view, removeCard, fixture } = await render();
    const reads = () => fixture.log.filter((q) => q.includes('FROM favorites INNER JOIN content')).length;
    const before = reads();
    fixture.failNext(/DELETE FROM favorites/, 'database is locked');
    await removeCard(0);
    expect(reads()).toBe(before);
    expect(view.cards()).toEqual(['Shared Film', 'Other Film']);
  });

  it('applies only the newest read', async () => {
    const answers: Subject<FavoriteRow[]>[] = [];
    const favorites = {
      getFavorites: () => {
        answers.push(new Subject<FavoriteRow[]>());
        return answers.at(-1)!;
      },
      removeFromFavorites: async () => undefined,
    };
    const { page, view } = await render(favorites);
    const row = (title: string) => ({ title, type: 'movie' }) as FavoriteRow;
    page.componentInstance.favoritesRefresh$.next();
    answers[1].next([row('newer')]);
    answers[0].next([row('older'), row('older 2')]);
    await page.whenStable();
    expect(view.cards()).toEqual(['newer']);
  });

  it.each([
    [0, 0, 'vod', ['..', 'vod', 2, 201], undefined],
    [1, 0, 'live', ['..', 'live', 1], { streamId: 101 }],
  ])('opens a card of bucket %i as %s at %j', async (bucket, card, type, commands, queryParams) => {
    const { clickBucket, openCard, navigate, store, route } = await render();
    await clickBucket(bucket);
    await openCard(card);
    expect(store.setSelectedContentType).toHaveBeenLastCalledWith(type);
    expect(navigate).toHaveBeenCalledWith(commands, { relativeTo: route, queryParams });
  });
});
