import { artPlayerType, dPlayerType, elementPreload, isLiveAddress, isPlainSource, streamKind, videoJsSourceType } from './stream-type';

describe('stream type of an address', () => {
  // address, kind, ArtPlayer type, DPlayer type, VideoJs type, plain source in the HTML5 player
  it.each([
    ['http://tv/live/index.m3u8', 'hls', 'm3u8', 'hls', 'application/x-mpegURL', false],
    ['http://tv/live/index.M3U8', 'hls', 'm3u8', 'hls', 'application/x-mpegURL', false],
    ['http://tv/live/index.m3u8?token=a.b#frag', 'hls', 'm3u8', 'hls', 'application/x-mpegURL', false],
    ['http://tv/film.MP4', 'mp4', 'mp4', 'auto', 'video/mp4', true],
    ['http://tv/film.mkv?x=1', 'mkv', 'video/matroska', 'video/matroska', 'video/mp4', true],
    ['http://tv/live/1.ts', 'mpegts', 'auto', 'auto', 'video/mp4', true],
    ['http://tv/list.m3u', 'other', 'auto', 'auto', 'application/x-mpegURL', false],
    ['http://tv/live/12345', 'other', 'auto', 'auto', 'video/mp4', false],
    ['stream', 'other', 'auto', 'auto', 'video/mp4', false],
  ])('%s is %s', (url, kind, art, dplayer, vjs, plain) => {
    expect(streamKind(url)).toBe(kind);
    expect(artPlayerType(url)).toBe(art);
    expect(dPlayerType(url)).toBe(dplayer);
    expect(videoJsSourceType(url)).toBe(vjs);
    expect(isPlainSource(url)).toBe(plain);
  });

  it.each([
    ['http://tv/a.M3U8', true],
    ['http://tv/play?format=m3u8&id=1', true],
    ['http://tv/film.mp4', false],
  ])('%s is live: %s', (url, live) => {
    expect(isLiveAddress(url)).toBe(live);
  });
});

describe('the VideoJs source type, in VideoJs', () => {
  // What the window's video element answers (WebKitGTK with GStreamer): it plays a transport
  // stream from its address, but says it cannot play "video/mp2t".
  const WEBKITGTK_ANSWERS: Record<string, CanPlayTypeResult> = { 'video/mp4': 'maybe', 'video/mp2t': '' };

  beforeEach(() => {
    vi.spyOn(HTMLMediaElement.prototype, 'canPlayType').mockImplementation((type) => WEBKITGTK_ANSWERS[type] ?? '');
  });
  afterEach(() => vi.restoreAllMocks());

  // HLS goes to VHS, which needs media-source buffers jsdom lacks; every other kind goes to the element.
  it.each(['http://tv/live/1.ts', 'http://tv/film.mp4', 'http://tv/film.mkv', 'http://tv/live/12345'])(
    '%s finds the element tech, so the address is asked for',
    async (url) => {
      const { default: videojs } = await import('video.js');
      const Html5 = videojs.getTech('Html5') as unknown as { canPlaySource(source: { src: string; type: string }, options: object): string };
      expect(Html5.canPlaySource({ src: url, type: videoJsSourceType(url) }, {})).not.toBe('');
    },
    60_000,
  );
});

describe('what the element is asked to load ahead', () => {
  it.each([
    ['http://panel.example/movie/u/p/7.mp4', 'metadata'],
    ['http://panel.example/series/u/p/8.MKV?token=1', 'metadata'],
    ['http://panel.example/live/u/p/9.ts', 'auto'],
    ['http://panel.example/live/u/p/9.m3u8', 'auto'],
    ['http://panel.example/play?stream=9&ext=m3u8.mp4', 'auto'],
    ['http://panel.example/stream', 'auto'],
  ])('%s: %s', (url, preload) => {
    expect(elementPreload(url)).toBe(preload);
  });
});
