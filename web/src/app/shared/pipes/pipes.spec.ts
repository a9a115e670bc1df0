import { FilterPipe } from './filter.pipe';
import { INVALID_DATE, MomentDatePipe } from './moment-date.pipe';
import { inZone } from '../../services/testing/time-zone';
import { SortPipe } from './sort.pipe';

describe('filterBy', () => {
  const pipe = new FilterPipe();
  const items = [{ name: 'World News HD' }, { name: 'Sports' }, { name: 'news 24' }, {}, { name: 7 }];

  it.each([
    ['NEWS', ['World News HD', 'news 24']],
    ['sport', ['Sports']],
    ['7', [7]],
    ['nothing', []],
  ])('keeps the items whose name contains %s, ignoring case', (filter, names) => {
    expect(pipe.transform(items, filter, 'name')?.map((i) => (i as { name?: unknown }).name)).toEqual(names);
  });

  it.each([[''], [null], [undefined]])('hands back the very same list for the filter %s', (filter) => {
    expect(pipe.transform(items, filter, 'name')).toBe(items);
  });

  it('hands back an absent list without failing', () => {
    expect(pipe.transform(undefined, 'x', 'name')).toBeUndefined();
    expect(pipe.transform(null, 'x', 'name')).toBeNull();
  });
});

describe('sortBy', () => {
  const pipe = new SortPipe();

  it.each([
    ['rating', 'rating', ['8.5', 7, 'n/a', '0.5'], ['8.5', 7, '0.5', 'n/a']],
    ['date', 'added', ['1600000000', '1700000000', '1650000000'], ['1700000000', '1650000000', '1600000000']],
    ['alpha', 'name', ['cherry', 'Banana', 'apple'], ['apple', 'Banana', 'cherry']],
  ])('sorts by %s', (sortType, field, values, expected) => {
    const list = values.map((value) => ({ [field]: value }));
    const result = pipe.transform(list, sortType);
    expect(result).toBe(list);
    expect(result!.map((item) => item[field])).toEqual(expected);
  });

  it('keeps equal items in their order and leaves other sort types alone', () => {
    const list = [
      { id: 1, rating: '7' },
      { id: 2, rating: '9' },
      { id: 3, rating: '7' },
    ];
    expect(pipe.transform([...list], 'rating')!.map((i) => i.id)).toEqual([2, 1, 3]);
    expect(pipe.transform([...list], 'popularity')!.map((i) => i.id)).toEqual([1, 2, 3]);
    expect(pipe.transform(list, '')).toBe(list);
  });

  it('sorts items without a name by alpha without failing', () => {
    const list: { name?: string | null }[] = [{ name: 'b' }, {}, { name: null }, { name: 'a' }];
    expect(pipe.transform(list, 'alpha')!.map((i) => i.name)).toEqual([undefined, null, 'a', 'b']);
  });
});

describe.each([
  ['UTC', 0],
  ['Asia/Riyadh', 3],
  ['America/Sao_Paulo', -3],
])('momentDate in the zone %s', (zone, offsetHours) => {
  inZone(zone);
  const pipe = new MomentDatePipe();

  it.each([
    ['20240501', 'May 1st, Wednesday'],
    ['20240502', 'May 2nd, Thursday'],
    ['20240503', 'May 3rd, Friday'],
    ['20240511', 'May 11th, Saturday'],
    ['20240512', 'May 12th, Sunday'],
    ['20240513', 'May 13th, Monday'],
    ['20240521', 'May 21st, Tuesday'],
    ['20240522', 'May 22nd, Wednesday'],
    ['20240523', 'May 23rd, Thursday'],
  ])('prints the day %s with the default pattern as %s', (value, expected) => {
    expect(pipe.transform(value, 'YYYYMMDD')).toBe(expected);
  });

  it('reads a day text with dashes', () => {
    expect(pipe.transform('2024-12-25', 'YYYY-MM-DD')).toBe('December 25th, Wednesday');
  });

  it.each([
    ['2024-05-01T10:30:45Z', 10 * 60 + 30],
    ['2024-05-01T10:30:45.000Z', 10 * 60 + 30],
    ['2024-05-01T10:30:45+02:00', 8 * 60 + 30],
    ['2024-05-01T10:30:45-0130', 12 * 60],
    ['20240501103000 +0000', 10 * 60 + 30],
  ])('reads the guide time %s at its offset and prints it in local time', (value, utcMinutes) => {
    const local = (((utcMinutes + offsetHours * 60) % 1440) + 1440) % 1440;
    const expected = `${String(Math.floor(local / 60)).padStart(2, '0')}:${String(local % 60).padStart(2, '0')}`;
    expect(pipe.transform(value, 'YYYYMMDDHHmm ZZ', 'HH:mm')).toBe(expected);
  });

  it('reads a time without an offset as local time', () => {
    expect(pipe.transform('2024-05-01 10:30', 'YYYYMMDDHHmm ZZ', 'HH:mm')).toBe('10:30');
  });

  it('prints a date object unchanged by the reading pattern', () => {
    expect(pipe.transform(new Date(2024, 4, 1, 7, 5), 'nonsense', 'YYYY-MM-DD HH:mm')).toBe('2024-05-01 07:05');
  });

  it.each([['no digits here'], [''], [undefined], [null], ['20241301'], ['20240230']])(
    'prints %s as Invalid date',
    (value) => {
      expect(pipe.transform(value, 'YYYYMMDD')).toBe(INVALID_DATE);
    },
  );
});
