import { Parser } from './m3u-parser';
import { createPlaylistObject, getExtensionFromUrl, getFilenameFromUrl } from './playlist.utils';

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
