import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { ActivatedRoute, convertToParamMap } from '@angular/router';
import { Observable, of, throwError } from 'rxjs';

import { TRAILER_EMBED_BASE } from '../../../environments/environment';
import { PlaylistsService } from '../../services/playlists.service';
import { provideTestTranslations } from '../../services/testing/translations';
import { PortalFilmItem, VodDetailsComponent } from './vod-details.component';

const PORTAL_FILM: PortalFilmItem = {
  id: '77',
  cmd: 'ffmpeg http://portal/77',
  info: {
    name: 'Portal Film',
    movie_image: 'http://img/77.jpg',
    description: 'A <b>plot</b>',
    releasedate: '2001',
    genre: 'Drama',
    actors: '',
    director: 0,
    country: '0',
    rating_imdb: '0',
  },
};

const XTREAM_FILM: PortalFilmItem = {
  info: { name: 'Xtream Film', movie_image: 'http://img/9.jpg', backdrop_path: ['http://img/b".jpg'], youtube_trailer: 'dQw4w9WgXcQ' },
  movie_data: { stream_id: 9, name: 'Xtream Film (2020)', container_extension: 'mp4' },
};

interface Setup {
  favorites?: Observable<unknown[]>;
  route?: { id?: string; parentId?: string } | null;
}

async function render(item: PortalFilmItem, { favorites = of([]), route = { id: 'portal-1' } }: Setup = {}) {
  const getPortalFavorites = vi.fn(() => favorites);
  const providers: unknown[] = [provideTestTranslations('pt'), { provide: PlaylistsService, useValue: { getPortalFavorites } }];
  if (route) {
    const params = (id?: string) => ({ snapshot: { paramMap: convertToParamMap(id ? { id } : {}) } });
    providers.push({ provide: ActivatedRoute, useValue: { ...params(route.id), parent: params(route.parentId) } });
  }
  TestBed.configureTestingModule({ providers: providers as never[] });
  const fixture = TestBed.createComponent(HostComponent);
  fixture.componentInstance.item.set(item);
  await fixture.whenStable();
  const el: HTMLElement = fixture.nativeElement;
  const host = fixture.componentInstance;
  const text = (selector: string) => el.querySelector(selector)?.textContent?.trim() ?? null;
  const click = async (selector: string) => {
    (el.querySelector(selector) as HTMLElement).click();
    await fixture.whenStable();
  };
  return { fixture, el, host, text, click, getPortalFavorites };
}

