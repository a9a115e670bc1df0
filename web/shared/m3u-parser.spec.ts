import { getAttribute, getName, getParameter, isValidAddress, isValidPath, isValidUrl, Parser } from './m3u-parser';

const CRLF = '\r\n';
const parse = (lines: string[], eol = '\n') => Parser.parse(lines.join(eol));

describe('M3U reader', () => {
  describe('header', () => {
    it.each([
      ['', 'empty text'],
      [' #EXTM3U', 'leading space'],
      ['\uFEFF#EXTM3U', 'byte-order mark'],
      ['#extm3u', 'lower case'],
      ['#EXTINF:-1,A\nhttp://a.tv/x', 'no header line'],
    ])('rejects %j (%s) with "Playlist is not valid"', (text) => {
      expect(() => Parser.parse(text)).toThrowError(/^Playlist is not valid$/);
    });

    it.each([
      ['#EXTM3U', {}],
      ['#EXTM3U url-tvg="http://g.tv/a.xml" x-tvg-url="http://g.tv/b.xml"', { 'x-tvg-url': 'http://g.tv/b.xml', 'url-tvg': 'http://g.tv/a.xml' }],
      ['#EXTM3U x-tvg-url=""', {}],
      ['#EXTM3U X-TVG-URL="http://g.tv/c.xml"', { 'x-tvg-url': 'http://g.tv/c.xml' }],
    ])('reads the guide addresses of %j', (line, attrs) => {
      expect(Parser.parse(line).header).toEqual({ attrs, raw: line });
    });
  });

  it('reads a two-line entry with attributes, a comma inside a value and the display name', () => {
    const extinf = '#EXTINF:-1 tvg-id="one.tv" tvg-name="One, HD" group-title="News",One HD';
    const { items } = parse(['#EXTM3U', extinf, 'http://one.tv/live']);
    expect(items).toEqual([
      {
        name: 'One HD',
        tvg: { id: 'one.tv', name: 'One, HD', logo: '', url: '', rec: '' },
        group: { title: 'News' },
        http: { referrer: '', 'user-agent': '' },
        url: 'http://one.tv/live',
        raw: extinf + CRLF + 'http://one.tv/live',
        line: 2,
        catchup: { type: '', days: '', source: '' },
        timeshift: '',
        radio: '',
      },
    ]);
  });

  it('fills all twelve attributes, found in any letter case', () => {
    const extinf =
      '#EXTINF:-1 TVG-ID="i" tvg-name="n" tvg-logo="l" tvg-url="u" tvg-rec="3" group-title="g" user-agent="UA" ' +
      'catchup="append" catchup-days="7" catchup-source="?s" timeshift="2" radio="true",Name';
    const [item] = parse(['#EXTM3U', extinf, 'http://a.tv/1']).items;
    expect(item.tvg).toEqual({ id: 'i', name: 'n', logo: 'l', url: 'u', rec: '3' });
    expect(item.group.title).toBe('g');
    expect(item.http['user-agent']).toBe('UA');
    expect(item.catchup).toEqual({ type: 'append', days: '7', source: '?s' });
    expect([item.timeshift, item.radio]).toEqual(['2', 'true']);
  });

  it.each([
    ['#EXTINF:-1 tvg-id="a"', ''],
    ['#EXTINF:-1 tvg-id="a", Spaced', ' Spaced'],
    ['#EXTINF:-1,Name, with comma', 'Name, with comma'],
    ['#EXTINF:-1 tvg-name="x,y",Real', 'Real'],
  ])('name rule: %j gives %j', (line, name) => {
    expect(getName(line)).toBe(name);
  });

  it.each([
    ['#EXTINF:-1 tvg-id="" tvg-name="x" tvg-id="late",N', { id: '', name: 'x' }, 'N'],
    ['#EXTINF:-1 tvg-name="tvg-id=" tvg-logo="l",N', { id: ' tvg-logo=', name: 'tvg-id=', logo: 'l' }, 'N'],
    ['#EXTINF:-1 TVG-ID="a"tvg-name="b",N', { id: 'a', name: 'b' }, 'N'],
    ['#EXTINF:-1 xtvg-id="s" tvg-logo="open,N', { id: 's', logo: '' }, 'N'],
  ])('attribute and name rules together on %j', (line, tvg, name) => {
    const [item] = parse(['#EXTM3U', line, 'http://a.tv/1']).items;
    expect(item.tvg).toMatchObject(tvg);
    expect(item.name).toBe(name);
  });

  it('gives the empty text for an empty quoted attribute', () => {
    expect(getAttribute('#EXTINF:-1 tvg-logo="",A', 'tvg-logo')).toBe('');
  });

  describe('user agent and referrer', () => {
    it('takes option lines, then the address parameters (any case) over the attribute', () => {
      const { items } = parse([
        '#EXTM3U',
        '#EXTINF:-1 user-agent="attr",A',
        '#EXTVLCOPT:http-user-agent=opt-agent',
        '#EXTVLCOPT:http-referrer=http://ref.tv/',
        'http://a.tv/s.m3u8|User-Agent=param-agent&REFERER=http://param.ref/',
      ]);
      expect(items[0].url).toBe('http://a.tv/s.m3u8');
      expect(items[0].http).toEqual({ referrer: 'http://param.ref/', 'user-agent': 'param-agent' });
    });

    it('keeps option values when the address has no parameters', () => {
      const { items } = parse(['#EXTM3U', '#EXTINF:-1,A', '#EXTVLCOPT:http-referrer="http://r.tv/"', 'http://a.tv/x']);
      expect(items[0].http.referrer).toBe('http://r.tv/');
    });

    it('drops an option line placed before the entry', () => {
      const { items } = parse(['#EXTM3U', '#EXTVLCOPT:http-referrer=http://r.tv/', '#EXTINF:-1,A', 'http://a.tv/x']);
      expect(items[0].http.referrer).toBe('');
      expect(items[0].raw).not.toContain('EXTVLCOPT');
    });

    it.each([
      ['http://a.tv/x|user-agent=VLC/3', 'user-agent', 'VLC/3'],
      ['http://a.tv/x?http-user-agent=Kodi&b=1', 'user-agent', 'Kodi'],
      ['http://a.tv/x|referer=-bad', 'referer', ''],
    ])('parameter rule on %j for %s', (line, name, value) => {
      expect(getParameter(line, name)).toBe(value);
    });
  });

  it.each([
    ['#EXTGRP:Sports', 'Sports'],
    ['#EXTGRP:', 'attr-group'],
  ])('an #EXTGRP line %j sets the group to %j', (line, title) => {
    const { items } = parse(['#EXTM3U', '#EXTINF:-1 group-title="attr-group",A', line, 'http://a.tv/x']);
    expect(items[0].group.title).toBe(title);
  });

  it('keeps only the second of two #EXTINF lines in a row', () => {
    const { items } = parse(['#EXTM3U', '#EXTINF:-1,First', '#EXTINF:-1,Second', 'http://a.tv/x']);
    expect(items.map((item) => [item.name, item.line])).toEqual([['Second', 3]]);
    expect(items[0].raw).not.toContain('First');
  });

  it('yields a trailing entry without url when the address never comes', () => {
    const { items } = parse(['#EXTM3U', '#EXTINF:-1,A', 'http://a.tv/1', '#EXTINF:-1,B']);
    expect(items).toHaveLength(2);
    expect('url' in items[1]).toBe(false);
  });

  it('keeps refused lines and blank lines in the pending entry until an address is accepted', () => {
    const { items } = parse([
      '#EXTM3U',
      '',
      '#EXTINF:-1,A',
      '',
      'http://localhost/live?x=1',
      '#EXTX-OTHER',
      'rtsp://cam.tv/s?x=1',
      'rtmp://user@cdn.tv/live',
      '',
    ]);
    expect(items).toHaveLength(1);
    expect(items[0].url).toBe('rtmp://user@cdn.tv/live');
    expect(items[0].raw.split(CRLF)).toEqual([
      '#EXTINF:-1,A',
      '',
      'http://localhost/live?x=1',
      '#EXTX-OTHER',
      'rtsp://cam.tv/s?x=1',
      'rtmp://user@cdn.tv/live',
    ]);
  });

  it('keeps the carriage returns of CR-LF text in every raw line', () => {
    const { header, items } = parse(['#EXTM3U', '#EXTINF:-1 tvg-id="a",A', 'http://a.tv/x', ''], CRLF);
    expect(header.raw).toBe('#EXTM3U\r');
    expect(items[0].raw).toBe('#EXTINF:-1 tvg-id="a",A\r\r\nhttp://a.tv/x\r');
    expect([items[0].name, items[0].url, items[0].tvg.id]).toEqual(['A', 'http://a.tv/x', 'a']);
  });

  it('reads a text with lone carriage returns as one header line', () => {
    expect(Parser.parse('#EXTM3U\r#EXTINF:-1,A\rhttp://a.tv/x').items).toEqual([]);
  });

  it('keeps UTF-8 names and trims Unicode spaces around the test text', () => {
    const { items } = parse(['#EXTM3U', '\u00a0#EXTINF:-1 tvg-name="Ünïcødé",Canal São Paulo 📺\u3000', ' http://a.tv/ü ']);
    expect([items[0].name, items[0].tvg.name, items[0].url]).toEqual(['Canal São Paulo 📺', 'Ünïcødé', 'http://a.tv/ü']);
  });

  describe('address test', () => {
    it.each([
      'rtmp://user@cdn.tv/live',
      'udp://@239.0.0.1:1234',
      'C:\\Videos\\film one.mkv',
      'just some ordinary words',
      'http://a.tv/path/to/file.ts',
      'x'.repeat(3000),
    ])('path rule accepts %j', (candidate) => {
      expect(isValidPath(candidate)).toBe(true);
    });

    it.each([
      ['http://a.tv/x?token=1', true],
      ['https://sub.a.tv:8080/x?token=1', true],
      ['ftp://1.2.3.4/x?y', true],
      ['http://[::1]:80/x?y', true],
      ['http://[2001:db8::1.2.3.4]/x?y', true],
      ['a.tv/x?y=1', true],
      ['http://user:pw@a.tv/x?y', true],
      ['http://localhost/x?y=1', false],
      ['rtsp://a.tv/x?y=1', false],
      ['http://a.tv./x?y', false],
      ['http://a.123/x?y', false],
      ['http://a_b.tv/x?y', false],
      ['http://a.tv:0/x?y', false],
      ['http://a.tv:65536/x?y', false],
      ['http://a.tv:/x?y', true],
      ['http://a b.tv/x?y', false],
      ['mailto:x@a.tv?y', false],
      ['//a.tv/x?y', false],
      ['http://256.1.1.1/x?y', false],
      ['http://a.xn--p1ai/x?y', true],
      ['http://münchen.de/x?y', true],
      [`http://a.tv/${'x'.repeat(2084)}?y`, false],
    ])('URL rule on %j is %s', (candidate, valid) => {
      expect(isValidUrl(candidate)).toBe(valid);
    });

    it('accepts a long candidate only without the path characters', () => {
      expect(isValidAddress('http://a.tv/' + 'x'.repeat(2100))).toBe(true);
      expect(isValidAddress('http://a.tv/' + 'x'.repeat(2100) + '?q')).toBe(false);
    });
  });
});
