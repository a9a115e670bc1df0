import { TestBed } from '@angular/core/testing';
import { signal } from '@angular/core';
import { ActivatedRoute, convertToParamMap, type ParamMap } from '@angular/router';
import { BehaviorSubject } from 'rxjs';

import { DatabaseService, SQL_CLIENT } from '../../services/database.service';
import { DownloadService, type DownloadItem } from '../../services/download.service';
import { settled } from '../../services/testing/settled';
import { createSqliteFixture, type SqliteFixture } from '../../services/testing/sqlite-fixture';
import { provideTestTranslations } from '../../services/testing/translations';
import { fakeXtreamStore, TEST_PLAYLIST, type FakeXtreamStore } from '../../library/testing/fake-xtream-store';
import { XtreamStore, type DetailsFailure } from '../../library/xtream.store';
import { PlaylistErrorActions } from '../../shared/components/playlist-error-view/playlist-error-actions';
import { VodDetailsComponent } from './vod-details.component';

const FILM = {
  info: {
    name: 'The Film',
    movie_image: 'http://img/poster.jpg',
    backdrop_path: ['http://img/back.jpg'],
    rating_imdb: '7.5',
    releasedate: '2019-05-01',
    duration: '01:30:00',
    country: 'Brasil',
    genre: 'Drama, Crime',
    description: '',
    plot: 'A <b>plot</b>',
    director: 'Someone',
    actors: '',
    cast: 'A, B',
    youtube_trailer: 'abc_DEF-123',
  },
  movie_data: { stream_id: 9, name: 'The Film (2019)', container_extension: 'mp4' },
  stream_id: '9',
};

class FakeDownloads {
  readonly activeDownloads = signal<ReadonlyMap<string, DownloadItem>>(new Map());
  readonly completionTick = signal(0);
  completed: DownloadItem | null = null;
  getCompletedDownloadByTitle = vi.fn(async () => this.completed);
  downloadMovie = vi.fn(async () => undefined);
  openFile = vi.fn(async () => undefined);
  openFolder = vi.fn(async () => undefined);
}

