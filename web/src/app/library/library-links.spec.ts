import { groupByPlaylistName, libraryLink, typeLabel } from './library-links';

describe('libraryLink', () => {
  const live = { type: 'live', category_id: 4, xtream_id: 111, playlist_id: 'alpha-id' };
  const film = { type: 'movie', category_id: 2, xtream_id: 201, playlist_id: 'zeta-id' };
  const show = { type: 'series', category_id: 3, xtream_id: 301, playlist_id: 'zeta-id' };

  it.each([
    [live, 'relative', { commands: ['..', 'live', 4], queryParams: { streamId: 111 } }],
    [film, 'relative', { commands: ['..', 'vod', 2, 201] }],
    [show, 'relative', { commands: ['..', 'series', 3, 301] }],
    [live, 'absolute', { commands: ['/xtreams', 'alpha-id', 'live', 4], queryParams: { streamId: 111 } }],
    [film, 'absolute', { commands: ['/xtreams', 'zeta-id', 'vod', 2, 201] }],
    [show, 'absolute', { commands: ['/xtreams', 'zeta-id', 'series', 3, 301] }],
  ] as const)('opens %j %s as %j', (row, scope, link) => {
    expect(libraryLink(row, scope)).toEqual(link);
  });
});

describe('typeLabel', () => {
  it.each([
    ['movie', 'Filme'],
    ['live', 'Ao Vivo'],
    ['series', 'Série'],
    ['radio', 'radio'],
  ])('labels %s as %s', (type, label) => expect(typeLabel(type)).toBe(label));
});

describe('groupByPlaylistName', () => {
  it('orders sections by UTF-16 units, shares a section between equal names and keeps the row order', () => {
    const rows = [
      { id: 1, playlist_name: 'beta' },
      { id: 2, playlist_name: 'alpha' },
      { id: 3, playlist_name: 'Zeta' },
      { id: 4, playlist_name: 'Alpha' },
      { id: 5, playlist_name: 'alpha' },
      { id: 6, playlist_name: 'Ärger' },
    ];
    expect(groupByPlaylistName(rows).map((s) => [s.name, s.items.map((r) => r.id)])).toEqual([
      ['Alpha', [4]],
      ['Zeta', [3]],
      ['alpha', [2, 5]],
      ['beta', [1]],
      ['Ärger', [6]],
    ]);
  });
});
