// A page only tests open: places one player with inputs from the address and counts its ends.

import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { ActivatedRoute } from '@angular/router';
import { map } from 'rxjs';

import { SettingsStore } from '../../settings-store/settings.store';
import type { VideoPlayer } from '../../settings-store/settings.model';
import { ArtPlayerComponent, PlayableChannel } from '../../media/art-player/art-player.component';
import { AudioPlayerComponent } from '../../media/audio-player/audio-player.component';
import { DPlayerComponent } from '../../media/d-player/d-player.component';
import { HtmlVideoPlayerComponent } from '../../media/html-video-player/html-video-player.component';
import { videoJsSourceType } from '../../media/stream-type';
import { VjsPlayerComponent } from '../../media/vjs-player/vjs-player.component';
import { WebPlayerViewComponent } from '../../media/web-player-view/web-player-view.component';

@Component({
  selector: 'app-player-check',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [ArtPlayerComponent, AudioPlayerComponent, DPlayerComponent, HtmlVideoPlayerComponent, VjsPlayerComponent, WebPlayerViewComponent],
  host: { '[attr.data-episode-ended]': 'ended()', '[attr.data-ready]': 'ready()' },
  template: `
    @if (ready()) {
      @switch (element) {
        @case ('art') {
          <app-art-player
            [channel]="channel()"
            [volume]="volume"
            [showCaptions]="captions"
            [playlistId]="ids.playlistId"
            [seriesId]="ids.seriesId"
            [season]="ids.season"
            [episodeNum]="ids.episodeNum"
            [movieId]="ids.movieId"
            (episodeEnded)="countEnd()"
          />
        }
        @case ('html5') {
          <app-html-video-player
            [channel]="channel()"
            [volume]="volume"
            [showCaptions]="captions"
            [playlistId]="ids.playlistId"
            [seriesId]="ids.seriesId"
            [season]="ids.season"
            [episodeNum]="ids.episodeNum"
            [movieId]="ids.movieId"
            (episodeEnded)="countEnd()"
          />
        }
        @case ('vjs') {
          <app-vjs-player
            [options]="vjsOptions()"
            [volume]="volume"
            [playlistId]="ids.playlistId"
            [seriesId]="ids.seriesId"
            [season]="ids.season"
            [episodeNum]="ids.episodeNum"
            (episodeEnded)="countEnd()"
          />
        }
        @case ('dplayer') {
          <app-d-player [channel]="channel()" [volume]="volume" [showCaptions]="captions" />
        }
        @case ('audio') {
          <app-audio-player [url]="url()" [icon]="query.get('icon') ?? undefined" />
        }
        @case ('view') {
          <app-web-player-view
            [streamUrl]="url()"
            [playlistId]="ids.playlistId"
            [seriesId]="ids.seriesId"
            [season]="ids.season"
            [episodeNum]="ids.episodeNum"
            [movieId]="ids.movieId"
            (episodeEnded)="countEnd()"
          />
        }
      }
    }
  `,
})
export class PlayerCheckComponent {
  private readonly settings = inject(SettingsStore);
  private readonly route = inject(ActivatedRoute);
  readonly query = this.route.snapshot.queryParamMap;

  readonly element = this.query.get('element') ?? 'view';
  /** Follows the address: another `url` on this page hands the same player a new channel, as the live-TV list does. */
  readonly url = toSignal(this.route.queryParamMap.pipe(map((query) => query.get('url') ?? '')), { initialValue: this.query.get('url') ?? '' });
  readonly channel = computed<PlayableChannel>(() => ({ url: this.url(), epgParams: this.query.get('epgParams') ?? '' }));
  readonly volume = Number(this.query.get('volume') ?? 1);
  readonly captions = this.query.get('captions') === 'true';
  readonly ids = {
    playlistId: this.query.get('playlistId') ?? undefined,
    seriesId: numberOrUndefined(this.query.get('seriesId')),
    season: this.query.get('season') ?? undefined,
    episodeNum: this.query.get('episodeNum') ?? undefined,
    movieId: numberOrUndefined(this.query.get('movieId')),
  };
  readonly vjsOptions = computed(() => ({ sources: [{ src: this.url(), type: videoJsSourceType(this.url()) }] }));

  /** How many times the player reported the end of a title. */
  readonly ended = signal(0);
  /** Whether the settings are in place and the player is shown. */
  readonly ready = signal(false);

  constructor() {
    void this.prepare();
  }

  countEnd(): void {
    this.ended.update((n) => n + 1);
  }

  // "player=…" sets the player setting first, as the settings page would.
  private async prepare(): Promise<void> {
    await this.settings.loadSettings();
    const player = this.query.get('player');
    if (player !== null) await this.settings.updateSettings({ ...this.settings.getSettings(), player: player as VideoPlayer });
    this.ready.set(true);
  }
}

function numberOrUndefined(text: string | null): number | undefined {
  return text === null || text === '' ? undefined : Number(text);
}
