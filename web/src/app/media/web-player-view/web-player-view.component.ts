// One stream address in whichever embedded player the settings name.

import { ChangeDetectionStrategy, Component, computed, inject, input, output, viewChild } from '@angular/core';

import { SettingsStore } from '../../settings-store/settings.store';
import { VideoPlayer } from '../../settings-store/settings.model';
import { ArtPlayerComponent, PlayableChannel } from '../art-player/art-player.component';
import { storedVolume } from '../carried-settings';
import { HtmlVideoPlayerComponent } from '../html-video-player/html-video-player.component';
import type { FocusablePlayer } from '../player-focus';
import { videoJsSourceType } from '../stream-type';
import { VjsOptions, VjsPlayerComponent } from '../vjs-player/vjs-player.component';

@Component({
  selector: 'app-web-player-view',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [ArtPlayerComponent, HtmlVideoPlayerComponent, VjsPlayerComponent],
  template: `
    @switch (shownPlayer()) {
      @case ('videojs') {
        <app-vjs-player
          [options]="vjsOptions()"
          [playlistId]="playlistId()"
          [seriesId]="seriesId()"
          [season]="season()"
          [episodeNum]="episodeNum()"
          (episodeEnded)="episodeEnded.emit()"
        />
      }
      @case ('html5') {
        <app-html-video-player
          [channel]="channel()"
          [playlistId]="playlistId()"
          [seriesId]="seriesId()"
          [season]="season()"
          [episodeNum]="episodeNum()"
          [movieId]="movieId()"
          (episodeEnded)="episodeEnded.emit()"
        />
      }
      @case ('artplayer') {
        <app-art-player
          [channel]="channel()"
          [volume]="volume"
          [showCaptions]="false"
          [playlistId]="playlistId()"
          [seriesId]="seriesId()"
          [season]="season()"
          [episodeNum]="episodeNum()"
          [movieId]="movieId()"
          (episodeEnded)="episodeEnded.emit()"
        />
      }
    }
  `,
  // Every player fills the box its caller gives this view and never draws outside it: the
  // players' own page-height rules are for the live-TV page, where they fill the window.
  styles: `
    :host {
      display: block;
      position: relative;
      width: 100%;
      height: 100%;
      overflow: hidden;
    }
    app-art-player,
    app-html-video-player,
    app-vjs-player {
      display: block;
      width: 100%;
      height: 100%;
    }
    :host ::ng-deep app-html-video-player #video-player,
    :host ::ng-deep app-vjs-player .vjs-box,
    :host ::ng-deep app-vjs-player .video-js {
      display: block;
      width: 100%;
      height: 100%;
    }
    :host ::ng-deep app-html-video-player #video-player {
      object-fit: contain;
      background: #000;
    }
  `,
})
export class WebPlayerViewComponent implements FocusablePlayer {
  private readonly settings = inject(SettingsStore);
  private readonly artPlayer = viewChild(ArtPlayerComponent);
  private readonly htmlPlayer = viewChild(HtmlVideoPlayerComponent);
  private readonly vjsPlayer = viewChild(VjsPlayerComponent);

  /** The address to play. */
  readonly streamUrl = input.required<string>();
  readonly playlistId = input<string>();
  readonly seriesId = input<number>();
  readonly season = input<string>();
  readonly episodeNum = input<string>();
  readonly movieId = input<number>();

  /** Re-emitted from the player once a title has played to its end. */
  readonly episodeEnded = output<void>();

  /**
   * The player to show, when the caller holds it to the one its title started with; else the
   * settings' player, followed as they change.
   */
  readonly player = input<string | null>();

  /** The player given, else the settings' one; ArtPlayer when none is named. mpv, VLC and DPlayer show nothing here. */
  readonly shownPlayer = computed<string>(() => this.player() || this.settings.player() || VideoPlayer.ArtPlayer);
  /** The volume ArtPlayer starts with: the one the players store (the engine's own store of it does not decide). */
  readonly volume = storedVolume();
  readonly channel = computed<PlayableChannel>(() => ({ url: this.streamUrl() }));
  readonly vjsOptions = computed<VjsOptions>(() => ({
    sources: [{ src: this.streamUrl(), type: videoJsSourceType(this.streamUrl()) }],
  }));

  /** The shown player's element that takes the keyboard focus; null while it has none, or no player shows. */
  readonly focusTarget = computed(() => (this.artPlayer() ?? this.htmlPlayer() ?? this.vjsPlayer())?.focusTarget() ?? null);
}
