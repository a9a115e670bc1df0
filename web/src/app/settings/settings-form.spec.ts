import { FormControl, Validators } from '@angular/forms';

import {
  EPG_URL_PATTERN,
  LANGUAGE_OPTIONS,
  STREAM_FORMAT_OPTIONS,
  THEME_OPTIONS,
  epgSourcesToFetch,
  epgUrlRows,
  portValidator,
  storedPort,
  versionStatus,
} from './settings-form';

describe('settings form rules', () => {
  it.each([
    ['http://example.com/epg.xml', true],
    ['https://example.com/guide.xml.gz?token=a&b=c', true],
    ['file:///home/me/guide.xml', true],
    ['', true],
    ['HTTP://example.com/epg.xml', false],
    ['Https://example.com/epg.xml', false],
    ['ftp://example.com/epg.xml', false],
    ['http://example.com/my epg.xml', false],
    [' http://example.com/epg.xml', false],
    ['http://example.com/"epg".xml', false],
    ['http://', false],
    ['example.com/epg.xml', false],
  ])('guide address %j is valid: %s', (url, valid) => {
    const control = new FormControl(url, Validators.pattern(EPG_URL_PATTERN));
    expect(control.valid).toBe(valid);
  });

  it.each<[string, unknown, string[]]>([
    ['a list', ['http://a/1.xml', 'http://b/2.xml'], ['http://a/1.xml', 'http://b/2.xml']],
    ['a single text', 'http://a/1.xml', ['http://a/1.xml']],
    ['entries with blanks around them', ['  http://a/1.xml ', '\thttp://b/2.xml'], ['http://a/1.xml', 'http://b/2.xml']],
    ['blank entries', ['', '   ', 'http://a/1.xml'], ['http://a/1.xml']],
    ['a blank single text', '  ', []],
    ['nothing', undefined, []],
    ['entries that are not texts', [null, 7, 'http://a/1.xml'], ['http://a/1.xml']],
  ])('stored guide sources as %s give the rows %j', (_name, stored, rows) => {
    expect(epgUrlRows(stored)).toEqual(rows);
  });

  it.each<[unknown, string[]]>([
    [['http://a/1.xml', '', 'http://b/2.xml'], ['http://a/1.xml', 'http://b/2.xml']],
    [['', ''], []],
    ['http://a/1.xml', ['http://a/1.xml']],
    [[' http://a/1.xml'], [' http://a/1.xml']],
    [undefined, []],
  ])('a save of %j fetches %j', (saved, fetched) => {
    expect(epgSourcesToFetch(saved)).toEqual(fetched);
  });

  it.each<[unknown, boolean]>([
    [0, false],
    [1, true],
    [3000, true],
    [65535, true],
    [65536, false],
    [80.5, false],
    [-1, false],
    ['abc', false],
    ['3000', false],
    [null, false],
  ])('port %j is valid: %s', (port, valid) => {
    expect(portValidator(new FormControl(port)) === null).toBe(valid);
  });

  it('reads a numeric port text from an older record as its number', () => {
    expect(storedPort('8080')).toBe(8080);
    expect(storedPort(3000)).toBe(3000);
    expect(storedPort('abc')).toBe('abc');
    expect(storedPort('')).toBe('');
  });

  it.each<[unknown, string]>([
    ['2.0.1', 'newer'],
    ['2.0.0', 'latest'],
    ['1.9.9', 'latest'],
    ['2.0.1-beta', 'newer'],
    ['2.0.0-beta', 'latest'],
    ['v2.1.0', 'newer'],
    [' 2.0.1 ', 'newer'],
    ['2.0.1+build.7', 'newer'],
    ['2.0.0+build.7', 'latest'],
    ['2.1', 'unreadable'],
    [undefined, 'unreadable'],
    [201, 'unreadable'],
  ])('published version %j against 2.0.0 is %s', (latest, status) => {
    expect(versionStatus(latest, '2.0.0')).toBe(status);
  });

  it('orders the options by member name, not by declaration', () => {
    expect(STREAM_FORMAT_OPTIONS).toEqual([
      { value: 'm3u8', label: 'm3u8' },
      { value: 'ts', label: 'ts' },
    ]);
    expect(THEME_OPTIONS.map((o) => o.label)).toEqual(['THEMES.DARK_THEME', 'THEMES.LIGHT_THEME']);
    expect(LANGUAGE_OPTIONS.map((o) => o.value)).toEqual([
      'ar', 'by', 'zh', 'nl', 'en', 'fr', 'de', 'it', 'ja', 'ko', 'ary', 'pl', 'pt', 'ru', 'es', 'zhtw', 'tr',
    ]);
    expect(LANGUAGE_OPTIONS[10].label).toBe('LANGUAGES.MOROCCAN_ARABIC');
  });
});