describe('VodDetailsComponent (film page)', () => {
  let sqlite: SqliteFixture;
  let store: FakeXtreamStore;
  let downloads: FakeDownloads;
  let params: BehaviorSubject<ParamMap>;

  beforeEach(async () => {
    sqlite = await createSqliteFixture();
    sqlite.db.run("INSERT INTO playlists (id, name, type) VALUES ('pl-1', 'x', 'xtream')");
    store = fakeXtreamStore();
    downloads = new FakeDownloads();
    params = new BehaviorSubject(convertToParamMap({ categoryId: '3', vodId: '9' }));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  async function render(item: Record<string, any> | null = FILM) {
    TestBed.configureTestingModule({
      providers: [
        provideTestTranslations('pt'),
        { provide: SQL_CLIENT, useValue: sqlite.client },
        { provide: XtreamStore, useValue: store },
        { provide: DownloadService, useValue: downloads },
        { provide: ActivatedRoute, useValue: { paramMap: params } },
        { provide: PlaylistErrorActions, useValue: { librarySizes: true, playlist: signal(null), canRemove: () => false, remove: () => undefined } },
      ],
    });
    store.selectedItem.set(item);
    const fixture = TestBed.createComponent(VodDetailsComponent);
    const el: HTMLElement = fixture.nativeElement;
    // Every statement an action sent has been answered and drawn.
    const settle = () => settled(fixture, sqlite);
    await settle();
    const text = (selector: string) => el.querySelector(selector)?.textContent?.replace(/\s+/g, ' ').trim() ?? null;
    const click = async (selector: string) => {
      (el.querySelector(selector) as HTMLElement).click();
      await settle();
    };
    return { fixture, el, text, click, settle, db: TestBed.inject(DatabaseService) };
  }

  it('opens: asks for the details and the favourite, and shows the film with its facts, chips and credits', async () => {
    const { el, text } = await render();
    expect(store.fetchVodDetailsWithMetadata).toHaveBeenCalledWith({ vodId: '9', categoryId: '3' });
    expect(store.checkFavoriteStatus).toHaveBeenCalledWith('9', 'pl-1', 'movie');
    expect(text('.title')).toBe('The Film');
    expect(text('.facts')).toBe('⭐ 7.5·2019·01:30:00·Brasil');
    expect([...el.querySelectorAll('.chip')].map((c) => c.textContent)).toEqual(['Drama', 'Crime']);
    // Provider text is text: the plot's markup shows as written.
    expect(text('.synopsis')).toBe('A <b>plot</b>');
    expect(el.querySelector('.synopsis b')).toBeNull();
    expect(text('.director')).toBe('Diretor: Someone');
    expect(text('.cast')).toBe('Atores: A, B');
    expect(el.querySelector<HTMLElement>('.top')!.style.backgroundImage).toContain('http://img/back.jpg');
    const frame = el.querySelector('.trailer iframe')!;
    expect(frame.getAttribute('src')).toMatch(/^https:\/\/[^/]+\/embed\/abc_DEF-123$/);
    expect(frame.getAttribute('height')).toBe('420');
    expect(text('.play')).toBe('play_arrowReproduzir');
    expect(el.querySelector('.progress')).toBeNull();
  });

  it.each([
    ['no selected item', null],
    ["the grid's provisional record", { id: 9, cmd: undefined, info: { name: undefined, movie_image: undefined } }],
    ['an answer without info', { movie_data: FILM.movie_data, stream_id: '9' }],
    ['an info that is a list', { info: [], movie_data: FILM.movie_data, stream_id: '9' }],
    ["another film's details", { ...FILM, stream_id: '8' }],
  ])('draws nothing, and records no view, with %s', async (_case, item) => {
    const { el, fixture, settle } = await render(item);
    expect(el.querySelector('.film-details')).toBeNull();
    expect(el.textContent?.trim()).toBe('');
    // The buttons are not there; a play reached anyway records nothing and opens nothing.
    fixture.componentInstance.playVod(item ?? {});
    await settle();
    expect(store.addRecentItem).not.toHaveBeenCalled();
    expect(store.openPlayer).not.toHaveBeenCalled();
    // Once this film's details come, the page draws them.
    store.selectedItem.set(FILM);
    fixture.detectChanges();
    await settle();
    expect(el.querySelector('.title')?.textContent).toBe('The Film');
  });

  it.each([
    ['this film', { type: 'vod', id: 9 }, 'Algo deu errado'],
    ['another film', { type: 'vod', id: '8' }, null],
    ['a series of the same id', { type: 'series', id: '9' }, null],
  ])('with a failed details request for %s: the error view only when it is this film, then the film once answered', async (_case, failure, heading) => {
    store.detailsFailure.set(failure as DetailsFailure);
    const { el, text, fixture, settle } = await render(null);
    expect(text('app-playlist-error-view h3')).toBe(heading);
    if (heading) expect(text('app-playlist-error-view .text')).toContain('Erro desconhecido, por favor tente novamente mais tarde');
    expect(el.querySelector('.film-details')).toBeNull();
    // Opened again and answered: the film takes the error view's place.
    store.detailsFailure.set(null);
    store.selectedItem.set(FILM);
    fixture.detectChanges();
    await settle();
    expect(el.querySelector('app-playlist-error-view')).toBeNull();
    expect(text('.title')).toBe('The Film');
  });

  it('a details answer without a stream record plays nothing and records no view', async () => {
    const { click } = await render({ ...FILM, movie_data: undefined });
    await click('.play');
    expect(store.openPlayer).not.toHaveBeenCalled();
    expect(store.addRecentItem).not.toHaveBeenCalled();
  });

  it.each([
    ['only rating', { rating_imdb: undefined, rating: '7.5' }, '⭐ 7.5'],
    ['both', { rating_imdb: '8.1', rating: '7.5' }, '⭐ 8.1'],
    ['an empty IMDb one', { rating_imdb: '', rating: 6 }, '⭐ 6'],
    ['neither', { rating_imdb: '', rating: '' }, null],
    ['a rating of 0', { rating_imdb: undefined, rating: 0 }, null],
    // Servers send "0" for a film nobody rated.
    ['a rating of "0"', { rating_imdb: undefined, rating: '0' }, null],
    ['a rating of "0.0"', { rating_imdb: '0.0', rating: '' }, null],
    ['blanks', { rating_imdb: ' ', rating: undefined }, null],
    ['an IMDb one of "0"', { rating_imdb: '0', rating: '6.5' }, '⭐ 6.5'],
    ['one below 1', { rating_imdb: '0.5', rating: undefined }, '⭐ 0.5'],
  ])('the rating badge with %s shows %j', async (_case, ratings, shown) => {
    const { text } = await render({ ...FILM, info: { ...FILM.info, ...ratings } });
    expect(text('.rating')).toBe(shown);
  });

  it.each([
    [754, 5400, 'play_arrowContinuar', '12:34 / 90:00', '13.962962962962964%'],
    [0, 5400, 'play_arrowReproduzir', null, null],
  ])('a stored position of %s s of %s shows %s', async (current, duration, button, time, width) => {
    sqlite.db.run('INSERT INTO movie_progress (playlist_id, movie_id, "current_time", duration) VALUES (?, ?, ?, ?)', ['pl-1', 9, current, duration]);
    const { text, el } = await render();
    expect(text('.actions button')).toBe(button);
    expect(text('.progress .time')).toBe(time);
    expect(el.querySelector<HTMLElement>('.progress .fill')?.style.width ?? null).toBe(width);
  });

  it('plays with the eleven arguments, and the callback reads the position again', async () => {
    const { click, text, settle } = await render();
    await click('.play');
    expect(store.addRecentItem).toHaveBeenCalledWith({ contentId: '9', playlist: store.currentPlaylist, type: 'movie' });
    const args = store.openPlayer.mock.calls[0];
    expect(args.slice(0, 10)).toEqual([
      'http://tv.test/movie/alice/s3cret/9.mp4',
      'The Film',
      'http://img/poster.jpg',
      true,
      false,
      null,
      [],
      TEST_PLAYLIST,
      null,
      expect.any(Function),
    ]);
    expect(args[10]).toBe(9);
    sqlite.db.run('INSERT INTO movie_progress (playlist_id, movie_id, "current_time", duration) VALUES (?, ?, ?, ?)', ['pl-1', 9, 61, 120]);
    await args[9]();
    await settle();
    expect(text('.continue')).toBe('play_arrowContinuar');
    expect(text('.progress .time')).toBe('1:01 / 2:00');
  });

  it('a film id that is not decimal digits reads no position and gives no film id', async () => {
    params.next(convertToParamMap({ categoryId: '3', vodId: '9x' }));
    const { click } = await render({ ...FILM, stream_id: '9x' });
    expect(sqlite.log.some((q) => q.includes('movie_progress'))).toBe(false);
    await click('.play');
    expect(store.openPlayer.mock.calls[0][10]).toBeNull();
  });

  it('an empty details name is shown as the stream name but played and downloaded under the empty title', async () => {
    downloads.completed = { file_path: '/x' } as DownloadItem;
    const { text, click, el } = await render({ ...FILM, info: { ...FILM.info, name: '' } });
    expect(text('.title')).toBe('The Film (2019)');
    await click('.play');
    expect(store.openPlayer.mock.calls[0][1]).toBe('');
    expect(downloads.getCompletedDownloadByTitle).not.toHaveBeenCalled();
    expect(el.querySelector('.download')).not.toBeNull();
    await click('.download');
    expect(downloads.downloadMovie).toHaveBeenCalledWith('http://tv.test/movie/alice/s3cret/9.mp4', '', 'http://img/poster.jpg', 'pl-1');
  });

  it('download control: "Baixar" starts it, a live item spins, a completed one opens its file and folder', async () => {
    const { click, text, settle, el, fixture } = await render({ ...FILM, info: { ...FILM.info, name: undefined, movie_image: null } });
    await click('.download');
    expect(downloads.downloadMovie).toHaveBeenCalledWith('http://tv.test/movie/alice/s3cret/9.mp4', 'The Film (2019)', '', 'pl-1');

    downloads.activeDownloads.set(new Map([['d', { content_title: 'The Film (2019)', content_type: 'movie', status: 'downloading' } as DownloadItem]]));
    fixture.detectChanges();
    await settle();
    expect(text('.downloading')).toBe('syncBaixando...');
    expect(el.querySelector<HTMLButtonElement>('.downloading')!.disabled).toBe(true);

    downloads.activeDownloads.set(new Map());
    downloads.completed = { file_path: '/home/user/The Film.mp4' } as DownloadItem;
    downloads.completionTick.set(1);
    await settle();
    expect(downloads.getCompletedDownloadByTitle).toHaveBeenLastCalledWith('The Film (2019)', 'movie');
    await click('.offline');
    await click('.folder');
    expect(downloads.openFile).toHaveBeenCalledWith('/home/user/The Film.mp4');
    expect(downloads.openFolder).toHaveBeenCalledWith('/home/user');
  });

  it('without a current playlist nothing plays, downloads or toggles, and no position is read', async () => {
    store.currentPlaylist.set(null);
    const { click } = await render();
    await click('.play');
    await click('.download');
    await click('.favorite');
    expect(store.openPlayer).not.toHaveBeenCalled();
    expect(store.addRecentItem).not.toHaveBeenCalled();
    expect(downloads.downloadMovie).not.toHaveBeenCalled();
    expect(store.toggleFavorite).not.toHaveBeenCalled();
    expect(store.checkFavoriteStatus).not.toHaveBeenCalled();
  });

  it('a playlist that arrives after the page opened brings the favourite check and the position', async () => {
    store.currentPlaylist.set(null);
    sqlite.db.run('INSERT INTO movie_progress (playlist_id, movie_id, "current_time", duration) VALUES (?, ?, ?, ?)', ['pl-1', 9, 30, 60]);
    const { text, fixture, settle } = await render();
    expect(text('.play')).toBe('play_arrowReproduzir');
    store.currentPlaylist.set(TEST_PLAYLIST);
    fixture.detectChanges();
    await settle();
    expect(store.checkFavoriteStatus).toHaveBeenCalledWith('9', 'pl-1', 'movie');
    expect(text('.continue')).toBe('play_arrowContinuar');
  });

  it('the favourite button follows the store flag and toggles with the route id', async () => {
    const { click, text, fixture, settle } = await render();
    expect(text('.favorite')).toBe('bookmark_borderAdicionar aos favoritos');
    await click('.favorite');
    expect(store.toggleFavorite).toHaveBeenCalledWith('9', 'pl-1', 'movie');
    store.isFavorite.set(true);
    fixture.detectChanges();
    await settle();
    expect(text('.favorite')).toBe('bookmarkRemover dos favoritos');
  });

  it('another film in the same page clears the shown one and opens again; leaving clears the selection', async () => {
    const { fixture, settle } = await render();
    params.next(convertToParamMap({ categoryId: '4', vodId: '10' }));
    await settle();
    expect(store.setSelectedItem).toHaveBeenCalledWith(null);
    expect(store.fetchVodDetailsWithMetadata).toHaveBeenLastCalledWith({ vodId: '10', categoryId: '4' });
    store.selectedItem.set(FILM);
    fixture.destroy();
    expect(store.selectedItem()).toBeNull();
  });
});
