import type { XtreamContentRow } from '../services/xtream-library-rows';
import { RECENTLY_ADDED_CATEGORY_ID, formatUnixDate, isRecentlyAdded, itemsOfCategory, pageCount, pageOf, parseAddedDate, readPageSize, recentlyAddedCutoff } from './library-rules';

describe('parseAddedDate', () => {
  it.each([
    ['ten digits as seconds', '1700000000', 1_700_000_000_000],
    ['a number of seconds', 1700000000, 1_700_000_000_000],
    ['eleven digits as milliseconds', '17000000000', 17_000_000_000],
    ['thirteen digits as milliseconds', 1700000000123, 1_700_000_000_123],
    ['white space around a number', ' 1700000000 ', 1_700_000_000_000],
    ['a negative ten-character number as seconds', '-999999999', -999_999_999_000],
    ['a fraction of seconds', '1700000000.5', 1_700_000_000_500],
    ['only white space as 0', '   ', 0],
    ['an ISO date-time', '2026-12-01T10:00:00Z', Date.UTC(2026, 11, 1, 10)],
  ])('reads %s', (_name, value, expected) => {
    expect(parseAddedDate(value)?.getTime()).toBe(expected);
  });

  it.each([
    ['none', undefined],
    ['null', null],
    ['empty text', ''],
    ['zero', 0],
    ['text that is no date', 'yesterday-ish'],
    ['a hexadecimal number', '0x10zz'],
  ])('gives no date for %s', (_name, value) => {
    expect(parseAddedDate(value)).toBeNull();
  });
});

describe('recently added', () => {
  const zone = process.env['TZ'];
  afterEach(() => {
    process.env['TZ'] = zone;
  });

  it('keeps a title added exactly fourteen calendar days ago and drops one a millisecond older', () => {
    process.env['TZ'] = 'UTC';
    const now = new Date(Date.UTC(2026, 11, 15, 12, 0, 0, 0));
    const cutoff = recentlyAddedCutoff(now);
    expect(isRecentlyAdded(String(Date.UTC(2026, 11, 1, 12)), cutoff)).toBe(true);
    expect(isRecentlyAdded(String(Date.UTC(2026, 11, 1, 12) - 1), cutoff)).toBe(false);
    expect(isRecentlyAdded('', cutoff)).toBe(false);
    expect(isRecentlyAdded(null, cutoff)).toBe(false);
  });

  it('counts calendar days in local time across a clock change, not 14 × 24 hours', () => {
    process.env['TZ'] = 'Europe/Berlin';
    // Summer time ends on 25 October 2026: 14 calendar days before noon on 1 November is noon on 18 October (UTC+2).
    const now = new Date('2026-11-01T12:00:00+01:00');
    expect(recentlyAddedCutoff(now).toISOString()).toBe('2026-10-18T10:00:00.000Z');
    expect(now.getTime() - recentlyAddedCutoff(now).getTime()).toBe(14 * 86_400_000 + 3_600_000);
  });
});

describe('page size and pages', () => {
  it.each([
    [null, 25],
    ['5', 5],
    ['100', 100],
    ['30', 25],
    ['0', 25],
    ['abc', 25],
    ['', 25],
  ])('reads the stored size %j as %d', (stored, expected) => {
    expect(readPageSize(stored)).toBe(expected);
  });

  it('splits 26 items at 25 a page into two pages, the second holding one, the third empty', () => {
    const items = Array.from({ length: 26 }, (_, i) => i);
    expect(pageCount(items.length, 25)).toBe(2);
    expect(pageOf(items, 1, 25)).toEqual([25]);
    expect(pageOf(items, 2, 25)).toEqual([]);
  });
});

describe('items of the selected category', () => {
  const row = (id: number, category: number, title: string, added = ''): XtreamContentRow =>
    ({ id, category_id: category, title, rating: '', added, poster_url: '', xtream_id: id, type: 'movie' }) as XtreamContentRow;
  const now = new Date('2026-12-15T12:00:00Z');
  const fresh = String(Math.floor(now.getTime() / 1000) - 86_400);
  const lists = {
    liveStreams: [row(1, 5, 'zeta'), row(2, 5, 'Alpha'), row(3, 6, 'beta'), row(4, 5, 'Éclair')],
    vodStreams: [row(10, 7, 'Newest', fresh), row(11, 7, 'Old', '1500000000'), row(12, 8, 'Other', fresh)],
    serialStreams: [row(20, 9, 'Show', '')],
  };

  it('sorts live channels of a category by name and keeps films in list order', () => {
    expect(itemsOfCategory('live', 5, lists, now).map((r) => r.title)).toEqual(['Alpha', 'Éclair', 'zeta']);
    expect(itemsOfCategory('vod', 7, lists, now).map((r) => r.title)).toEqual(['Newest', 'Old']);
  });

  it('answers from the list it is given: a replaced list, and a sorted or changed answer, leave the next answer right', () => {
    itemsOfCategory('vod', 7, lists, now).reverse();
    expect(itemsOfCategory('vod', 7, lists, now).map((r) => r.title)).toEqual(['Newest', 'Old']);
    expect(itemsOfCategory('live', 5, lists, now).map((r) => r.title)).toEqual(['Alpha', 'Éclair', 'zeta']);
    expect(itemsOfCategory('live', 6, lists, now).map((r) => r.id)).toEqual([3]);
    const replaced = { ...lists, vodStreams: [row(13, 8, 'Later'), ...lists.vodStreams] };
    expect(itemsOfCategory('vod', 8, replaced, now).map((r) => r.title)).toEqual(['Later', 'Other']);
    expect(itemsOfCategory('vod', 8, lists, now).map((r) => r.title)).toEqual(['Other']);
    expect(itemsOfCategory('vod', 99, replaced, now)).toEqual([]);
  });

  it('fills the pseudo category with recently added films across categories, and nothing for live', () => {
    expect(itemsOfCategory('vod', RECENTLY_ADDED_CATEGORY_ID, lists, now).map((r) => r.id)).toEqual([10, 12]);
    expect(itemsOfCategory('series', RECENTLY_ADDED_CATEGORY_ID, lists, now)).toEqual([]);
    expect(itemsOfCategory('live', RECENTLY_ADDED_CATEGORY_ID, lists, now)).toEqual([]);
  });
});

describe('formatUnixDate', () => {
  // Noon UTC of 15 March 2027 is that day from UTC−11 to UTC+11.
  const noon = Date.UTC(2027, 2, 15, 12) / 1000;
  it.each([
    [noon, 'America/Sao_Paulo', '3/15/2027'],
    [String(noon), 'Asia/Tokyo', '3/15/2027'],
    [` ${noon} `, 'UTC', '3/15/2027'],
    [noon + 0.9, 'UTC', '3/15/2027'],
  ])('shows %j in %s as %s', (value, zone, text) => {
    expect(formatUnixDate(value, 'en-US', zone)).toBe(text);
  });

  it.each([null, undefined, '', '   ', 'never', '12abc', {}, [], true, Number.NaN, 1e20, 0, '0', ' 0 ', '0.5', -0])('shows no date for %j', (value) => {
    expect(formatUnixDate(value, 'en-US', 'UTC')).toBeNull();
  });
});
