// Fetches an embedded engine's code ahead of its first player, by the same imports the players make.

import { VideoPlayer } from '../settings-store/settings.model';
import { loadHls } from './media-element';

const ENGINE_CODE: Readonly<Record<string, () => Promise<unknown>[]>> = {
  [VideoPlayer.ArtPlayer]: () => [import('artplayer'), loadHls()],
  [VideoPlayer.VideoJs]: () => [import('video.js'), import('videojs-hls-quality-selector')],
  [VideoPlayer.Html5Player]: () => [loadHls()],
  [VideoPlayer.DPlayer]: () => [import('dplayer'), loadHls()],
};

/**
 * Starts loading the code of the engine `player` names (ArtPlayer when none), so that a player
 * opened while the page asks for much else (a grid's posters) does not wait for it. A failure
 * here is left to the player's own import, which reports it.
 */
export function prefetchEngine(player: string | null | undefined): void {
  const imports = ENGINE_CODE[player || VideoPlayer.ArtPlayer];
  if (imports) for (const loading of imports()) loading.catch(() => undefined);
}
