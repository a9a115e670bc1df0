import type { EpgChannel } from '../../../../shared/host-commands';
import { epgProgram } from '../../epg/testing/programs';
import { inZone } from '../../services/testing/time-zone';
import { channelNames, layOutRows, openingScroll, rangeRequest, visibleChannelsFor } from './grid-layout';

describe('rows per page', () => {
  it.each([
    [600, 10],
    [1080, 19],
    [1400, 20],
    [300, 10],
  ])('a window %i px high fits %i rows', (viewport, rows) => {
    expect(visibleChannelsFor(viewport - 42)).toBe(rows);
  });
});

describe('channel names of the request', () => {
  it('trims, drops empty and missing names and keeps repeats', () => {
    expect(channelNames([{ name: '  One ' }, { name: '' }, { name: '   ' }, {}, { name: 'Two' }, { name: 'One' }])).toEqual([
      'One',
      'Two',
      'One',
    ]);
  });
});

describe.each([
  ['America/Sao_Paulo', '20261214132000 +0000', '20261217132000 +0000'],
  ['Asia/Tokyo', '20261214132000 +0000', '20261217132000 +0000'],
])('in %s', (zone, startTime, endTime) => {
  inZone(zone);

  it('asks for one day back to two ahead as UTC digits', () => {
    const now = new Date('2026-12-15T13:20:00.000Z');
    expect(rangeRequest(now, ['One'], 20, 19)).toEqual({ startTime, endTime, skip: 20, limit: 19, playlistChannelNames: ['One'] });
  });
});

describe('programme positions', () => {
  inZone('America/Sao_Paulo');
  const local = (d: number, h: number, m: number, s = 0) => new Date(2026, 11, d, h, m, s).toISOString();
  const row = (...programs: ReturnType<typeof epgProgram>[]): EpgChannel => ({ id: ' One ', name: 'One', icon: null, programs });

  it('places the day’s programmes by local start, sizes them by whole minutes, and keeps the answer’s order', () => {
    const programs = [
      epgProgram(local(15, 23, 30), local(16, 1, 30), 'Late'),
      epgProgram(local(15, 10, 0, 40), local(15, 10, 30, 39), 'Short'),
      epgProgram(local(14, 23, 0), local(15, 1, 0), 'Yesterday'),
      epgProgram(local(15, 6, 15), local(15, 6, 15), 'Empty'),
    ];
    const [laidOut] = layOutRows([row(...programs)], '20261215', 150, new Map());
    expect(laidOut.id).toBe(' One ');
    expect(laidOut.programs.map((p) => [p.title, p.startPosition, p.width])).toEqual([
      ['Late', 23.5 * 150, 120 * 150 / 60],
      ['Short', 10 * 150, 29 * 150 / 60],
      ['Empty', 6.25 * 150, 0],
    ]);
  });

  it('keeps a row with no programme of the day, and parses each time text once', () => {
    const cache = new Map<string, Date>();
    const rows = [row(epgProgram(local(14, 9, 0), local(14, 10, 0)))];
    expect(layOutRows(rows, '20261215', 150, cache)[0].programs).toEqual([]);
    const first = cache.get(rows[0].programs[0].start);
    layOutRows(rows, '20261214', 300, cache);
    expect(cache.get(rows[0].programs[0].start)).toBe(first);
  });

  it.each([
    [5, 0, 150, 0],
    [6, 39, 150, 0],
    [12, 0, 150, 1650],
    [3, 0, 400, 1050],
  ])('opening at %i:%i with %i px per hour scrolls to %i', (h, m, width, left) => {
    expect(openingScroll(new Date(2026, 11, 15, h, m), width)).toBe(left);
  });
});
