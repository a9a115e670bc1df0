// Stand-in for the service that hands a title to the embedded player dialog or to mpv/VLC; the players land later.
import { Injectable } from '@angular/core';

@Injectable({ providedIn: 'root' })
export class PlayerService {
  /** Plays a title; its eleven arguments are those the library store passes on. */
  openPlayer(
    _streamUrl: string,
    _title: string,
    _thumbnail: string | null = null,
    _hideExternalInfoDialog = true,
    _isLiveContent = false,
    _currentEpisode: unknown = null,
    _episodes: unknown = null,
    _playlist: unknown = null,
    _seriesId: unknown = null,
    _onEpisodeEnded: unknown = null,
    _movieId: unknown = null,
  ): void {
    // Nothing plays until the players arrive.
  }
}
