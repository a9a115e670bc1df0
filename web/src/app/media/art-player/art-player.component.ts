// The default embedded player: one channel or title in the ArtPlayer engine.

import { ChangeDetectionStrategy, Component, ElementRef, OnChanges, OnDestroy, SimpleChanges, inject, input, output, viewChild } from '@angular/core';
import type Artplayer from 'artplayer';

import { SET_FULLSCREEN } from '../../../../shared/ipc-commands';
import type { Channel } from '../../../../shared/playlist.interface';
import { DataService } from '../../services/data.service';
import { DatabaseService } from '../../services/database.service';
import { EngineLoader, attachHls, hideTextTracks, playbackAddress } from '../media-element';
import { ART_PLAYER_RULES, PlaybackPositionSaver, identifierInputs, mediaElementEngine } from '../playback-position';
import { PlaybackFailedComponent, PlaybackWatch } from '../playback-watch';
import { artPlayerType, isLiveAddress } from '../stream-type';

/** The part of a channel record the players read. */
export type PlayableChannel = Partial<Channel> & { url?: string; epgParams?: string | null };

@Component({
  selector: 'app-art-player',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [PlaybackFailedComponent],
  template: `<div #container class="artplayer-container"></div>
    <app-playback-failed [shown]="watch.failed()" />`,
  styles: `
    :host {
      display: block;
      position: relative;
      width: 100%;
      height: 100%;
    }
    .artplayer-container {
      width: 100%;
      height: 100%;
    }
  `,
})
export class ArtPlayerComponent implements OnChanges, OnDestroy {
  private readonly dataService = inject(DataService);
  private readonly container = viewChild.required<ElementRef<HTMLDivElement>>('container');

  /** The channel or title to play; `url` and the catch-up query `epgParams` are read. */
  readonly channel = input<PlayableChannel>();
  /** Volume from 0 to 1, applied when the engine is created. */
  readonly volume = input(1);
  /** Whether text tracks stay visible; they are hidden when false. */
  readonly showCaptions = input(false);
  readonly playlistId = input<string>();
  readonly seriesId = input<number>();
  readonly season = input<string>();
  readonly episodeNum = input<string>();
  readonly movieId = input<number>();

  /** Emitted once a title has played to its end and its position was cleared. */
  readonly episodeEnded = output<void>();

  private player: Artplayer | null = null;
  private readonly engines = new EngineLoader();
  protected readonly watch = new PlaybackWatch('ArtPlayer');
  private menuBlocked = false;
  private readonly positions = new PlaybackPositionSaver(
    inject(DatabaseService),
    ART_PLAYER_RULES,
    identifierInputs(this),
    () => this.episodeEnded.emit(),
  );

  ngOnChanges(changes: SimpleChanges): void {
    if (changes['channel']) void this.initPlayer();
  }

  ngOnDestroy(): void {
    this.engines.cancel();
    this.destroyPlayer();
  }

  private destroyPlayer(): void {
    this.watch.stop();
    this.positions.release();
    this.player?.destroy();
    this.player = null;
  }

  private async initPlayer(): Promise<void> {
    this.destroyPlayer();
    const channel = this.channel();
    const url = channel?.url ?? '';
    const type = artPlayerType(url);
    const loaded = await this.engines.load(() => import('artplayer'), type === 'm3u8');
    if (!loaded) return;
    const { engine: { default: Engine }, hls: Hls } = loaded;

    const container = this.container().nativeElement;
    const player = new Engine({
      container,
      url: playbackAddress({ url, epgParams: channel?.epgParams }),
      volume: this.volume(),
      isLive: isLiveAddress(url),
      autoplay: true,
      type,
      pip: true,
      autoSize: true,
      autoMini: true,
      screenshot: true,
      setting: true,
      playbackRate: true,
      aspectRatio: true,
      fullscreen: true,
      fullscreenWeb: true,
      customType: {
        m3u8: (video: HTMLVideoElement, address: string, art: Artplayer) =>
          art.on('destroy', attachHls(Hls, video, address, (reason) => this.watch.fail(reason))),
      },
    });
    this.player = player;
    this.watch.watch(player.video);

    if (!this.showCaptions()) {
      const release = hideTextTracks(player.video);
      player.on('destroy', release);
    }
    player.on('ready', () => {
      this.positions.start(mediaElementEngine(player.video));
      if (this.menuBlocked) return;
      this.menuBlocked = true;
      // Neither the engine's menu nor the web view's opens over the player; the container outlives the engines.
      container.addEventListener(
        'contextmenu',
        (event) => {
          event.preventDefault();
          event.stopImmediatePropagation();
        },
        true,
      );
    });
    // Only the engine's own fullscreen moves the window; its in-page fullscreen stays in the page.
    player.on('fullscreen', (state: boolean) => {
      void this.dataService.sendIpcEvent(SET_FULLSCREEN, { fullscreen: state }).catch(() => undefined);
    });
  }
}
