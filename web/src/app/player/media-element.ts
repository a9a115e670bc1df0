// Small pieces the players share around the page's media elements and engines.

import type { Channel } from '../../../shared/playlist.interface';
import { withCatchupQuery } from '../state/catchup-url';

/** The HLS engine's class, loaded on first use so that no page bundle carries it. */
export async function loadHls(): Promise<typeof import('hls.js').default> {
  return (await import('hls.js')).default;
}

/** The address a player plays for a channel: its `url` with the catch-up query of the active programme. */
export function playbackAddress(channel: Pick<Channel, 'url'> & { epgParams?: string | null }): string {
  return withCatchupQuery(channel.url ?? '', channel.epgParams);
}

/**
 * Hides the element's text tracks, those there now and those an engine adds later (HLS subtitle
 * renditions arrive after the manifest). Returns the release of the listener.
 */
export function hideTextTracks(video: HTMLMediaElement): () => void {
  const hide = () => {
    for (const track of Array.from(video.textTracks)) track.mode = 'hidden';
  };
  hide();
  video.textTracks.addEventListener('addtrack', hide);
  return () => video.textTracks.removeEventListener('addtrack', hide);
}