describe('VodDetailsComponent (portal film view)', () => {
  it('shows the title, the plain-text description and only the facts that hold a value', async () => {
    const { el, text } = await render(PORTAL_FILM);
    expect(text('.title')).toBe('Portal Film');
    // Provider text is text, never markup.
    expect(el.querySelector('.description b')).toBeNull();
    expect(text('.description')).toBe('A <b>plot</b>');
    const facts = [...el.querySelectorAll('.fact')].map((row) => row.textContent!.replace(/\s+/g, ' ').trim());
    // actors "" and director 0 hide their rows; the text "0" is a value, but a rating of "0" is none.
    expect(facts).toEqual(['Data de lançamento: 2001', 'Gênero: Drama', 'País: 0']);
    expect(el.querySelector('.cover')!.getAttribute('src')).toBe('http://img/77.jpg');
    expect(el.querySelector<HTMLElement>('.film')!.style.backgroundImage).toBe('');
    expect(el.querySelector('.film')!.classList).not.toContain('dark-surface');
    expect(el.querySelector('.trailer')).toBeNull();
  });

  it.each([
    [{ rating: '7.5' }, ['Avaliação IMDB: 7.5']],
    [{ rating: '7.5', rating_imdb: '8.1' }, ['Avaliação IMDB: 8.1']],
    [{ rating: '', rating_imdb: '' }, []],
    // Servers send "0" for a film nobody rated.
    [{ rating: '0' }, []],
    [{ rating: '0.0', rating_imdb: '' }, []],
    [{ rating: 0, rating_imdb: '0' }, []],
    [{ rating: '6.5', rating_imdb: '0' }, ['Avaliação IMDB: 6.5']],
  ])('a film with %j shows the rating facts %j', async (ratings, facts) => {
    const { el } = await render({ ...XTREAM_FILM, info: { ...XTREAM_FILM.info, ...ratings } });
    expect([...el.querySelectorAll('.fact')].map((row) => row.textContent!.replace(/\s+/g, ' ').trim())).toEqual(facts);
  });

  it('replaces a poster that fails to load, and shows "No cover" without one', async () => {
    const { el, fixture } = await render(PORTAL_FILM);
    const cover = el.querySelector<HTMLImageElement>('.cover')!;
    cover.dispatchEvent(new Event('error'));
    expect(cover.getAttribute('src')).toBe('./assets/images/default-poster.png');
    fixture.componentInstance.item.set({ ...PORTAL_FILM, info: { name: 'Bare' } });
    await fixture.whenStable();
    expect(el.querySelector('.cover')).toBeNull();
    expect(el.querySelector('.no-cover')!.textContent).toBe('No cover');
  });

  it('draws the backdrop under the gradient, quoted, and a sandboxed trailer frame of the embed address', async () => {
    const { el } = await render(XTREAM_FILM);
    const background = el.querySelector<HTMLElement>('.film')!.style.backgroundImage;
    expect(background).toContain('linear-gradient');
    expect(background).toContain('http://img/b');
    expect(background).not.toContain('b".jpg');
    // The dark shade lies under the texts and buttons in the light theme too.
    expect(el.querySelector('.film')!.classList).toContain('dark-surface');
    const frame = el.querySelector('iframe')!;
    expect(el.querySelector('.trailer h3')!.textContent).toBe('Trailer do YouTube');
    expect(frame.getAttribute('src')).toBe(`${TRAILER_EMBED_BASE}dQw4w9WgXcQ`);
    expect(TRAILER_EMBED_BASE).toMatch(/^https:\/\/[^/]+\/embed\/$/);
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts allow-same-origin allow-presentation allow-popups');
    expect(frame.getAttribute('title')).toBe('YouTube video player');
    expect(frame.getAttribute('referrerpolicy')).toBe('strict-origin-when-cross-origin');
  });

  it.each(['', 'abc/../../x', 'id?autoplay=1', 'javascript:alert(1)', 'a'.repeat(33), 42])(
    'shows no trailer section for the id %j',
    async (id) => {
      const { el } = await render({ ...XTREAM_FILM, info: { ...XTREAM_FILM.info, youtube_trailer: id } });
      expect(el.querySelector('.trailer')).toBeNull();
      expect(el.querySelector('iframe')).toBeNull();
    },
  );

  it('reads the favourites of the route id, else the parent id, else of the current playlist', async () => {
    const cases: [Setup['route'], string | undefined][] = [
      [{ id: 'a', parentId: 'b' }, 'a'],
      [{ parentId: 'b' }, 'b'],
      [{}, undefined],
      [null, undefined],
    ];
    for (const [route, expected] of cases) {
      TestBed.resetTestingModule();
      const { getPortalFavorites } = await render(PORTAL_FILM, { route });
      expect(getPortalFavorites).toHaveBeenCalledWith(expected);
    }
  });

  it.each([
    ['a portal favourite by its details id', PORTAL_FILM, [{ id: '77', details: { id: '77' } }], true],
    ['an Xtream Codes favourite by its stream id', XTREAM_FILM, [{ stream_id: 9 }], true],
    ['only strictly equal ids', XTREAM_FILM, [{ stream_id: '9' }, { details: { id: 9 } }], false],
    ['an Xtream Codes film favourite that says it is one', XTREAM_FILM, [{ stream_id: 9, stream_type: 'movie' }], true],
    ['only a film: a channel and a series of the same number are not', XTREAM_FILM, [{ stream_id: 9, stream_type: 'live' }, { stream_id: 9, stream_type: 'series' }], false],
    ['a favourite without details or stream id', PORTAL_FILM, [{ id: '77' }], false],
  ])('recognises %s', async (_what, item, favorites, expected) => {
    const { text } = await render(item, { favorites: of(favorites) });
    expect(text('.favorite')).toBe(expected ? 'starRemover dos favoritos' : 'star_outlineAdicionar aos favoritos');
  });

  it('shows the add button when the favourites cannot be read', async () => {
    const { el } = await render(PORTAL_FILM, { favorites: throwError(() => new Error('No current playlist')) });
    expect(el.querySelector('.favorite.add')).not.toBeNull();
  });

  it('a portal film: add carries the portal record, then remove carries its id, and the button flips each time', async () => {
    const { host, click, el } = await render(PORTAL_FILM);
    await click('.favorite');
    expect(host.added).toEqual([
      { name: 'Portal Film', stream_id: '77', cover: 'http://img/77.jpg', cmd: 'ffmpeg http://portal/77', details: PORTAL_FILM },
    ]);
    expect(Object.keys(host.added[0])).toEqual(['name', 'stream_id', 'cover', 'cmd', 'details']);
    expect(el.querySelector('.favorite.remove')).not.toBeNull();
    await click('.favorite');
    expect(host.removed).toEqual(['77']);
    expect(el.querySelector('.favorite.add')).not.toBeNull();
  });

  it('an Xtream Codes film: the Xtream record to add, its stream id to remove', async () => {
    const { host, click } = await render(XTREAM_FILM, { favorites: of([{ stream_id: 9 }]) });
    await click('.favorite');
    expect(host.removed).toEqual([9]);
    await click('.favorite');
    expect(host.added).toEqual([{ name: 'Xtream Film (2020)', stream_id: 9, container_extension: 'mp4', cover: 'http://img/9.jpg', stream_type: 'movie' }]);
  });

  it('without info takes the info of its details, and without either shows a bare view whose play still works', async () => {
    const recent: PortalFilmItem = { id: '5', cmd: 'c', details: { info: { name: 'From details', genre: 'Horror' } } };
    const { text, fixture, el, host, click } = await render(recent);
    expect(text('.title')).toBe('From details');
    expect(text('.fact')).toContain('Horror');
    const bare: PortalFilmItem = { id: '6', cmd: 'c' };
    fixture.componentInstance.item.set(bare);
    await fixture.whenStable();
    expect(text('.no-cover')).toBe('No cover');
    expect(el.querySelectorAll('.fact').length).toBe(0);
    await click('.play');
    expect(host.played).toEqual([bare]);
    expect(text('.play')).toBe('play_arrowReproduzir');
  });
});

@Component({
  imports: [VodDetailsComponent],
  template: `<app-vod-details
    [item]="item()"
    (playClicked)="played.push($event)"
    (addToFavoritesClicked)="added.push($event)"
    (removeFromFavoritesClicked)="removed.push($event)"
  />`,
})
class HostComponent {
  readonly item = signal<PortalFilmItem>({});
  readonly played: unknown[] = [];
  readonly added: Record<string, unknown>[] = [];
  readonly removed: unknown[] = [];
}
