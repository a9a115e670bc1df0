import { Parser } from './m3u-parser';
import { createPlaylistObject, favoriteNamesTitle, getExtensionFromUrl, getFilenameFromUrl, sameStoredRecord } from './playlist.utils';

const TEXT = '#EXTM3U\n#EXTINF:-1,A\nhttp://a.tv/1\n#EXTINF:-1,B\nhttp://a.tv/2\n#EXTINF:-1,C\nhttp://a.tv/3';
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe('createPlaylistObject', () => {
  it('builds an M3U record with fresh ids for the record and every entry', () => {
    const first = createPlaylistObject('Mine', Parser.parse(TEXT), 'http://a.tv/list.m3u', 'URL');
    const second = createPlaylistObject('Mine', Parser.parse(TEXT), 'http://a.tv/list.m3u', 'URL');
    const ids = first.playlist!.items.map((item) => item.id);
    expect(first).toMatchObject({ title: 'Mine', filename: 'Mine', count: 3, favorites: [], autoRefresh: false });
    expect(new Set(ids).size).toBe(3);
    expect([first._id, ...ids].every((id) => UUID.test(id))).toBe(true);
    expect(second._id).not.toBe(first._id);
    expect(second.playlist!.items[0].id).not.toBe(ids[0]);
    expect(first.importDate).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(Object.keys(first.playlist!.items[0])[0]).toBe('id');
  });

  it.each([
    ['URL', { url: 'p' }, 'filePath'],
    ['FILE', { filePath: 'p' }, 'url'],
  ] as const)('with %s keeps the source in the right field', (kind, expected, absent) => {
    const record = createPlaylistObject('t', Parser.parse(TEXT), 'p', kind);
    expect(record).toMatchObject(expected);
    expect(absent in record).toBe(false);
  });

  it('with TEXT has neither address nor path', () => {
    const record = createPlaylistObject('t', Parser.parse(TEXT), undefined, 'TEXT');
    expect('url' in record || 'filePath' in record).toBe(false);
  });
});

describe('address helpers', () => {
  it.each([
    ['http://a.tv/lists/my.m3u?x=1', 'my.m3u?x=1'],
    ['http://a.tv/lists/', ''],
    ['a', 'Untitled playlist'],
    ['', 'Untitled playlist'],
    [undefined, 'Untitled playlist'],
  ])('getFilenameFromUrl(%j) is %j', (value, name) => {
    expect(getFilenameFromUrl(value)).toBe(name);
  });

  it.each([
    ['http://a.tv/live/stream.m3u8?token=1', 'm3u8'],
    ['http://a.tv/FILM.MP4#t=1', 'MP4'],
    ['http://host.tv/live', 'tv/live'],
  ])('getExtensionFromUrl(%j) is %j', (url, extension) => {
    expect(getExtensionFromUrl(url)).toBe(extension);
  });
});

describe('portal favourites without a title', () => {
  it.each<[string, unknown, boolean]>([
    ['a film by its stream id', { name: 'F', stream_id: 41, stream_type: 'movie' }, true],
    ['a film with the id 0', { stream_id: 0, stream_type: 'movie' }, true],
    ['a series by its series id', { name: 'S', series_id: '70' }, true],
    ['a channel by its stream id', { stream_id: '7', stream_type: 'live' }, true],
    ["a Stalker entry by its id", { id: 'abc', category_id: 'vod', cmd: 'x' }, true],
    ['an entry whose kind nothing tells, with an id', { id: 3 }, true],
    ['a film with only its kind', { stream_type: 'movie' }, false],
    ['a film whose ids are empty', { name: 'F', stream_id: undefined, id: '', stream_type: 'movie' }, false],
    ['a channel without stream id', { name: 'C', stream_id: null, stream_type: 'live' }, false],
    ['an empty record', {}, false],
    ['no record', null, false],
  ])('%s names a title: %s', (_case, entry, expected) => {
    expect(favoriteNamesTitle(entry)).toBe(expected);
  });

  it('compares stored records field for field, whatever their key order', () => {
    expect(sameStoredRecord({ stream_type: 'movie', cover: 'x' }, { cover: 'x', stream_type: 'movie' })).toBe(true);
    expect(sameStoredRecord({ stream_type: 'movie' }, { stream_type: 'movie', cover: 'x' })).toBe(false);
    expect(sameStoredRecord({ a: { b: 1, c: 2 } }, { a: { c: 2, b: 1 } })).toBe(true);
  });
});
