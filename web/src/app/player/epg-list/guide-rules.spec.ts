import { epgProgram } from '../../epg/testing/programs';
import { inZone } from '../../services/testing/time-zone';
import { ArchiveFields, catchupDays, catchupWindowStart, choiceFor, programOnAir, programsOfDay } from './guide-rules';

const archive = (rec?: string, timeshift?: string, days?: string): ArchiveFields => ({
  tvg: { rec },
  timeshift,
  catchup: { days },
});

describe('catch-up days', () => {
  it.each<[ArchiveFields | undefined, number]>([
    [archive('', '', ''), 0],
    [undefined, 0],
    [archive('3', '', '7'), 3],
    [archive('', '', '7'), 7],
    [archive('0', '', '7'), 0],
    [archive('abc', '5', '7'), 0],
    [archive('', '1.5', ''), 2],
    [archive('', '2.5', ''), 3],
    [archive('', '2.4', ''), 2],
    [archive('-1.5', '', ''), -2],
    [archive(undefined, undefined, '3'), 3],
    [archive('Infinity', '', ''), 0],
  ])('%j gives %i days', (channel, days) => {
    expect(catchupDays(channel)).toBe(days);
  });
});

describe.each(['America/Sao_Paulo', 'Asia/Kolkata'])('guide rules in %s', (zone) => {
  inZone(zone);

  it('moves the window back whole local calendar days, to the same clock time', () => {
    const now = new Date(2026, 11, 15, 13, 45, 10, 250);
    const start = new Date(catchupWindowStart(archive('', '', '3'), now));
    expect([start.getFullYear(), start.getMonth(), start.getDate(), start.getHours(), start.getMinutes()]).toEqual([2026, 11, 12, 13, 45]);
    expect(catchupWindowStart(archive('', '', ''), now)).toBe(now.toISOString());
    expect(catchupWindowStart(archive('1e12', '', ''), now)).toBe('0000-01-01T00:00:00.000Z');
  });

  it('lists a programme only on the local day it starts, ordered by start with ties kept', () => {
    const iso = (d: number, h: number, m = 0) => new Date(2026, 11, d, h, m).toISOString();
    const late = epgProgram(iso(15, 23, 30), iso(16, 1), 'Late');
    const tieA = epgProgram(iso(15, 9), iso(15, 10), 'Tie A');
    const tieB = epgProgram(iso(15, 9), iso(15, 10), 'Tie B');
    const early = epgProgram(iso(15, 0), iso(15, 1), 'Early');
    const next = epgProgram(iso(16, 1), iso(16, 2), 'Next');
    const list = [late, tieA, next, tieB, early];
    expect(programsOfDay(list, '2026-12-15').map((p) => p.title)).toEqual(['Early', 'Tie A', 'Tie B', 'Late']);
    expect(programsOfDay(list, '2026-12-16').map((p) => p.title)).toEqual(['Next']);
  });
});

describe('what a click on a row does', () => {
  const now = '2026-12-15T12:00:00.000Z';
  const windowStart = '2026-12-13T12:00:00.000Z';
  it.each([
    ['a finished programme inside the window', '2026-12-14T10:00:00.000Z', '2026-12-14T11:00:00.000Z', 'catchup'],
    ['the programme on air', '2026-12-15T11:30:00.000Z', '2026-12-15T12:30:00.000Z', 'live'],
    ['a programme on air that ends exactly now', '2026-12-15T11:00:00.000Z', now, 'live'],
    ['a programme starting exactly at the window start', windowStart, '2026-12-13T13:00:00.000Z', 'none'],
    ['a programme before the window', '2026-12-13T11:00:00.000Z', '2026-12-13T12:30:00.000Z', 'none'],
    ['a programme starting now', now, '2026-12-15T13:00:00.000Z', 'none'],
    ['a later programme', '2026-12-15T18:00:00.000Z', '2026-12-15T19:00:00.000Z', 'none'],
  ])('%s: %s', (_case, start, stop, choice) => {
    expect(choiceFor(epgProgram(start, stop), now, windowStart)).toBe(choice);
  });

  it('an airing programme that began before a zero-day window does nothing', () => {
    expect(choiceFor(epgProgram('2026-12-15T11:30:00.000Z', '2026-12-15T12:30:00.000Z'), now, now)).toBe('none');
  });

  it('the programme on air is the first of the list containing now, both ends counting', () => {
    const a = epgProgram('2026-12-15T11:00:00.000Z', now, 'Ends now');
    const b = epgProgram(now, '2026-12-15T13:00:00.000Z', 'Starts now');
    expect(programOnAir([a, b], now)?.title).toBe('Ends now');
    expect(programOnAir([b, a], now)?.title).toBe('Starts now');
    expect(programOnAir([epgProgram('2026-12-15T13:00:00.000Z', '2026-12-15T14:00:00.000Z')], now)).toBeUndefined();
  });
});
