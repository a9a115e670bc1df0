import type { PlaylistMeta } from '../../../shared/playlist.interface';
import {
  DAY_MS,
  countOutdated,
  filterPlaylists,
  lastUpdateText,
  playlistKinds,
  updateRequest,
} from './playlist-library';

const ALL_KINDS = ['m3u', 'xtream', 'stalker'];
const HOUR = 3_600_000;
const NOW = Date.parse('2025-03-20T12:00:00Z');

describe('playlist kinds', () => {
  it.each<[string, Partial<PlaylistMeta>, string[]]>([
    ['M3U from a file', { filePath: '/a.m3u' }, ['m3u']],
    ['Xtream account', { serverUrl: 'http://x', username: 'u', password: 'p' }, ['xtream']],
    // Still listed, so it can be opened, refreshed or removed.
    ['Xtream account without password', { serverUrl: 'http://x', username: 'u', password: '' }, ['xtream']],
    ['Xtream account without user name', { serverUrl: 'http://x', username: '', password: 'p' }, ['xtream']],
    ['Stalker portal with empty credentials', { macAddress: '00:1A', username: '', password: '' }, ['stalker']],
    ['record with server and MAC address', { serverUrl: 'http://x', macAddress: '00:1A' }, ['stalker', 'xtream']],
  ])('%s', (_name, fields, kinds) => {
    expect(playlistKinds({ _id: '1', ...fields })).toEqual(kinds);
  });

  it('lists only records of the selected kinds', () => {
    const items: PlaylistMeta[] = [
      { _id: 'm', title: 'm' },
      { _id: 'x', title: 'x', serverUrl: 'http://x' },
      { _id: 's', title: 's', macAddress: 'aa' },
    ];
    expect(filterPlaylists(items, '', ['xtream', 'stalker']).map((i) => i._id)).toEqual(['x', 's']);
    expect(filterPlaylists(items, '', ALL_KINDS)).toHaveLength(3);
  });
});

describe('title search', () => {
  const items: PlaylistMeta[] = [
    { _id: '1', title: 'Canal abc 2' },
    { _id: '2', title: 'abc' },
    { _id: '3' },
  ];

  it.each<[string, string[]]>([
    ['', ['1', '2', '3']],
    ['ABC', ['1', '2']],
    ['abc ', ['1']],
    ['zzz', []],
  ])('%j lists %j', (query, ids) => {
    expect(filterPlaylists(items, query, ALL_KINDS).map((i) => i._id)).toEqual(ids);
  });
});

describe('outdated count', () => {
  it.each<[string, Partial<PlaylistMeta>, number]>([
    ['updated 7 days 23 hours ago', { updateDate: NOW - 7 * DAY_MS - 23 * HOUR }, 0],
    ['updated 8 days ago', { updateDate: NOW - 8 * DAY_MS }, 1],
    ['imported 8 days ago, never updated', { importDate: new Date(NOW - 8 * DAY_MS).toISOString() }, 1],
    ['old import, recent update', { importDate: '2020-01-01T00:00:00Z', updateDate: NOW - HOUR }, 0],
    ['no dates at all', {}, 0],
  ])('%s counts %i', (_name, fields, count) => {
    expect(countOutdated([{ _id: '1', ...fields }], NOW)).toBe(count);
  });
});

it.each<[number, string]>([
  [0, 'Atualizado hoje'],
  [1, 'Atualizado ontem'],
  [2, 'Atualizado há 2 dias'],
  [7, 'Atualizado há 7 dias'],
  [8, 'Atualizado há 8 dias - Precisa atualizar!'],
])('last-update phrase for %i days', (days, text) => {
  expect(lastUpdateText(days)).toBe(text);
});

it.each<[string, Partial<PlaylistMeta>, object]>([
  ['url wins over file path', { url: 'http://a/l.m3u', filePath: '/l.m3u' }, { url: 'http://a/l.m3u' }],
  ['file path only', { filePath: '/l.m3u' }, { filePath: '/l.m3u' }],
])('update request: %s', (_name, fields, source) => {
  expect(updateRequest({ _id: 'id', title: 'T', ...fields })).toStrictEqual({ id: 'id', title: 'T', ...source });
});
