import { b64 } from './testing/xtream-notices';
import {
  accountProblem,
  decodeShortEpg,
  detailsRequestId,
  errorToastText,
  errorViewForStatus,
  filmDetailsOf,
  firstSet,
  isSet,
  layoutForAction,
  orderSeasonKeys,
  requestParams,
  sameFavorite,
  seriesDetailsOf,
} from './browser-xtream';

describe('browser Xtream rules', () => {
  it('counts a value as set unless missing, null, false, 0, NaN or ""; the text "0" is set', () => {
    const cases: [unknown, boolean][] = [
      [undefined, false], [null, false], [false, false], [0, false], [Number.NaN, false], ['', false],
      ['0', true], [' ', true], [1, true], [[], true], [{}, true], [true, true],
    ];
    for (const [value, expected] of cases) expect(isSet(value), String(value)).toBe(expected);
    expect(firstSet('', 0, null, 'logo')).toBe('logo');
    expect(firstSet(undefined, '0', 'cover')).toBe('0');
  });

  it('maps a crumb action to its layout, and an unknown one to none', () => {
    const cases: [string, string | null][] = [
      ['get_live_categories', 'category'], ['get_vod_categories', 'category'], ['get_series_categories', 'category'],
      ['get_live_streams', 'category_content'], ['get_vod_streams', 'category_content'], ['get_series', 'category_content'],
      ['get_vod_info', 'vod-details'], ['get_series_info', 'vod-details'], ['get_short_epg', null], ['drop', null],
    ];
    for (const [action, layout] of cases) expect(layoutForAction(action), action).toBe(layout);
  });

  it('puts password, user name and action first, then the extras in their order', () => {
    const params = requestParams({ username: 'u', password: 'p' }, 'get_short_epg', { stream_id: 7, limit: 10 });
    expect(Object.entries(params)).toEqual([['password', 'p'], ['username', 'u'], ['action', 'get_short_epg'], ['stream_id', 7], ['limit', 10]]);
  });

  it('checks answers for a missing payload, an expired account and refused credentials, in that order', () => {
    const cases: [unknown, string | null][] = [
      [undefined, 'UNKNOWN_ERROR'], [null, 'UNKNOWN_ERROR'], ['', 'UNKNOWN_ERROR'], [0, 'UNKNOWN_ERROR'],
      [{ user_info: { status: 'Expired', auth: 0 } }, 'ACCOUNT_EXPIRED'],
      [{ user_info: { auth: 0 } }, 'UNAUTHORIZED'],
      [{ user_info: { auth: '0' } }, null],
      [[], null],
      [{ user_info: { status: 'Active', auth: 1 } }, null],
    ];
    for (const [payload, name] of cases) {
      expect(accountProblem(payload), JSON.stringify(payload)).toEqual(
        name ? { title: `PORTALS.ERROR_VIEW.${name}.TITLE`, message: `PORTALS.ERROR_VIEW.${name}.DESCRIPTION` } : null,
      );
    }
  });

  it('builds the error toast with its fallbacks', () => {
    expect(errorToastText({ message: 'Unknown error' })).toBe('Error: Unknown error (Status: 0)');
    expect(errorToastText({ status: 404 })).toBe('Error: Something went wrong (Status: 404)');
  });

  it('decodes short-guide texts as UTF-8 and trims them; a bad listing spoils only its own fields; a missing list empties the guide', () => {
    const listing = { title: b64('  Notícias às 8\n'), description: b64('Ao vivo — São Paulo '), start: 's', end: 'e' };
    expect(decodeShortEpg({ epg_listings: [listing, { title: '%%%', description: b64('x') }, { description: 'bad!' }] })).toEqual([
      { title: 'Notícias às 8', description: 'Ao vivo — São Paulo', start: 's', end: 'e' },
      { title: null, description: 'x' },
      { title: null, description: null },
    ]);
    expect(decodeShortEpg({})).toEqual([]);
    expect(decodeShortEpg({ epg_listings: {} })).toEqual([]);
  });

  it('orders seasons by number when both keys are digits, else as text', () => {
    expect(orderSeasonKeys(['10', '2', '1'])).toEqual(['1', '2', '10']);
    expect(orderSeasonKeys(['12', '3', 'Specials', '0', 'Extra'])).toEqual(['0', '3', '12', 'Extra', 'Specials']);
  });

  it('matches favourites by kind and by the text of their ids', () => {
    const film = { stream_id: 12, stream_type: 'movie' };
    expect(sameFavorite(film, { stream_id: '12', stream_type: 'movie' })).toBe(true);
    expect(sameFavorite(film, { stream_id: 12, stream_type: 'live' })).toBe(false);
    expect(sameFavorite({ series_id: '7' }, { series_id: 7 })).toBe(true);
    expect(sameFavorite({ series_id: 7 }, { stream_id: 7, stream_type: 'movie' })).toBe(false);
    expect(sameFavorite({ stream_type: 'live' }, { stream_type: 'live' })).toBe(false);
  });

  it('tells a failed exchange by status; while details are awaited any other failure is the unknown error', () => {
    const keys = (name: string) => ({ title: `PORTALS.ERROR_VIEW.${name}.TITLE`, message: `PORTALS.ERROR_VIEW.${name}.DESCRIPTION` });
    const cases: [unknown, boolean, string | null][] = [
      [401, false, 'UNAUTHORIZED'], [404, false, 'NOT_FOUND'], [500, false, null], [undefined, false, null],
      [401, true, 'UNAUTHORIZED'], [404, true, 'NOT_FOUND'], [500, true, 'UNKNOWN_ERROR'], [undefined, true, 'UNKNOWN_ERROR'],
    ];
    for (const [status, awaited, name] of cases) expect(errorViewForStatus(status, awaited), `${status} ${awaited}`).toEqual(name ? keys(name) : null);
  });

  it("takes a details answer as the film's page only with an info record and that film's stream id", () => {
    const film = { info: { name: 'F' }, movie_data: { stream_id: 41, container_extension: 'mp4' } };
    const cases: [string, unknown, unknown, boolean][] = [
      ['its own details', film, 41, true],
      ['its id as text', film, '41', true],
      ['an empty record', { info: [], movie_data: [] }, 41, false],
      ['an info list', { ...film, info: [] }, 41, false],
      ['no info', { movie_data: film.movie_data }, 41, false],
      ['no stream record', { info: film.info }, 41, false],
      ['a stream record without id', { ...film, movie_data: { container_extension: 'mp4' } }, 41, false],
      ["another film's", film, 42, false],
      ['no film asked for', film, undefined, false],
      ['no answer', null, 41, false],
    ];
    for (const [name, answer, id, own] of cases) expect(filmDetailsOf(answer, id), name).toBe(own ? answer : null);
  });

  it('takes a details answer as the series page only with an info record, asked for that series', () => {
    const series = { info: { name: 'Tide' }, episodes: {} };
    const cases: [string, unknown, unknown, unknown, boolean][] = [
      ['its own details', series, 70, 70, true],
      ['asked for by its id as text', series, '70', 70, true],
      ['without episodes', { info: { name: 'Tide' } }, 70, 70, true],
      ['an empty record', { info: [], episodes: [] }, 70, 70, false],
      ['an empty list', [], 70, 70, false],
      ['no info', { episodes: {} }, 70, 70, false],
      ['info as a list', { info: [{ name: 'Tide' }] }, 70, 70, false],
      ["another series' details", series, 71, 70, false],
      ['an answer that names no request', series, undefined, 70, false],
      ['no answer', null, 70, 70, false],
    ];
    for (const [name, answer, askedFor, id, own] of cases) expect(seriesDetailsOf(answer, askedFor, id), name).toBe(own ? answer : null);
  });

  it('reads the title a details answer was asked for from its request keys', () => {
    expect(detailsRequestId({ action: 'get_series_info', params: { series_id: 70 } })).toBe(70);
    expect(detailsRequestId({ action: 'get_vod_info', params: { vod_id: '41' } })).toBe('41');
    expect(detailsRequestId({ action: 'get_vod_info', params: { series_id: 70 } })).toBeUndefined();
    expect(detailsRequestId({ action: 'get_series', params: { category_id: '3' } })).toBeUndefined();
    expect(detailsRequestId({ action: 'get_series_info' })).toBeUndefined();
  });
});
