import { CdkVirtualScrollViewport } from '@angular/cdk/scrolling';
import { signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { By } from '@angular/platform-browser';
import { of } from 'rxjs';

import { GuideClock } from '../../epg/guide-clock';
import { FavoritesService } from '../../services/favorites.service';
import { trackCalls } from '../../services/testing/settled';
import { provideTestTranslations } from '../../services/testing/translations';
import { XtreamStore } from '../../library/xtream.store';
import { GUIDE_DELAY_MS, PortalChannelsListComponent, programProgress } from './portal-channels-list.component';

const channels = (n: number) => Array.from({ length: n }, (_, i) => ({ id: i + 1, xtream_id: 100 + i, title: i % 2 ? `News ${i}` : `Sport ${i}`, type: 'live' }));
const nowSeconds = () => Math.floor(Date.now() / 1000);

describe('programProgress', () => {
  it.each([
    [-600, 600, 50],
    [0, 1200, 0],
    [-1200, 0, 100],
  ])('from %i s to %i s around now is %i %% on air', (from, to, percent) => {
    const now = nowSeconds() * 1000;
    const on = programProgress({ start_timestamp: String(now / 1000 + from), stop_timestamp: String(now / 1000 + to) }, now);
    expect(on?.progress).toBeCloseTo(percent);
    expect(on?.timing).toEqual({ start: now + from * 1000, end: now + to * 1000 });
  });

  it.each([
    [600, 1200],
    [-1200, -600],
  ])('is nothing for a programme from %i s to %i s', (from, to) => {
    const now = Date.now();
    expect(programProgress({ start_timestamp: String(now / 1000 + from), stop_timestamp: String(now / 1000 + to) }, now)).toBeNull();
  });
});

describe('PortalChannelsListComponent', () => {
  let requested: number[];
  let guide: (id: number) => unknown[];
  let toggles: unknown[][];
  let toggleAnswer: boolean | undefined;
  let clock: { now: ReturnType<typeof signal<number>>; wakeAfter: ReturnType<typeof vi.fn> };

  // The guide's delay runs on RxJS's scheduler, which keeps time with setInterval and Date: the tests move it on by hand.
  beforeEach(() => vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] }));
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  async function render({ type = 'live', playlist = { id: 'acc' } as { id: string } | null, rows = channels(200) } = {}) {
    requested = [];
    toggles = [];
    clock = { now: signal(Date.now()), wakeAfter: vi.fn() };
    const store = {
      selectItemsFromSelectedCategory: signal(rows),
      selectedContentType: signal(type),
      selectedItem: signal<unknown>(null),
      currentPlaylist: signal(playlist),
      loadChannelEpg: async (id: number) => {
        requested.push(id);
        return guide(id);
      },
      toggleFavorite: async (...args: unknown[]) => (toggles.push(args), toggleAnswer),
    };
    TestBed.configureTestingModule({
      providers: [
        provideTestTranslations('en'),
        { provide: XtreamStore, useValue: store },
        { provide: GuideClock, useValue: clock },
        {
          provide: FavoritesService,
          // A film shares channel 101's id; only the live row stars it.
          useValue: { getFavorites: (id: string) => of(id === 'acc' ? [{ xtream_id: 101, type: 'movie' }, { xtream_id: 102, type: 'live' }] : [{ xtream_id: 100, type: 'live' }]) },
        },
      ],
    });
    const favouriteReads = trackCalls(PortalChannelsListComponent.prototype, 'loadFavorites' as never);
    const guideRounds = trackCalls(PortalChannelsListComponent.prototype, 'loadEpgForVisibleChannels');
    const starClicks = trackCalls(PortalChannelsListComponent.prototype, 'toggleFavorite');
    const fixture = TestBed.createComponent(PortalChannelsListComponent);
    /** Every read, guide round and star click started so far has ended, and the list is drawn. */
    const settle = async () => {
      await fixture.whenStable();
      await starClicks.all();
      await favouriteReads.all();
      await guideRounds.all();
      await fixture.whenStable();
    };
    await settle();
    // The viewport measures itself once drawn and may move its range then: that and the guide round
    // it starts run out first, so the ranges a test sets are the last ones.
    vi.runAllTimers();
    await settle();
    const viewport = fixture.debugElement.query(By.directive(CdkVirtualScrollViewport)).componentInstance as CdkVirtualScrollViewport;
    // A range shown only briefly, as while scrolling fast.
    const pass = (start: number, end: number) => viewport.setRenderedRange({ start, end });
    // A range that stays the whole delay; a round it starts asks its rows at once.
    const stay = (start: number, end: number) => {
      const before = guideRounds.calls.length;
      pass(start, end);
      vi.advanceTimersByTime(GUIDE_DELAY_MS);
      return guideRounds.calls.slice(before);
    };
    // ... and the round it started has ended and is drawn.
    const report = async (start: number, end: number) => {
      await Promise.all(stay(start, end));
      await fixture.whenStable();
    };
    return { fixture, el: fixture.nativeElement as HTMLElement, store, list: fixture.componentInstance, report, pass, stay, settle };
  }

  beforeEach(() => {
    toggleAnswer = true;
    const now = nowSeconds();
    guide = (id) => [{ title: `Show of ${id}`, start_timestamp: String(now - 600), stop_timestamp: String(now + 600) }];
  });

  it('asks each channel of a reported range once, in order, whatever the answer', async () => {
    guide = (id) => (id === 111 ? [] : [{ title: `Show of ${id}`, start_timestamp: '0', stop_timestamp: '1' }]);
    const { report, list } = await render();
    requested = [];
    await report(10, 14);
    await report(12, 16);
    await report(10, 14);
    expect(requested).toEqual([110, 111, 112, 113, 114, 115]);
    expect(list.currentPrograms().get(110)).toBe('Show of 110');
    expect(list.currentPrograms().has(111)).toBe(false);
    // Off air: a title without times.
    expect(list.currentProgramsProgress().has(110)).toBe(false);
  });

  it('asks nothing for rows that scroll past, and stops asking rows scrolled away from', async () => {
    let answer!: () => void;
    const { report, pass, stay, settle } = await render();
    requested = [];
    for (let start = 20; start < 60; start += 10) pass(start, start + 4);
    await report(80, 84);
    expect(requested).toEqual([180, 181, 182, 183]);
    // The first answer of a range is slow; the list moves on before it comes.
    const held = guide;
    guide = (id) => (id === 190 ? new Promise<void>((resolve) => (answer = resolve)).then(() => held(id)) : held(id)) as never;
    requested = [];
    stay(90, 94);
    expect(requested).toEqual([190]);
    await report(120, 122);
    answer();
    await settle();
    expect(requested).toEqual([190, 220, 221]);
    // Back where it was: the rows left out are asked then, and 190 not again.
    await report(90, 94);
    expect(requested).toEqual([190, 220, 221, 191, 192, 193]);
  });

  it('requests the filtered rows at the reported places, only on the next report', async () => {
    const { report, list, fixture } = await render();
    await report(0, 3);
    requested = [];
    list.searchString.set('news');
    await fixture.whenStable();
    // Same range as before: the viewport reports nothing, so the new rows there wait.
    await report(0, 3);
    expect(requested).toEqual([]);
    await report(3, 6);
    expect(requested).toEqual([107, 109, 111]);
  });

  it.each([
    ['another content type', { type: 'vod' }],
    ['no current playlist', { playlist: null }],
  ])('asks nothing with %s', async (_case, options) => {
    const { report } = await render(options as never);
    await report(0, 5);
    expect(requested).toEqual([]);
  });

  it('draws the programme on air with its times, and a placeholder elsewhere', async () => {
    const { report, el, list } = await render({ rows: channels(3) });
    await report(0, 1);
    const rows = [...el.querySelectorAll('.channel-row')];
    expect(rows[0].querySelector('.program-title')?.textContent?.trim()).toBe('Show of 100');
    const timing = list.programTimings().get(100)!;
    expect(rows[0].querySelector('.program-time.start')?.textContent).toBe(new Date(timing.start).toTimeString().slice(0, 5));
    expect(parseFloat((rows[0].querySelector('.fill') as HTMLElement).style.width)).toBeCloseTo(50, 0);
    const other = rows.find((row) => row.getAttribute('data-stream-id') !== '100' && !list.currentPrograms().has(Number(row.getAttribute('data-stream-id'))));
    if (other) expect(other.querySelector('.program-placeholder')).not.toBeNull();
  });

  it('drawn rows follow the clock: the bar moves, and a programme that ends is asked for the next once', async () => {
    const start = nowSeconds();
    const shows = (id: number) => [
      { title: `Show of ${id}`, start_timestamp: String(start - 60), stop_timestamp: String(start + 60) },
      { title: `Next of ${id}`, start_timestamp: String(start + 60), stop_timestamp: String(start + 180) },
    ];
    const asked = new Map<number, number>();
    guide = (id) => {
      asked.set(id, (asked.get(id) ?? 0) + 1);
      return asked.get(id)! > 1 ? shows(id).slice(1) : shows(id);
    };
    const { report, el, settle } = await render({ rows: channels(200) });
    clock.now.set(start * 1000);
    await report(0, 2);
    const drawn = () =>
      [...el.querySelectorAll('.channel-row')]
        .filter((row) => Number(row.getAttribute('data-stream-id')) < 102)
        .map((row) => [row.querySelector('.program-title')?.textContent?.trim(), Math.round(parseFloat((row.querySelector('.fill') as HTMLElement)?.style.width))]);
    expect(drawn()).toEqual([['Show of 100', 50], ['Show of 101', 50]]);
    // The clock is woken at the end on air, not left to its minute.
    expect(clock.wakeAfter).toHaveBeenLastCalledWith((start + 60) * 1000);

    requested = [];
    clock.now.set((start + 30) * 1000);
    await settle();
    expect(drawn()).toEqual([['Show of 100', 75], ['Show of 101', 75]]);
    expect(requested).toEqual([]);

    vi.setSystemTime((start + 90) * 1000);
    clock.now.set((start + 90) * 1000);
    await vi.waitFor(async () => {
      await settle();
      expect(drawn()).toEqual([['Next of 100', 25], ['Next of 101', 25]]);
    });
    // Only the drawn rows were asked, once each.
    expect(requested).toEqual([100, 101]);
    clock.now.set((start + 100) * 1000);
    await settle();
    expect(requested).toEqual([100, 101]);
    expect(clock.wakeAfter).toHaveBeenLastCalledWith((start + 180) * 1000);
  });

  it('stars follow the account as it loads after the list opened, and as it changes', async () => {
    const { el, store, settle } = await render({ rows: channels(4), playlist: null });
    const stars = () => [100, 102].map((id) => el.querySelector(`[data-stream-id="${id}"] .star-button mat-icon`)?.textContent?.trim());
    expect(stars()).toEqual(['star_outline', 'star_outline']);
    store.currentPlaylist.set({ id: 'acc' });
    await settle();
    expect(stars()).toEqual(['star_outline', 'star']);
    store.currentPlaylist.set({ id: 'other' });
    await settle();
    expect(stars()).toEqual(['star', 'star_outline']);
  });

  it('stars live favourites only and toggles the live row without playing it', async () => {
    const { el, list, settle } = await render({ rows: channels(4) });
    const star = (id: number) => el.querySelector(`[data-stream-id="${id}"] .star-button mat-icon`)?.textContent?.trim();
    expect(star(101)).toBe('star_outline');
    expect(star(102)).toBe('star');
    const played: unknown[] = [];
    list.playClicked.subscribe((row) => played.push(row));
    (el.querySelector('[data-stream-id="101"] .star-button') as HTMLElement).click();
    await settle();
    expect(toggles).toEqual([[101, 'acc', 'live']]);
    expect(star(101)).toBe('star');
    toggleAnswer = undefined;
    (el.querySelector('[data-stream-id="102"] .star-button') as HTMLElement).click();
    await settle();
    expect(star(102)).toBe('star_outline');
    expect(played).toEqual([]);
    (el.querySelector('[data-stream-id="100"]') as HTMLElement).click();
    expect(played).toEqual([expect.objectContaining({ xtream_id: 100 })]);
  });
});
