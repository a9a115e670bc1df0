// The active channel in the DPlayer engine, for settings records that still name it.

import { ChangeDetectionStrategy, Component, ElementRef, OnChanges, OnDestroy, SimpleChanges, input, viewChild } from '@angular/core';
import type DPlayer from 'dplayer';

import type { PlayableChannel } from '../art-player/art-player.component';
import { CarriedSettings } from '../carried-settings';
import { EngineLoader, HlsPlayback, attachHls, hideTextTracks, playbackAddress } from '../media-element';
import { PlaybackFailedComponent, PlaybackSupervisor } from '../playback-supervisor';
import { dPlayerType, isLiveAddress, streamKind } from '../stream-type';

@Component({
  selector: 'app-d-player',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [PlaybackFailedComponent],
  template: `<div #container class="dplayer-container"></div>
    <app-playback-failed [reason]="supervisor.message()" />`,
  styles: `
    :host {
      display: block;
      position: relative;
    }
    .dplayer-container {
      width: 100%;
      height: calc(100vh - 64px);
    }
  `,
})
export class DPlayerComponent implements OnChanges, OnDestroy {
  private readonly container = viewChild.required<ElementRef<HTMLDivElement>>('container');

  /** The channel to play: `url`, `epgParams` and the logo `tvg.logo`. */
  readonly channel = input<PlayableChannel>();
  /** Volume from 0 to 1 the first engine starts with; a later change applies from the next engine on. */
  readonly volume = input(1);
  /** Whether text tracks stay visible; they are hidden when false. */
  readonly showCaptions = input(false);

  private player: DPlayer | null = null;
  // What the user set in one engine, for the next: made with the caller's volume at the first engine.
  private carried: CarriedSettings | null = null;
  private releaseCarried: (() => void) | null = null;
  protected readonly supervisor = new PlaybackSupervisor('DPlayer');
  private hls: HlsPlayback | null = null;
  private releaseTracks: (() => void) | null = null;
  private readonly engines = new EngineLoader();

  ngOnChanges(changes: SimpleChanges): void {
    if (changes['volume'] && !changes['volume'].firstChange) this.carried?.setVolume(this.volume());
    if (changes['channel']) void this.initPlayer();
  }

  ngOnDestroy(): void {
    this.engines.cancel();
    this.destroyPlayer();
  }

  private destroyPlayer(): void {
    this.supervisor.stop();
    this.releaseCarried?.();
    this.releaseCarried = null;
    this.releaseTracks?.();
    this.releaseTracks = null;
    this.hls?.release();
    this.hls = null;
    // The engine's own end pauses the element and loads an empty address: its pipeline goes here
    // first, in one step, as the other engines' do.
    const video = this.player?.video;
    if (video?.hasAttribute('src')) {
      video.removeAttribute('src');
      video.load();
    }
    this.player?.destroy();
    this.player = null;
  }

  private async initPlayer(): Promise<void> {
    this.destroyPlayer();
    const channel = this.channel();
    const url = channel?.url ?? '';
    const type = dPlayerType(url);
    const loaded = await this.engines.load(() => import('dplayer'), type === 'hls');
    if (!loaded) return;
    const { engine: { default: Engine }, hls: HlsEngine } = loaded;
    const address = playbackAddress({ url, epgParams: channel?.epgParams });
    const logo = channel?.tvg?.logo;
    this.supervisor.watch({
      live: isLiveAddress(url) || streamKind(url) === 'mpegts',
      reload: type === 'hls' ? (position) => this.hls?.reload(position) : undefined,
      root: this.container().nativeElement,
    });
    const carried = (this.carried ??= new CarriedSettings(this.volume()));
    const player: DPlayer = new Engine({
      container: this.container().nativeElement,
      live: isLiveAddress(url),
      volume: carried.volume ?? this.volume(),
      autoplay: true,
      video: {
        url: address,
        type,
        customType: {
          // The engine would look for a global HLS engine; hand it ours.
          hls: (video) => (this.hls = attachHls(HlsEngine, video, address, this.supervisor)),
        },
      },
      ...(logo ? { logo } : {}),
    });
    this.player = player;
    this.followUser(player);
    this.carryTo(player, carried);
    if (type !== 'hls') this.supervisor.engine(player.video);
    if (!this.showCaptions()) this.releaseTracks = hideTextTracks(this.player.video);
  }

  /**
   * Tells the supervisor the user's play, pause and seek. The engine's play button, its click on the
   * picture and its keys all go through `toggle` and `seek`; its own pauses (at the end, after a
   * refused play, following the element) do not.
   */
  private followUser(player: DPlayer): void {
    const toggle = player.toggle.bind(player);
    const seek = player.seek.bind(player);
    player.toggle = () => {
      const action = player.video.paused ? 'play' : 'pause';
      toggle();
      if (this.player === player) this.supervisor.user(action);
    };
    player.seek = (time) => {
      seek(time);
      if (this.player === player) this.supervisor.user('seek');
    };
  }

  /**
   * Starts the new engine with what the user set in the one before, and follows it. Volume and mute
   * go in through the engine's API, whose controls' looks follow only that: the volume over the one
   * the engine keeps in a store of its own; the mute as the engine's mute button puts it, on the
   * element with the muted icon and an empty bar. A click on that button would be a press in the
   * player, which only the user makes.
   */
  private carryTo(player: DPlayer, carried: CarriedSettings): void {
    const volume = carried.volume ?? player.video.volume;
    let mutedIcon = '';
    if (carried.muted) {
      // The engine draws its muted icon for a volume of 0 and has no call that mutes.
      player.volume(0, true, true);
      mutedIcon = player.template.volumeIcon.innerHTML;
    }
    player.volume(volume, true, true);
    if (carried.muted) {
      player.video.muted = true;
      player.template.volumeIcon.innerHTML = mutedIcon;
      player.bar.set('volume', 0, 'width');
    }
    carried.applyRate(player.video);
    this.releaseCarried = carried.follow(player.video);
  }
}
