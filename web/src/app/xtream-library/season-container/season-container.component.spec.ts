import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { MATERIAL_ANIMATIONS } from '@angular/material/core';

import type { XtreamEpisode } from '../../../../shared/xtream-codes';
import { DatabaseService, SQL_CLIENT } from '../../services/database.service';
import { DownloadService, type DownloadItem } from '../../services/download.service';
import { ControlledObserver } from '../../services/testing/controlled-observer';
import { settled } from '../../services/testing/settled';
import { createSqliteFixture, type SqliteFixture } from '../../services/testing/sqlite-fixture';
import { provideTestTranslations } from '../../services/testing/translations';
import type { SeasonMap } from '../title-details';
import { EPISODE_ROWS_STEP, SeasonContainerComponent, firstEpisodeRows } from './season-container.component';

const ep = (id: number, num: XtreamEpisode['episode_num'], title = `Episode ${id}`, info: XtreamEpisode['info'] = {}): XtreamEpisode => ({
  id,
  episode_num: num,
  season: '1',
  title,
  container_extension: 'mp4',
  info,
});

// Season 1 listed by the provider as 10, 2, 1; season 2 has no own season field matching its key.
const SEASONS: SeasonMap = {
  '10': [ep(101, 1)],
  '2': [ep(21, 1, 'Two One', { duration: '45 min', rating: 8.1, plot: 'Plot <i>2</i>' }), ep(22, 2), ep(23, 3, '')],
  '1': [ep(110, 10), ep(12, 2), ep(11, 1)],
  '3': [],
};

class FakeDownloads {
  readonly activeDownloads = signal<ReadonlyMap<string, DownloadItem>>(new Map());
  readonly completionTick = signal(0);
  completed = new Set<string>();
  files = new Map<string, string>();
  readonly opened: string[] = [];
  getCompletedEpisodeTitles = vi.fn(async () => new Set(this.completed));
  getCompletedDownloadByTitle = vi.fn(async (title: string) => (this.files.has(title) ? ({ file_path: this.files.get(title) } as DownloadItem) : null));
  openFile = vi.fn(async (path: string) => void this.opened.push(path));
}

