import { INVALID_CONTAINER_EXTENSION, b64DecodeUnicode, playerApiUrl, xtreamStreamUrl } from './xtream-codes';

const b64 = (text: string) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));

describe('b64DecodeUnicode', () => {
  it.each([
    ['ASCII', b64('Evening news'), 'Evening news'],
    ['UTF-8 with a trailing line break (trimmed by the caller)', b64('Notícias à noite\n'), 'Notícias à noite\n'],
    ['emoji across four bytes', b64('Goal ⚽ 🎉'), 'Goal ⚽ 🎉'],
    ['empty text', '', ''],
  ])('decodes %s', (_name, input, expected) => {
    expect(b64DecodeUnicode(input)).toBe(expected);
  });

  it.each([
    ['plain text', 'Evening news'],
    ['missing padding', 'YWJjZA'],
    ['white space inside', 'YWJj ZA=='],
    ['a character outside the alphabet', 'YWJj-A=='],
    ['bytes that are not UTF-8', btoa('\xff\xfe\xfd')],
    ['a cut-short multi-byte sequence', btoa('\xc3')],
  ])('refuses %s', (_name, input) => {
    expect(() => b64DecodeUnicode(input)).toThrow();
  });
});

describe('stream addresses', () => {
  const account = { serverUrl: 'http://srv.tv:8080', username: 'user', password: 'pass' };

  it.each([
    ['live', 'live', 1001, 'm3u8', 'http://srv.tv:8080/live/user/pass/1001.m3u8'],
    ['live as ts', 'live', '1001', 'ts', 'http://srv.tv:8080/live/user/pass/1001.ts'],
    ['film', 'movie', 55, 'mkv', 'http://srv.tv:8080/movie/user/pass/55.mkv'],
    ['episode', 'series', '9001', 'mp4', 'http://srv.tv:8080/series/user/pass/9001.mp4'],
  ] as const)('builds the %s address', (_name, kind, id, extension, expected) => {
    expect(xtreamStreamUrl(account, kind, id, extension)).toBe(expected);
  });

  it('encodes credentials and ids as path segments, so none can change the path or add a query', () => {
    const odd = { serverUrl: 'http://srv.tv', username: 'a/b?c', password: 'p#w%d ../' };
    expect(xtreamStreamUrl(odd, 'movie', '7/../../x', 'mp4')).toBe(
      'http://srv.tv/movie/a%2Fb%3Fc/p%23w%25d%20..%2F/7%2F..%2F..%2Fx.mp4',
    );
  });

  it.each(['', 'mp4?x=1', 'm3u8/../a', 'verylongext', 'mp 4', undefined as unknown as string])(
    'refuses the container extension %j',
    (extension) => {
      expect(() => xtreamStreamUrl(account, 'movie', 1, extension)).toThrow(INVALID_CONTAINER_EXTENSION);
    },
  );

  it('takes the server address as stored, a trailing slash included', () => {
    expect(playerApiUrl('http://srv.tv/')).toBe('http://srv.tv//player_api.php');
  });
});
