import { appendQuery } from '../services/desktop.service';
import {
  categoriesParams,
  extractNumericValue,
  linkParams,
  pageParams,
  readCategories,
  readPlayLink,
  searchParams,
  seasonsParams,
  sortByNumericValue,
  sortChannels,
} from './stalker-requests';

const PORTAL = 'http://portal.tv/stalker_portal/server/load.php';

describe('Stalker portal requests', () => {
  // The desktop bridge writes the parameters form-encoded after whatever the address holds.
  it.each([
    ['categories of live TV', categoriesParams('itv'), 'action=get_genres&type=itv'],
    ['categories of films', categoriesParams('vod'), 'action=get_categories&type=vod'],
    ['a page', pageParams('vod', '12', 0), 'action=get_ordered_list&type=vod&category=12&genre=12&sortby=added&p=1'],
    [
      'a page with a search phrase',
      pageParams('itv', 'a b', 2, 'São Paulo 1'),
      'action=get_ordered_list&type=itv&category=a+b&genre=a+b&sortby=added&search=S%C3%A3o+Paulo+1&p=3',
    ],
    ['seasons', seasonsParams(77), 'action=get_ordered_list&type=series&movie_id=77'],
    ['a search', searchParams('series', 'Cães & gatos'), 'action=get_ordered_list&type=series&search=C%C3%A3es+%26+gatos&max_page_items=100'],
    [
      'a channel link',
      linkParams('itv', 'ffrt http://x/ch?id=1&t=2#a'),
      'action=create_link&type=itv&cmd=ffrt+http%3A%2F%2Fx%2Fch%3Fid%3D1%26t%3D2%23a&forced_storage=undefined&disable_ad=0&JsHttpRequest=1-xml',
    ],
    [
      'an episode link, asked as a film',
      linkParams('series', '/media/7.mpg', 3),
      'action=create_link&type=vod&cmd=%2Fmedia%2F7.mpg&forced_storage=undefined&disable_ad=0&JsHttpRequest=1-xml&series=3',
    ],
    ['episode 0 counts as none', linkParams('series', 'c', 0), 'action=create_link&type=series&cmd=c&forced_storage=undefined&disable_ad=0&JsHttpRequest=1-xml'],
  ])('%s', (_name, params, query) => {
    expect(appendQuery(PORTAL, params)).toBe(`${PORTAL}?${query}`);
  });

  it('keeps a query the portal address already holds in front', () => {
    expect(appendQuery('http://p.tv/portal.php?x=1', categoriesParams('series'))).toBe('http://p.tv/portal.php?x=1&action=get_categories&type=series');
  });

  it.each([
    ['ffmpeg http://s.tv/a.ts', 'http://s.tv/a.ts'],
    ['ffmpeg http://s.tv/a.ts extra', 'http://s.tv/a.ts'],
    ['http://s.tv/b.mp4', 'http://s.tv/b.mp4'],
    ['ffmpeg', undefined],
    ['', undefined],
  ])('play link of cmd %j is %j', (cmd, address) => {
    expect(readPlayLink({ js: { cmd } })).toBe(address);
  });

  it('fails a link or category answer without js', () => {
    expect(() => readPlayLink(undefined)).toThrow();
    expect(() => readCategories({} as never)).toThrow();
  });

  it('turns categories into the client shape in the portal order', () => {
    expect(readCategories({ js: [{ id: 'b', title: 'B', alias: 'x' }, { id: 3, title: 'A' }] as never })).toEqual([
      { category_name: 'B', category_id: 'b' },
      { category_name: 'A', category_id: 3 },
    ]);
  });

  it.each([
    ['Season 10', 10],
    ['S01 Part 3', 1],
    ['Specials', 0],
    [undefined, 0],
  ])('season number of %j is %d', (name, number) => {
    expect(extractNumericValue(name)).toBe(number);
  });

  it('orders seasons by number and keeps the portal order of equal numbers', () => {
    const seasons = [{ name: 'Season 10' }, { name: 'Season 2' }, { name: 'Specials', id: 1 }, { name: 'Extras', id: 2 }];
    expect(sortByNumericValue(seasons).map((s) => s.name)).toEqual(['Specials', 'Extras', 'Season 2', 'Season 10']);
  });

  it('sorts channels by title, else name, in the locale order', () => {
    const sorted = sortChannels([{ name: 'b' }, { title: 'Á', name: 'z' }, { name: 'a' }, {}]);
    expect(sorted.map((c) => c.title ?? c.name ?? '')).toEqual(['', 'a', 'Á', 'b']);
  });
});