describe('SeasonContainerComponent', () => {
  let fixture: SqliteFixture;
  let downloads: FakeDownloads;

  beforeEach(async () => {
    fixture = await createSqliteFixture();
    fixture.db.run("INSERT INTO playlists (id, name, type) VALUES ('pl-a', 'x', 'xtream'), ('pl-b', 'y', 'xtream')");
    downloads = new FakeDownloads();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  async function render(seasons: SeasonMap | null = SEASONS, ids: { seriesId: number; portalId: string } = { seriesId: 42, portalId: 'pl-a' }) {
    TestBed.configureTestingModule({
      providers: [
        provideTestTranslations('pt'),
        { provide: MATERIAL_ANIMATIONS, useValue: { animationsDisabled: true } },
        { provide: SQL_CLIENT, useValue: fixture.client },
        { provide: DownloadService, useValue: downloads },
      ],
    });
    const host = TestBed.createComponent(HostComponent);
    host.componentInstance.seasons.set(seasons);
    host.componentInstance.seriesId.set(ids.seriesId);
    host.componentInstance.portalId.set(ids.portalId);
    const el: HTMLElement = host.nativeElement;
    // Every statement an action sent has been answered and drawn.
    const settle = () => settled(host, fixture);
    await settle();
    const text = (selector: string) => {
      const node = el.querySelector(selector);
      return node ? words(node) : null;
    };
    const all = (selector: string) => [...el.querySelectorAll(selector)].map(words);
    const click = async (selector: string, index = 0) => {
      (el.querySelectorAll(selector)[index] as HTMLElement).click();
      await settle();
    };
    const openSeason = (key: string) => click('.season-card', Object.keys(seasons ?? {}).sort((a, b) => Number(a) - Number(b)).indexOf(key));
    const rowOf = (num: number) => el.querySelector(`.episode[data-episode-num="${num}"]`) as HTMLElement;
    const component = host.debugElement.children[0].componentInstance as SeasonContainerComponent;
    return { host, el, text, all, click, openSeason, rowOf, settle, component };
  }

  const mark = (season: string, num: number, playlist = 'pl-a', series = 42) =>
    fixture.db.run('INSERT INTO watched_episodes (playlist_id, series_id, season, episode_num) VALUES (?, ?, ?, ?)', [playlist, series, season, num]);
  const position = (season: string, num: number, current: number, duration: number) =>
    fixture.db.run(
      'INSERT INTO episode_progress (playlist_id, series_id, season, episode_num, "current_time", duration) VALUES (?, ?, ?, ?, ?, ?)',
      ['pl-a', 42, season, num, current, duration],
    );
  const count = (sql: string) => Number(fixture.db.exec(sql)[0].values[0][0]);

  describe('season view', () => {
    it('counts the series, puts the cards in numeric order and shows each season share watched', async () => {
      mark('2', 1);
      // A mark under another season text, another series or another playlist does not count.
      mark('02', 2);
      mark('2', 2, 'pl-a', 43);
      mark('2', 3, 'pl-b');
      const { all } = await render();
      expect(all('.stat')).toEqual(['4 Total de Temporadas', '7 Total de Episódios', '1 Episódios Assistidos', '14% Progresso de Visualização']);
      expect(all('.season-card')).toEqual([
        'Temporada 1 3 ep 0% chevron_right',
        'Temporada 2 3 ep 33% chevron_right',
        'Temporada 3 0 ep 0% chevron_right',
        'Temporada 10 1 ep 0% chevron_right',
      ]);
    });

    it('one of eight watched reads 13 %, and a series without episodes reads zeros', async () => {
      mark('1', 1);
      const { all } = await render({ '1': [1, 2, 3, 4, 5, 6, 7, 8].map((n) => ep(n, n)) });
      expect(all('.stat .value')).toEqual(['1', '8', '1', '13%']);
      TestBed.resetTestingModule();
      const bare = await render(null);
      expect(bare.all('.stat .value')).toEqual(['0', '0', '0', '0%']);
      expect(bare.all('.season-card')).toEqual([]);
    });
  });

  describe('episode view', () => {
    it('lists the open season in numeric order with its marks, positions and texts', async () => {
      mark('1', 2);
      position('1', 10, 724.5, 2710);
      position('1', 2, 30, 60);
      position('1', 1, 12, 0);
      const { text, all, openSeason, rowOf, el } = await render();
      await openSeason('1');
      expect(text('.season-title')).toBe('Temporada 1 — 3 ep');
      expect(all('.episode .number')).toEqual(['1', '2', '10']);
      expect(text('.episode[data-episode-num="10"] .time')).toBe('12:04 / 45:10');
      expect(rowOf(10).querySelector<HTMLElement>('.thumb-fill')!.style.width).toBe(`${(724.5 / 2710) * 100}%`);
      // Watched and still holding a position (played again): both show.
      expect(rowOf(2).classList).toContain('watched');
      expect(text('.episode[data-episode-num="2"] .meta')).toBe('check_circle Assistido 0:30 / 1:00');
      expect(text('.episode[data-episode-num="1"] .time')).toBe('0:12 / 0:00');
      expect(rowOf(1).querySelector<HTMLElement>('.thumb-fill')!.style.width).toBe('0%');
      expect(el.querySelectorAll('.episode img').length).toBe(0);
    });

    it('shows the provider texts as text, the rating and length, and an empty title line', async () => {
      const { openSeason, rowOf, text } = await render();
      await openSeason('2');
      expect(text('.episode[data-episode-num="1"] .meta')).toBe('45 min ★ 8.1');
      expect(rowOf(1).querySelector('.plot i')).toBeNull();
      expect(text('.episode[data-episode-num="1"] .plot')).toBe('Plot <i>2</i>');
      expect(text('.episode[data-episode-num="3"] .episode-title')).toBe('');
    });

    it('marking deletes the position, counts the mark and tells the page; unmarking brings no position back', async () => {
      position('2', 1, 30, 60);
      const { openSeason, click, rowOf, text, host, all } = await render();
      await openSeason('2');
      expect(rowOf(1).querySelector('.thumb-bar')).not.toBeNull();
      await click('.episode[data-episode-num="1"] .watched-toggle');
      expect(count("SELECT COUNT(*) FROM watched_episodes WHERE season = '2' AND episode_num = 1")).toBe(1);
      expect(count('SELECT COUNT(*) FROM episode_progress')).toBe(0);
      expect(rowOf(1).querySelector('.thumb-bar')).toBeNull();
      expect(text('.episode[data-episode-num="1"] .meta')).toBe('45 min ★ 8.1 check_circle Assistido');
      expect(rowOf(1).querySelector('.watched-toggle mat-icon')!.textContent).toBe('check_circle');
      expect(host.componentInstance.changes).toBe(1);
      expect(host.componentInstance.played).toEqual([]);

      await click('.episode[data-episode-num="1"] .watched-toggle');
      expect(count('SELECT COUNT(*) FROM watched_episodes')).toBe(0);
      expect(rowOf(1).querySelector('.watched-toggle mat-icon')!.textContent).toBe('radio_button_unchecked');
      expect(rowOf(1).querySelector('.thumb-bar')).toBeNull();
      await click('.back');
      expect(all('.stat .value')[2]).toBe('0');
    });

    it('a mark stored but a failed position deletion shows watched and keeps the position', async () => {
      position('2', 1, 30, 60);
      const { openSeason, click, text } = await render();
      await openSeason('2');
      fixture.failNext(/^DELETE FROM episode_progress/);
      await click('.episode[data-episode-num="1"] .watched-toggle');
      expect(console.error).toHaveBeenCalledWith('Error toggling episode watched status:', 'injected failure');
      expect(text('.episode[data-episode-num="1"] .meta')).toBe('45 min ★ 8.1 check_circle Assistido 0:30 / 1:00');
    });

    it('an episode without a number cannot be marked; a real 0 can', async () => {
      const { openSeason, el } = await render({ '1': [ep(1, ''), ep(2, 0)] });
      await openSeason('1');
      // Numbers first: the 0 row, then the one without a number.
      const toggles = [...el.querySelectorAll<HTMLButtonElement>('.watched-toggle')];
      expect(toggles.map((t) => t.disabled)).toEqual([false, true]);
    });

    it('a row click and the play button each emit the episode once; download emits only downloadClicked', async () => {
      const { openSeason, click, host } = await render();
      await openSeason('2');
      await click('.episode[data-episode-num="2"] .play');
      await click('.episode[data-episode-num="2"] .episode-title');
      await click('.episode[data-episode-num="3"] .download');
      expect(host.componentInstance.played.map((e) => e.id)).toEqual([22, 22]);
      expect(host.componentInstance.downloaded.map((e) => e.id)).toEqual([23]);
    });

    it('follows downloads by title: live ones spin, completed ones open their file, re-read on each completion', async () => {
      downloads.activeDownloads.set(new Map([['d1', { content_title: 'Two One', content_type: 'episode', status: 'failed' } as DownloadItem]]));
      downloads.completed = new Set(['Episódio 3']);
      downloads.files.set('Episódio 3', '/downloads/Episódio 3.mp4');
      const { openSeason, rowOf, click, host, settle } = await render();
      await openSeason('2');
      expect(rowOf(1).querySelector<HTMLButtonElement>('.downloading')!.disabled).toBe(true);
      expect(rowOf(1).querySelector('.status')!.textContent).toBe('sync');
      expect(rowOf(3).classList).toContain('downloaded');
      await click('.episode[data-episode-num="3"] .offline');
      expect(downloads.opened).toEqual(['/downloads/Episódio 3.mp4']);
      expect(host.componentInstance.played).toEqual([]);

      downloads.activeDownloads.set(new Map());
      downloads.completed = new Set(['Episódio 3', 'Two One']);
      downloads.completionTick.set(1);
      await settle();
      expect(rowOf(1).querySelector('.offline')).not.toBeNull();
    });
  });

  describe('a long season', () => {
    beforeEach(() => {
      ControlledObserver.last = null;
      vi.stubGlobal('IntersectionObserver', ControlledObserver);
    });
    afterEach(() => vi.unstubAllGlobals());

    it('draws the first rows at once and the rest as the end comes near, each row with its mark and position', async () => {
      const total = EPISODE_ROWS_STEP * 2 + 5;
      mark('1', total);
      position('1', total - 1, 60, 120);
      mark('2', 1);
      const { el, openSeason, rowOf, settle, text, click } = await render({
        '1': Array.from({ length: total }, (_, i) => ep(i + 1, i + 1)),
        '2': [ep(900, 1)],
      });
      await openSeason('1');
      const drawn = () => el.querySelectorAll('.episode').length;
      // One screenful first: no more rows than the window can show.
      const first = firstEpisodeRows(innerHeight);
      expect(first * 90).toBeGreaterThanOrEqual(innerHeight);
      expect(first).toBeLessThan(EPISODE_ROWS_STEP);
      expect(drawn()).toBe(first);
      expect(text('.season-title')).toBe(`Temporada 1 — ${total} ep`);
      for (let step = 0; step < 2; step++) {
        ControlledObserver.last!.reach();
        await settle();
      }
      expect(drawn()).toBe(total);
      expect([...el.querySelectorAll('.episode .number')].map((node) => Number(node.textContent))).toEqual(Array.from({ length: total }, (_, i) => i + 1));
      expect(rowOf(total).classList).toContain('watched');
      expect(text(`.episode[data-episode-num="${total - 1}"] .time`)).toBe('1:00 / 2:00');
      expect(el.querySelector('.more-episodes')).toBeNull();
      // Another season opened, then this one again: each starts from its first rows.
      await click('.back');
      await openSeason('2');
      expect(rowOf(1).classList).toContain('watched');
      await click('.back');
      await openSeason('1');
      expect(drawn()).toBe(first);
    });
  });

  it('new ids bring back the season view and read that series', async () => {
    mark('1', 1, 'pl-b', 7);
    const { openSeason, host, settle, el, all } = await render();
    await openSeason('1');
    host.componentInstance.seriesId.set(7);
    host.componentInstance.portalId.set('pl-b');
    await settle();
    expect(el.querySelector('.season-grid')).not.toBeNull();
    expect(all('.stat .value')[2]).toBe('1');
  });

  it('refreshProgress shows what was stored meanwhile and keeps the open season', async () => {
    const { openSeason, component, settle, text, rowOf } = await render();
    await openSeason('1');
    position('1', 2, 90, 100);
    mark('1', 1);
    await component.refreshProgress();
    await settle();
    expect(text('.episode[data-episode-num="2"] .time')).toBe('1:30 / 1:40');
    expect(rowOf(1).classList).toContain('watched');
  });

  it('a failed load is logged and leaves the marks read before', async () => {
    mark('1', 1);
    const { component, openSeason, rowOf } = await render();
    fixture.failNext(/FROM watched_episodes/);
    await component.refreshProgress();
    expect(console.error).toHaveBeenCalledWith('Error loading watched episodes:', 'injected failure');
    await openSeason('1');
    expect(rowOf(1).classList).toContain('watched');
  });
});

/** The visible words of a node, one blank between the texts of its pieces. */
function words(node: Element): string {
  const texts: string[] = [];
  const walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
  while (walker.nextNode()) texts.push(walker.currentNode.textContent!.trim());
  return texts.filter(Boolean).join(' ');
}

@Component({
  imports: [SeasonContainerComponent],
  template: `<app-season-container
    [seasons]="seasons()"
    [seriesId]="seriesId()"
    [portalId]="portalId()"
    (episodeClicked)="played.push($event)"
    (downloadClicked)="downloaded.push($event)"
    (progressChanged)="changes = changes + 1"
  />`,
})
class HostComponent {
  readonly seasons = signal<SeasonMap | null>(null);
  readonly seriesId = signal(0);
  readonly portalId = signal('');
  readonly played: XtreamEpisode[] = [];
  readonly downloaded: XtreamEpisode[] = [];
  changes = 0;
}
