import { signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { MatDialog } from '@angular/material/dialog';
import { MockStore, provideMockStore } from '@ngrx/store/testing';
import { BehaviorSubject } from 'rxjs';

import type { EpgProgram } from '../../../../shared/host-commands';
import { EpgService } from '../../epg/epg.service';
import { GuideClock } from '../../epg/guide-clock';
import { epgProgram } from '../../epg/testing/programs';
import { inZone } from '../../services/testing/time-zone';
import { provideTestTranslations } from '../../services/testing/translations';
import { resetActiveEpgProgram, setActiveEpgProgram, setCurrentEpgProgram } from '../../state/playlists.actions';
import { selectActive } from '../../state/playlists.selectors';
import { EpgListComponent } from './epg-list.component';

const NOW = new Date('2026-12-15T15:10:00.000Z'); // 12:10 in São Paulo
const at = (hoursFromNow: number) => new Date(NOW.getTime() + hoursFromNow * 3_600_000).toISOString();

const CHANNEL = {
  id: 'c1',
  name: 'Canal Um',
  tvg: { id: '', name: '', logo: 'http://logo/1.png', url: '', rec: '' },
  timeshift: '',
  catchup: { type: '', days: '3', source: '' },
  epgParams: '',
};

const PAST = epgProgram(at(-26), at(-25), 'Tom & Jerry <b>Live</b>', { desc: 'Cartoons' });
const OLD = epgProgram(at(-80), at(-79), 'Too old');
const ON_AIR = epgProgram(at(-0.5), at(0.5), 'Jornal');
const LATER = epgProgram(at(2), at(3), 'Filme');
const TOMORROW = epgProgram(at(24), at(25), 'Amanhã');

async function render(list: EpgProgram[], active: unknown = CHANNEL) {
  const programs$ = new BehaviorSubject<EpgProgram[]>(list);
  const clock = { now: signal(Date.now()), wakeAfter: vi.fn() };
  TestBed.configureTestingModule({
    providers: [
      provideTestTranslations('pt'),
      provideMockStore({ selectors: [{ selector: selectActive, value: active }] }),
      { provide: EpgService, useValue: { currentEpgPrograms$: programs$ } },
      { provide: GuideClock, useValue: clock },
      { provide: MatDialog, useValue: { open: vi.fn() } },
    ],
  });
  const store = TestBed.inject(MockStore);
  const dispatch = vi.spyOn(store, 'dispatch');
  const fixture = TestBed.createComponent(EpgListComponent);
  await fixture.whenStable();
  const el: HTMLElement = fixture.nativeElement;
  const text = (selector: string) => el.querySelector(selector)?.textContent?.trim() ?? null;
  const rows = () => [...el.querySelectorAll<HTMLElement>('.program')];
  const titles = () => rows().map((row) => row.querySelector('.program-title')!.textContent!.trim());
  const clickRow = async (title: string) => {
    rows().find((row) => row.querySelector('.program-title')!.textContent!.trim() === title)!.click();
    await fixture.whenStable();
  };
  const click = async (selector: string) => {
    el.querySelector<HTMLElement>(selector)!.click();
    await fixture.whenStable();
  };
  return { fixture, el, store, dispatch, programs$, clock, text, rows, titles, clickRow, click };
}

describe('EpgListComponent', () => {
  inZone('America/Sao_Paulo');
  beforeEach(() => vi.useFakeTimers({ now: NOW, toFake: ['Date'] }));
  afterEach(() => {
    vi.useRealTimers();
    TestBed.inject(MockStore).resetSelectors();
  });

  it('shows today with the channel and the programme on air, and hands that programme to the store', async () => {
    const { text, titles, dispatch } = await render([OLD, LATER, ON_AIR, TOMORROW]);
    expect(text('.channel-name')).toBe('Canal Um');
    expect(text('.playing-now')).toBe('Jornal');
    expect(text('.date-today')).toBe('December 15th, Tuesday');
    expect(titles()).toEqual(['Jornal', 'Filme']);
    expect(dispatch).toHaveBeenCalledWith(setCurrentEpgProgram({ program: ON_AIR }));
  });

  it('clears the store programme and names the live stream when nothing airs', async () => {
    const { text, dispatch } = await render([LATER]);
    expect(text('.playing-now')).toBe('Transmissão ao vivo');
    expect(dispatch).toHaveBeenCalledWith(setCurrentEpgProgram({}));
  });

  it('an empty list clears the header and the day; the channel read afterwards fills the header again', async () => {
    const { text, dispatch, programs$, fixture } = await render([]);
    expect(text('.no-programs')).toBe('Ops, EPG não está disponível para a data selecionada');
    expect(text('.channel-name')).toBe('Canal Um');
    expect(dispatch).toHaveBeenCalledWith(setCurrentEpgProgram({}));
    programs$.next([]);
    await fixture.whenStable();
    expect(text('.channel-name')).toBe('');
  });

  it('pages through days without asking again, and a new list brings back today', async () => {
    const { text, titles, click, programs$, fixture } = await render([PAST, ON_AIR, TOMORROW]);
    await click('.previous-day');
    expect(text('.date-today')).toBe('December 14th, Monday');
    expect(titles()).toEqual(['Tom & Jerry <b>Live</b>']);
    await click('.next-day');
    await click('.next-day');
    expect(titles()).toEqual(['Amanhã']);
    await click('.next-day');
    expect(text('.no-programs')).toContain('Ops, EPG');
    programs$.next([ON_AIR]);
    await fixture.whenStable();
    expect(text('.date-today')).toBe('December 15th, Tuesday');
    expect(titles()).toEqual(['Jornal']);
  });

  it('shows a guide title with markup as the literal text', async () => {
    const { el, click } = await render([PAST]);
    await click('.previous-day');
    const title = el.querySelector('.program-title')!;
    expect(title.textContent!.trim()).toBe('Tom & Jerry <b>Live</b>');
    expect(title.querySelector('b')).toBeNull();
  });

  it.each([
    ['a past programme inside the window plays it', PAST, -1, setActiveEpgProgram({ program: PAST })],
    ['the programme on air goes back to live', ON_AIR, 0, resetActiveEpgProgram()],
    ['a later programme does nothing', LATER, 0, null],
    ['a programme before the window does nothing', OLD, -3, null],
  ])('a click on %s', async (_case, program, dayOffset, action) => {
    const { clickRow, click, dispatch, text } = await render([OLD, PAST, ON_AIR, LATER]);
    for (let i = 0; i < -dayOffset; i++) await click('.previous-day');
    dispatch.mockClear();
    await clickRow(program.title);
    if (action) {
      expect(dispatch.mock.calls).toEqual([[action]]);
      expect(text('.playing-now')).toBe(program.title);
    } else {
      expect(dispatch).not.toHaveBeenCalled();
      expect(text('.playing-now')).toBe('Jornal');
    }
  });

  it('a channel without archive days offers nothing to choose, not even the airing programme', async () => {
    const { clickRow, rows, dispatch } = await render([ON_AIR], { ...CHANNEL, catchup: { type: '', days: '', source: '' } });
    expect(rows()[0].classList.contains('choosable')).toBe(false);
    expect(rows()[0].querySelector('.badge.live')).not.toBeNull();
    dispatch.mockClear();
    await clickRow('Jornal');
    expect(dispatch).not.toHaveBeenCalled();
  });

  it('left open, follows the clock: the live mark, the header and the store move to the next programme when one ends', async () => {
    const NEXT = epgProgram(at(0.5), at(1.5), 'Novela');
    const { fixture, rows, text, dispatch, clock, clickRow } = await render([PAST, ON_AIR, NEXT]);
    const live = () => rows().map((row) => !!row.querySelector('.badge.live'));
    expect(live()).toEqual([true, false]);
    expect(clock.wakeAfter).toHaveBeenLastCalledWith(Date.parse(at(0.5)));
    dispatch.mockClear();

    const passTo = async (ms: number) => {
      vi.setSystemTime(ms);
      clock.now.set(ms);
      await fixture.whenStable();
    };
    await passTo(Date.parse(at(0.5)) + 1);
    expect(live()).toEqual([false, true]);
    expect(text('.playing-now')).toBe('Novela');
    expect(dispatch.mock.calls).toEqual([[setCurrentEpgProgram({ program: NEXT })]]);
    expect(clock.wakeAfter).toHaveBeenLastCalledWith(Date.parse(at(1.5)));

    // A past programme the user chose stays in the header as the clock moves.
    await fixture.componentInstance.changeDate('prev');
    await fixture.whenStable();
    await clickRow(PAST.title);
    dispatch.mockClear();
    await passTo(Date.parse(at(1.5)) + 1);
    expect(text('.playing-now')).toBe(PAST.title);
    expect(dispatch).not.toHaveBeenCalled();
  });

  it('underlines the airing row when it can be chosen', async () => {
    const { rows } = await render([ON_AIR, LATER]);
    expect(rows().map((row) => row.classList.contains('active'))).toEqual([true, false]);
  });
});
