import { signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { MATERIAL_ANIMATIONS } from '@angular/material/core';
import { ActivatedRoute, convertToParamMap, type ParamMap } from '@angular/router';
import { BehaviorSubject } from 'rxjs';

import type { XtreamEpisode } from '../../../../shared/xtream-codes';
import { SQL_CLIENT } from '../../services/database.service';
import { DownloadService, type DownloadItem } from '../../services/download.service';
import { settled } from '../../services/testing/settled';
import { createSqliteFixture, type SqliteFixture } from '../../services/testing/sqlite-fixture';
import { provideTestTranslations } from '../../services/testing/translations';
import { fakeXtreamStore, TEST_PLAYLIST, type FakeXtreamStore } from '../../library/testing/fake-xtream-store';
import { XtreamStore } from '../../library/xtream.store';
import { PlaylistErrorActions } from '../../shared/components/playlist-error-view/playlist-error-actions';
import { SerialDetailsComponent } from './serial-details.component';

const ep = (id: number, num: XtreamEpisode['episode_num'], season: XtreamEpisode['season'], title = `E${id}`): XtreamEpisode => ({
  id,
  episode_num: num,
  season,
  title,
  container_extension: 'mkv',
});

function series() {
  return {
    info: {
      name: 'The Series',
      cover: 'http://img/cover.jpg',
      backdrop_path: [],
      rating: '8.2',
      releaseDate: '2011-04-17',
      episode_run_time: '45',
      genre: 'Drama, Fantasy',
      plot: 'Winter is coming',
      director: 'D',
      cast: 'C1, C2',
    },
    // Provider order: keys 10, 2, 1; season 1 listed 10, 2, 1; episode 11 carries another season field.
    episodes: {
      '10': [ep(101, 1, 10)],
      '2': [ep(21, 1, '2'), ep(22, 2, '2', '')],
      '1': [ep(110, 10, '1'), ep(12, 2, '1'), ep(11, 1, '01')],
    } as Record<string, XtreamEpisode[]>,
    series_id: '42',
  };
}

describe('SerialDetailsComponent', () => {
  let sqlite: SqliteFixture;
  let store: FakeXtreamStore;
  let params: BehaviorSubject<ParamMap>;
  let downloads: { activeDownloads: ReturnType<typeof signal>; completionTick: ReturnType<typeof signal>; [k: string]: unknown };

  beforeEach(async () => {
    sqlite = await createSqliteFixture();
    sqlite.db.run("INSERT INTO playlists (id, name, type) VALUES ('pl-1', 'x', 'xtream')");
    store = fakeXtreamStore();
    store.selectedItem.set(series());
    params = new BehaviorSubject(convertToParamMap({ categoryId: '5', serialId: '42' }));
    downloads = {
      activeDownloads: signal<ReadonlyMap<string, DownloadItem>>(new Map()),
      completionTick: signal(0),
      getCompletedEpisodeTitles: async () => new Set<string>(),
      getCompletedDownloadByTitle: async () => null,
      downloadEpisode: vi.fn(async () => undefined),
    };
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  const position = (season: string, num: number, current: number) =>
    sqlite.db.run(
      'INSERT INTO episode_progress (playlist_id, series_id, season, episode_num, "current_time", duration) VALUES (?, ?, ?, ?, ?, 100)',
      ['pl-1', 42, season, num, current],
    );

  async function render() {
    TestBed.configureTestingModule({
      providers: [
        provideTestTranslations('pt'),
        { provide: MATERIAL_ANIMATIONS, useValue: { animationsDisabled: true } },
        { provide: SQL_CLIENT, useValue: sqlite.client },
        { provide: XtreamStore, useValue: store },
        { provide: DownloadService, useValue: downloads },
        { provide: ActivatedRoute, useValue: { paramMap: params } },
        { provide: PlaylistErrorActions, useValue: { librarySizes: true, playlist: signal(null), canRemove: () => false, remove: () => undefined } },
      ],
    });
    const fixture = TestBed.createComponent(SerialDetailsComponent);
    const el: HTMLElement = fixture.nativeElement;
    // Every statement an action sent has been answered and drawn.
    const settle = () => settled(fixture, sqlite, { draw: true });
    await settle();
    const text = (selector: string) => el.querySelector(selector)?.textContent?.replace(/\s+/g, ' ').trim() ?? null;
    const click = async (selector: string, index = 0) => {
      (el.querySelectorAll(selector)[index] as HTMLElement).click();
      await settle();
    };
    return { fixture, el, text, click, settle };
  }

  const opened = () => {
    const args = store.openPlayer.mock.calls.at(-1)!;
    return { args, current: args[5] as XtreamEpisode, list: (args[6] as XtreamEpisode[]).map((e) => `${e.season}/${e.episode_num}`) };
  };

  it('opens: asks for the details and the favourite, shows the band and the season list', async () => {
    const { text, el } = await render();
    expect(store.fetchSerialDetailsWithMetadata).toHaveBeenCalledWith({ serialId: '42', categoryId: '5' });
    expect(store.checkFavoriteStatus).toHaveBeenCalledWith('42', 'pl-1', 'series');
    expect(text('.title')).toBe('The Series');
    expect(text('.facts')).toBe('⭐ 8.2·2011·45 min/ep');
    expect([...el.querySelectorAll('.chip')].map((c) => c.textContent)).toEqual(['Drama', 'Fantasy']);
    expect(text('.cast')).toBe('Elenco: C1, C2');
    expect(el.querySelector<HTMLElement>('.top')!.style.backgroundImage).toBe('');
    expect([...el.querySelectorAll('.season-key')].map((k) => k.textContent)).toEqual(['1', '2', '10']);
    expect(el.querySelector('.continue')).toBeNull();
  });

  it('a failed details request for this series shows the error view; once answered, the series', async () => {
    store.selectedItem.set(null);
    store.detailsFailure.set({ type: 'series', id: 42 });
    const { el, text, fixture, settle } = await render();
    expect(text('app-playlist-error-view h3')).toBe('Algo deu errado');
    expect(el.querySelector('.serial-details')).toBeNull();
    store.detailsFailure.set({ type: 'series', id: '41' });
    fixture.detectChanges();
    await settle();
    expect(el.textContent?.trim()).toBe('');
    store.detailsFailure.set(null);
    store.selectedItem.set(series());
    fixture.detectChanges();
    await settle();
    expect(text('.title')).toBe('The Series');
  });

  it.each([
    ['no selected item', null],
    ["the grid's provisional record", { id: 42, cmd: undefined, info: { name: undefined, movie_image: undefined } }],
    ['an answer without info', { episodes: series().episodes, series_id: '42' }],
    ['an info that is a list', { info: [], episodes: series().episodes, series_id: '42' }],
    ["another series' details", { ...series(), series_id: '41' }],
  ])('draws nothing with %s, until this series\' details come', async (_case, item) => {
    store.selectedItem.set(item);
    const { el, fixture, settle } = await render();
    expect(el.textContent?.trim()).toBe('');
    store.selectedItem.set(series());
    fixture.detectChanges();
    await settle();
    expect(el.querySelector('.title')?.textContent).toBe('The Series');
  });

  it.each(['abc', '0', '4.5'])('a series id %j: details still asked, no season list, no Continue, no toggle', async (serialId) => {
    params.next(convertToParamMap({ categoryId: '5', serialId }));
    store.selectedItem.set({ ...series(), series_id: serialId });
    position('1', 2, 50);
    const { el, click } = await render();
    expect(store.fetchSerialDetailsWithMetadata).toHaveBeenCalledWith({ serialId, categoryId: '5' });
    expect(el.querySelector('app-season-container')).toBeNull();
    expect(el.querySelector('.continue')).toBeNull();
    await click('.favorite');
    expect(store.toggleFavorite).not.toHaveBeenCalled();
  });

  it('plays an episode with the list in numeric order, copies keyed by their season, and leaves the store arrays alone', async () => {
    const { click } = await render();
    await click('.season-card', 0);
    // Rows show in numeric order from the start: 1, 2, 10.
    await click('.episode .play', 0);
    const { args, current, list } = opened();
    expect(args[0]).toBe('http://tv.test/series/alice/s3cret/11.mkv');
    expect(args.slice(1, 5)).toEqual(['E11', 'http://img/cover.jpg', true, false]);
    expect(current).toMatchObject({ id: 11, season: '1' });
    expect(list).toEqual(['1/1', '1/2', '1/10', '2/1', '2/2', '10/1']);
    expect(args.slice(7, 9)).toEqual([TEST_PLAYLIST, 42]);
    expect(args[10]).toBeNull();
    expect(store.addRecentItem).toHaveBeenCalledWith({ contentId: 42, playlist: store.currentPlaylist, type: 'series' });
    expect(store.selectedItem()!['episodes']['1'].map((e: XtreamEpisode) => e.id)).toEqual([110, 12, 11]);
    expect(store.selectedItem()!['episodes']['1'][2].season).toBe('01');
  });

  it('Continue shows only when the furthest position finds its episode, and plays it', async () => {
    position('01', 1, 90);
    const first = await render();
    expect(first.el.querySelector('.continue')).toBeNull();
    TestBed.resetTestingModule();
    position('1', 2, 30);
    position('2', 1, 30);
    sqlite.db.run("DELETE FROM episode_progress WHERE season = '01'");
    const { click } = await render();
    await click('.continue');
    // Equal positions: the lower season text wins.
    expect(opened().current).toMatchObject({ id: 12, season: '1' });
  });

  it('the end callback refreshes the season list first, then Continue; a mark in the list re-checks Continue', async () => {
    const { click, el, text, settle } = await render();
    await click('.season-card', 1);
    await click('.episode .play', 0);
    const callback = opened().args[9] as () => Promise<void>;
    position('2', 1, 40);
    await callback();
    await settle();
    expect(text('.episode[data-episode-num="1"] .time')).toBe('0:40 / 1:40');
    expect(el.querySelector('.continue')).not.toBeNull();
    await click('.episode[data-episode-num="1"] .watched-toggle');
    expect(el.querySelector('.continue')).toBeNull();
  });

  it('downloads an untitled episode as "Episódio" and its number, with the cover and the playlist', async () => {
    const { click } = await render();
    await click('.season-card', 1);
    await click('.episode .download', 1);
    expect(downloads['downloadEpisode']).toHaveBeenCalledWith('http://tv.test/series/alice/s3cret/22.mkv', 'Episódio 2', 'http://img/cover.jpg', 'pl-1');
  });

  it('another series in the same page asks again; the favourite toggles with the number', async () => {
    const { click, settle } = await render();
    await click('.favorite');
    expect(store.toggleFavorite).toHaveBeenCalledWith(42, 'pl-1', 'series');
    params.next(convertToParamMap({ categoryId: '6', serialId: '43' }));
    await settle();
    expect(store.fetchSerialDetailsWithMetadata).toHaveBeenLastCalledWith({ serialId: '43', categoryId: '6' });
    expect(store.checkFavoriteStatus).toHaveBeenLastCalledWith('43', 'pl-1', 'series');
  });
});
