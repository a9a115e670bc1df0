import { withCatchupQuery } from './catchup-url';

describe('withCatchupQuery', () => {
  it.each([
    ['http://tv/c.m3u8', '?utc=10&lutc=20', 'http://tv/c.m3u8?utc=10&lutc=20'],
    ['http://tv/c.m3u8?token=x', '?utc=10&lutc=20', 'http://tv/c.m3u8?token=x&utc=10&lutc=20'],
    ['http://tv/c.m3u8', '', 'http://tv/c.m3u8'],
    ['http://tv/c.m3u8', undefined, 'http://tv/c.m3u8'],
  ])('%s with %s gives %s', (url, query, expected) => {
    expect(withCatchupQuery(url, query)).toBe(expected);
  });
});
