import { TestBed } from '@angular/core/testing';
import { MatDialog } from '@angular/material/dialog';
import { BehaviorSubject } from 'rxjs';

import type { EpgChannel } from '../../../../shared/host-commands';
import type { Channel } from '../../../../shared/playlist.interface';
import { epgProgram } from '../../epg/testing/programs';
import { HOST_IPC } from '../../services/host-client';
import { FakeHostIpc } from '../../services/testing/fake-host-ipc';
import { trackCalls } from '../../services/testing/settled';
import { EpgItemDescriptionComponent } from '../../shared/components/epg-item-description/epg-item-description.component';
import { inZone } from '../../services/testing/time-zone';
import { provideTestTranslations } from '../../services/testing/translations';
import { COMPONENT_OVERLAY_REF } from '../component-overlay-ref';
import { MultiEpgContainerComponent } from './multi-epg-container.component';

const NOW = new Date('2026-12-15T15:30:00.000Z'); // 12:30 in São Paulo
const channels = (count: number) => Array.from({ length: count }, (_, i) => ({ name: ` Canal ${i} ` }) as Channel);
const answerRow = (name: string): EpgChannel => ({
  id: name,
  name,
  icon: null,
  programs: [epgProgram('2026-12-15T14:00:00Z', '2026-12-15T15:00:00Z', `${name} show`, { desc: 'd' })],
});

type RangeArgs = { skip: number; limit: number; playlistChannelNames: string[] };

/** Draws the grid; with `held`, the test answers the requests itself and opening waits for none. */
async function render(
  answer: (args: RangeArgs) => unknown = ({ skip, limit }) =>
    Array.from({ length: Math.max(0, Math.min(limit, 45 - skip)) }, (_, i) => answerRow(`Canal ${skip + i}`)),
  { held = false } = {},
) {
  const ipc = new FakeHostIpc().handle('get_epg_by_range', answer);
  const hostCalls = trackCalls(ipc, 'invoke');
  const detach = vi.fn();
  const open = vi.fn();
  TestBed.configureTestingModule({
    providers: [
      provideTestTranslations('pt'),
      { provide: HOST_IPC, useValue: ipc },
      { provide: COMPONENT_OVERLAY_REF, useValue: { detach } },
      { provide: MatDialog, useValue: { open } },
    ],
  });
  const fixture = TestBed.createComponent(MultiEpgContainerComponent);
  const list$ = new BehaviorSubject<Channel[]>(channels(45));
  fixture.componentRef.setInput('playlistChannels', list$);
  /** Draws, then waits until the host has answered every call and the answers are drawn. */
  const settle = async () => {
    await fixture.whenStable();
    await hostCalls.all();
    await fixture.whenStable();
  };
  /** Waits for the answer to the `index`-th host call only, then draws. */
  const answered = async (index: number) => {
    await Promise.allSettled([hostCalls.calls[index]]);
    await fixture.whenStable();
  };
  if (held) await fixture.whenStable();
  else await settle();
  const el: HTMLElement = fixture.nativeElement;
  const button = (selector: string) => el.querySelector<HTMLButtonElement>(selector)!;
  const click = async (selector: string) => {
    button(selector).click();
    await settle();
  };
  const requests = () => ipc.callsOf('get_epg_by_range') as RangeArgs[];
  const rowNames = () => [...el.querySelectorAll('#channels-column .label')].map((n) => n.textContent!.trim());
  return { fixture, el, ipc, detach, open, list$, settle, answered, button, click, requests, rowNames, grid: fixture.componentInstance };
}

