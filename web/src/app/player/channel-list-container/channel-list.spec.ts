import type { Channel } from '../../../../shared/playlist.interface';
import { favoriteChannels, groupChannels, rowLabel, sortedGroups, titleCase } from './channel-list';

const channel = (id: string, name: string, group = ''): Channel => ({ id, name, group: { title: group } }) as Channel;

describe('channel list rules', () => {
  it.each([
    [11, 'Globo', '12. Globo'],
    [0, '', '1. Unnamed'],
    [1, undefined, '2. Unnamed'],
    [2, '   ', '3.    '],
  ])('labels row %i named %j as %j', (index, name, label) => {
    expect(rowLabel(index, name, 'Unnamed')).toBe(label);
  });

  it.each([
    [['Sports 10', 'Sports 9', 'Sports 2 HD'], ['Sports 2 HD', 'Sports 9', 'Sports 10']],
    [['Canal 01', 'Canal 1', 'Canal 0'], ['Canal 0', 'Canal 01', 'Canal 1']],
    [['Canal 1', 'Canal 01'], ['Canal 1', 'Canal 01']],
    [['1/2 HD 24h', 'Film 300'], ['Film 300', '1/2 HD 24h']],
    [['News', '', 'Arte'], ['', 'Arte', 'News']],
    [['NEWS', 'News'], ['News', 'NEWS']],
  ])('orders the groups %j as %j', (titles, expected) => {
    const channels = titles.map((title, i) => channel(String(i), `c${i}`, title));
    expect(sortedGroups(groupChannels(channels)).map(([title]) => title)).toEqual(expected);
  });

  it('groups by the exact title and keeps playlist order inside each group', () => {
    const channels = [channel('1', 'a', 'News'), channel('2', 'b'), channel('3', 'c', 'NEWS'), channel('4', 'd', 'News')];
    const groups = groupChannels(channels);
    expect([...groups.keys()]).toEqual(['News', '', 'NEWS']);
    expect(groups.get('News')!.map((c) => c.id)).toEqual(['1', '4']);
  });

  it.each([
    ['SPORTS HD', 'Sports Hd'],
    ['news-24', 'News-24'],
    ['Sports 2 HD', 'Sports 2 Hd'],
    ['não agrupados', 'Não Agrupados'],
    ['ÉCOLE tv', 'École Tv'],
    ['', ''],
  ])('title-cases %j as %j', (text, expected) => {
    expect(titleCase(text)).toBe(expected);
  });

  it('lists favourites in the order of the ids and skips ids without a channel', () => {
    const byId = new Map([channel('a', 'A'), channel('b', 'B'), channel('c', 'C')].map((c) => [c.id, c]));
    expect(favoriteChannels(['c', 'gone', 'a', { stream_id: 1 }], byId).map((c) => c.id)).toEqual(['c', 'a']);
  });
});
