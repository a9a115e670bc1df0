// What kind of stream an address names, read once for every embedded player.

import { getExtensionFromUrl } from '../../../shared/playlist.utils';

/** The stream kinds the players tell apart. */
export type StreamKind = 'hls' | 'mp4' | 'mkv' | 'mpegts' | 'other';

const KIND_BY_EXTENSION: Record<string, StreamKind> = {
  m3u8: 'hls',
  mp4: 'mp4',
  mkv: 'mkv',
  ts: 'mpegts',
};

/**
 * The kind of stream at `url`, from its extension with the query and fragment cut off, in any
 * letter case: "…/index.m3u8?token=…" is HLS and "…/film.MP4" is MP4. An address without a known
 * extension (or without any ".") is "other".
 */
export function streamKind(url: string): StreamKind {
  return KIND_BY_EXTENSION[getExtensionFromUrl(url).toLowerCase()] ?? 'other';
}

/** Whether the players treat the address as a live stream: it names "m3u8" anywhere, in any case. */
export function isLiveAddress(url: string): boolean {
  return url.toLowerCase().includes('m3u8');
}

/**
 * Media type of the single VideoJs source for an address. VideoJs hands a source only to a tech
 * whose element answers its type: HLS goes to its own streaming, everything else to the element
 * as a plain address, MPEG-TS too. WebKitGTK plays a transport stream from its address (GStreamer
 * reads what the bytes are) but answers "" for "video/mp2t", so that type would find no tech and
 * nothing would be asked for; the HTML5 player and ArtPlayer hand the element the address the same way.
 */
export function videoJsSourceType(url: string): string {
  if (getExtensionFromUrl(url).toLowerCase() === 'm3u') return 'application/x-mpegURL';
  return streamKind(url) === 'hls' ? 'application/x-mpegURL' : 'video/mp4';
}

/**
 * The `preload` of the element that plays `url` itself. A film is streamed: with "auto" WebKitGTK
 * buffers the whole answer ahead, and on a slow server its element, sought outside what had come,
 * stood at the place asking nothing more (DPlayer's elements, asking "metadata", landed). Live
 * streams and HLS keep "auto".
 */
export function elementPreload(url: string): 'auto' | 'metadata' {
  const kind = streamKind(url);
  return (kind === 'mp4' || kind === 'mkv') && !isLiveAddress(url) ? 'metadata' : 'auto';
}

/** ArtPlayer's `type` option: "m3u8" goes to our HLS loader, the rest straight to the element. */
export function artPlayerType(url: string): string {
  switch (streamKind(url)) {
    case 'hls':
      return 'm3u8';
    case 'mp4':
      return 'mp4';
    case 'mkv':
      return 'video/matroska';
    default:
      return 'auto';
  }
}

/** DPlayer's `video.type`: "hls" goes to the HLS engine we hand it, the rest plays natively. */
export function dPlayerType(url: string): string {
  switch (streamKind(url)) {
    case 'hls':
      return 'hls';
    case 'mkv':
      return 'video/matroska';
    default:
      return 'auto';
  }
}

/** Whether the HTML5 player loads the address as a plain source rather than through the HLS engine. */
export function isPlainSource(url: string): boolean {
  const kind = streamKind(url);
  return kind === 'mp4' || kind === 'mkv' || kind === 'mpegts';
}