describe('MultiEpgContainerComponent', () => {
  inZone('America/Sao_Paulo');
  beforeEach(() => {
    vi.useFakeTimers({ now: NOW, toFake: ['Date'] });
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    // The grid area of a 1080 px window (jsdom lays nothing out).
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ height: 1080 - 42 } as DOMRect);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('asks for the first 20 rows of the trimmed names and draws them', async () => {
    const { requests, rowNames, el } = await render();
    expect(requests()[0]).toEqual({
      startTime: '20261214153000 +0000',
      endTime: '20261217153000 +0000',
      skip: 0,
      limit: 20,
      playlistChannelNames: channels(45).map((c) => c.name.trim()),
    });
    expect(rowNames()).toHaveLength(20);
    expect(el.querySelector('.day')!.textContent!.trim()).toBe('December 15th, Tuesday');
    expect(el.querySelectorAll('#epg-svg .program')).toHaveLength(20);
  });

  it('pages with the measured row count and stops at the last page', async () => {
    const { click, button, requests, rowNames } = await render();
    expect(button('.previous-channels').disabled).toBe(true);
    await click('.next-channels');
    await click('.next-channels');
    expect(requests().map((r) => [r.skip, r.limit])).toEqual([[0, 20], [19, 19], [38, 19]]);
    expect(rowNames()).toEqual(['Canal 38', 'Canal 39', 'Canal 40', 'Canal 41', 'Canal 42', 'Canal 43', 'Canal 44']);
    expect(button('.next-channels').disabled).toBe(true);
    await click('.previous-channels');
    expect(requests().at(-1)!.skip).toBe(19);
    expect(button('.next-channels').disabled).toBe(false);
  });

  it('a full last page leaves "Next channels" on; the empty page after it turns it off', async () => {
    const { grid, click, button, rowNames } = await render(({ skip, limit }) =>
      Array.from({ length: Math.max(0, Math.min(limit, 20 - skip)) }, (_, i) => answerRow(`Canal ${skip + i}`)),
    );
    grid.visibleChannels.set(10);
    await click('.next-channels');
    expect(button('.next-channels').disabled).toBe(false);
    await click('.next-channels');
    expect(rowNames()).toEqual([]);
    expect(button('.next-channels').disabled).toBe(true);
    expect(button('.previous-channels').disabled).toBe(false);
  });

  it('draws the answer of the request made last, whatever order the answers come in', async () => {
    const pending: ((rows: EpgChannel[]) => void)[] = [];
    const { fixture, button, answered, requests, rowNames } = await render(() => new Promise((resolve) => pending.push(resolve)), { held: true });
    for (const sent of [2, 3]) {
      button('.next-channels').click();
      await vi.waitFor(async () => {
        await fixture.whenStable();
        expect(requests()).toHaveLength(sent);
      });
    }
    pending[2]([answerRow('Third')]);
    await answered(2);
    pending[1]([answerRow('Second')]);
    pending[0]([answerRow('First')]);
    await answered(1);
    await answered(0);
    expect(rowNames()).toEqual(['Third']);
  });

  it('keeps the rows on a failed request, and a new channel list asks again at the same page', async () => {
    let fail = false;
    const { grid, settle, list$, requests, rowNames } = await render(({ skip }) =>
      fail ? Promise.reject('EPG data not initialized') : [answerRow(`Page ${skip}`)],
    );
    fail = true;
    grid.nextChannels();
    await settle();
    expect(rowNames()).toEqual(['Page 0']);
    expect(console.error).toHaveBeenCalledWith('Error fetching EPG data:', 'EPG data not initialized');
    fail = false;
    list$.next(channels(3));
    await settle();
    expect(requests().at(-1)).toMatchObject({ skip: 19, limit: 19, playlistChannelNames: ['Canal 0', 'Canal 1', 'Canal 2'] });
    expect(rowNames()).toEqual(['Page 19']);
  });

  it('zooms between 50 and 800 px per hour without asking again', async () => {
    const { grid, click, button, requests, el } = await render();
    const svgWidth = () => el.querySelector('#epg-svg')!.getAttribute('width');
    for (let i = 0; i < 20; i++) await click('.zoom-in');
    expect(grid.hourWidth()).toBe(800);
    expect(button('.zoom-in').disabled).toBe(true);
    expect(svgWidth()).toBe(String(24 * 800));
    expect(grid.currentTimeLine()).toBe(12.5 * 800);
    for (let i = 0; i < 20; i++) grid.zoomOut();
    await click('.zoom-out');
    expect(grid.hourWidth()).toBe(50);
    expect(button('.zoom-out').disabled).toBe(true);
    expect(requests()).toHaveLength(1);
  });

  it('switches days from the last answer; the time line stays at the present hour', async () => {
    const { click, el, requests, grid } = await render();
    await click('.previous-day');
    expect(el.querySelector('.day')!.textContent!.trim()).toBe('December 14th, Monday');
    expect(el.querySelectorAll('#epg-svg .program')).toHaveLength(0);
    expect(el.querySelector('.time-line')!.getAttribute('x1')).toBe(String(12.5 * 150));
    await click('.next-day');
    expect(el.querySelectorAll('#epg-svg .program')).toHaveLength(20);
    expect(requests()).toHaveLength(1);
    expect(grid.channels()[0].programs[0]).toMatchObject({ startPosition: 11 * 150, width: 150 });
  });

  it('moves the time line every minute from creation', async () => {
    vi.useRealTimers();
    vi.useFakeTimers({ now: NOW, toFake: ['Date', 'setInterval', 'clearInterval'] });
    const { grid, fixture } = await render();
    expect(grid.currentTimeLine()).toBe(12.5 * 150);
    vi.advanceTimersByTime(30 * 60_000);
    expect(grid.currentTimeLine()).toBe(13 * 150);
    fixture.destroy();
    vi.advanceTimersByTime(60 * 60_000);
    expect(grid.currentTimeLine()).toBe(13 * 150);
  });

  it('opens a programme’s details and closes through the overlay handle', async () => {
    const { el, open, click, detach, grid } = await render();
    el.querySelector<SVGGElement>('#epg-svg .program')!.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(open).toHaveBeenCalledWith(EpgItemDescriptionComponent, { data: grid.channels()[0].programs[0] });
    await click('.close');
    expect(detach).toHaveBeenCalledTimes(1);
  });
});
