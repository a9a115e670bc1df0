import type { XtreamEpisode } from '../../../shared/xtream-codes';
import type { ProgressRow } from '../services/database.service';
import { allEpisodesInOrder, continueEpisode, decimalId, episodeDownloadTitle, episodesInOrder, formatTime, genreChips, seasonKeysInOrder } from './title-details';

const ep = (id: number, num: XtreamEpisode['episode_num'], season: XtreamEpisode['season'] = '1', title = `E${id}`): XtreamEpisode => ({
  id,
  episode_num: num,
  season,
  title,
  container_extension: 'mp4',
});
const row = (season: string, episode_num: number, current_time: number) => ({ season, episode_num, current_time, duration: 100 }) as ProgressRow;

describe('title page rules', () => {
  it.each([
    [0, '0:00'],
    [-5, '0:00'],
    [undefined, '0:00'],
    [NaN, '0:00'],
    [59.9, '0:59'],
    [61, '1:01'],
    [754.9, '12:34'],
    [3600, '60:00'],
    [3725, '62:05'],
  ])('formatTime(%s) is %s', (seconds, text) => expect(formatTime(seconds as number)).toBe(text));

  it.each([
    ['42', 42],
    ['0', 0],
    [' 42', null],
    ['42abc', null],
    ['4.2', null],
    ['-1', null],
    ['', null],
    [null, null],
  ])('decimalId(%j) is %j', (value, id) => expect(decimalId(value)).toBe(id));

  it.each([
    ['Drama, Crime', ['Drama', 'Crime']],
    ['Drama,,Crime', ['Drama', '', 'Crime']],
    ['', []],
    [undefined, []],
  ])('genre %j gives the chips %j', (genre, chips) => expect(genreChips(genre)).toEqual(chips));

  it('downloads an untitled episode as "Episódio" and its number', () => {
    expect(episodeDownloadTitle(ep(1, 4, '1', ''))).toBe('Episódio 4');
    expect(episodeDownloadTitle(ep(1, 4, '1', 'Pilot'))).toBe('Pilot');
  });

  it('orders numbers by value, then other texts, keeping equals in place, and never sorts the given list', () => {
    expect(seasonKeysInOrder({ '10': [], '2': [], Extras: [], '1': [] })).toEqual(['1', '2', '10', 'Extras']);
    const list = [ep(1, 10), ep(2, 'x'), ep(3, 2), ep(4, ''), ep(5, 1), ep(6, 2)];
    expect(episodesInOrder(list).map((e) => e.id)).toEqual([5, 3, 6, 1, 2, 4]);
    expect(list.map((e) => e.id)).toEqual([1, 2, 3, 4, 5, 6]);
  });

  it('lists every episode as a copy carrying the key it stands under', () => {
    const seasons = { '2': [ep(21, 1, '2')], '1': [ep(12, 2, 7), ep(11, 1, 7)] };
    const all = allEpisodesInOrder(seasons);
    expect(all.map((e) => [e.id, e.season])).toEqual([
      [11, '1'],
      [12, '1'],
      [21, '2'],
    ]);
    expect(seasons['1'][0].season).toBe(7);
    expect(allEpisodesInOrder(undefined)).toEqual([]);
  });

  it('continues the greatest position, the first of equals, found under its exact season key', () => {
    const seasons = { '1': [ep(11, 1), ep(12, 2)], '2': [ep(21, 1, '2')] };
    expect(continueEpisode([row('1', 1, 5), row('1', 2, 8), row('2', 1, 8)], seasons)?.id).toBe(12);
    expect(continueEpisode([row('01', 1, 50)], seasons)).toBeNull();
    expect(continueEpisode([row('1', 9, 50)], seasons)).toBeNull();
    expect(continueEpisode([], seasons)).toBeNull();
    // An episode without a number is never the one a stored row means.
    expect(continueEpisode([row('1', 0, 5)], { '1': [ep(1, '')] })).toBeNull();
    expect(continueEpisode([row('1', 0, 5)], { '1': [ep(1, 0)] })?.id).toBe(1);
  });
});
