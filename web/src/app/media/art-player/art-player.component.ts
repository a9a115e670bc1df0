// The default embedded player: one channel or title in the ArtPlayer engine.

import { ChangeDetectionStrategy, Component, ElementRef, OnChanges, OnDestroy, SimpleChanges, inject, input, output, signal, viewChild } from '@angular/core';
import type Artplayer from 'artplayer';

import { SET_FULLSCREEN } from '../../../../shared/ipc-commands';
import type { Channel } from '../../../../shared/playlist.interface';
import { DataService } from '../../services/data.service';
import { DatabaseService } from '../../services/database.service';
import { CarriedSettings } from '../carried-settings';
import { EngineLoader, HlsPlayback, attachHls, hideTextTracks, playbackAddress } from '../media-element';
import { ART_PLAYER_RULES, PlaybackPositionSaver, identifierInputs, mediaElementEngine } from '../playback-position';
import { PlaybackFailedComponent, PlaybackSupervisor } from '../playback-supervisor';
import type { FocusablePlayer } from '../player-focus';
import { artPlayerType, elementPreload, isLiveAddress, streamKind } from '../stream-type';

/** The part of a channel record the players read. */
export type PlayableChannel = Partial<Channel> & { url?: string; epgParams?: string | null };

@Component({
  selector: 'app-art-player',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [PlaybackFailedComponent],
  // The container holds the keyboard focus for the engine, which has no focusable element of its own.
  template: `<div #container class="artplayer-container" tabindex="-1" (focusin)="followFocus($event)" (focusout)="followFocus($event)"></div>
    <app-playback-failed [reason]="supervisor.message()" />`,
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
export class ArtPlayerComponent implements OnChanges, OnDestroy, FocusablePlayer {
  private readonly dataService = inject(DataService);
  private readonly container = viewChild.required<ElementRef<HTMLDivElement>>('container');

  /** The channel or title to play; `url` and the catch-up query `epgParams` are read. */
  readonly channel = input<PlayableChannel>();
  /** Volume from 0 to 1 the first engine starts with; a later change applies from the next engine on. */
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

  private readonly focusable = signal<HTMLElement | null>(null);
  /** The element that takes the keyboard focus for the engine: its container, once the engine exists. */
  readonly focusTarget = this.focusable.asReadonly();

  private player: Artplayer | null = null;
  // What the user set in one engine, for the next: made with the caller's volume at the first engine.
  private carried: CarriedSettings | null = null;
  private releaseCarried: (() => void) | null = null;
  private aspectRatio: Artplayer['aspectRatio'] = 'default';
  private readonly engines = new EngineLoader();
  protected readonly supervisor = new PlaybackSupervisor('ArtPlayer');
  private hls: HlsPlayback | null = null;
  private menuBlocked = false;
  private readonly positions = new PlaybackPositionSaver(
    inject(DatabaseService),
    ART_PLAYER_RULES,
    identifierInputs(this),
    () => this.episodeEnded.emit(),
  );

  ngOnChanges(changes: SimpleChanges): void {
    if (changes['volume'] && !changes['volume'].firstChange) this.carried?.setVolume(this.volume());
    if (changes['channel']) void this.initPlayer();
  }

  ngOnDestroy(): void {
    this.engines.cancel();
    this.destroyPlayer();
  }

  /**
   * The engine takes its keys while it counts itself focused, which only clicks decide: a click
   * elsewhere ends it, Tab to a button of the page would not. The focus of the container decides
   * it too, so a focus moved there from the code or the keyboard reaches the engine and leaves it.
   */
  protected followFocus(event: FocusEvent): void {
    if (!this.player) return;
    const now = event.type === 'focusin' ? event.target : event.relatedTarget;
    setEngineFocus(this.player, now instanceof Node && this.container().nativeElement.contains(now));
  }

  private destroyPlayer(): void {
    this.focusable.set(null);
    this.supervisor.stop();
    this.hls = null;
    this.positions.release();
    this.releaseCarried?.();
    this.releaseCarried = null;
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
    // The engine would load its address again itself at an error of the element: a film from 0 (a
    // decode error looped its first minute), an HLS source as a second engine beside the first. The
    // supervisor reloads, from where the film stood, or gives the message.
    Engine.RECONNECT_TIME_MAX = 0;

    const container = this.container().nativeElement;
    this.supervisor.watch({
      live: isLiveAddress(url) || streamKind(url) === 'mpegts',
      reload: type === 'm3u8' ? (position) => this.hls?.reload(position) : undefined,
      root: container,
    });
    const carried = (this.carried ??= new CarriedSettings(this.volume()));
    const player = new Engine({
      container,
      url: playbackAddress({ url, epgParams: channel?.epgParams }),
      volume: carried.volume ?? this.volume(),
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
      moreVideoAttr: { controls: false, preload: elementPreload(url) },
      customType: {
        m3u8: (video: HTMLVideoElement, address: string, art: Artplayer) => {
          const hls = (this.hls = attachHls(Hls, video, address, this.supervisor));
          art.on('destroy', () => hls.release());
        },
      },
    });
    this.player = player;
    // The engine tells these for its own calls only, which its controls, its picture and its keys
    // make (its autoplay is the element's): the user's play, pause and seek.
    for (const action of ['play', 'pause', 'seek'] as const) player.on(action, () => this.player === player && this.supervisor.user(action));
    this.carryTo(player, carried);
    if (type !== 'm3u8') this.supervisor.engine(player.video);
    setEngineFocus(player, container.contains(document.activeElement));
    this.focusable.set(container);

    if (!this.showCaptions()) {
      const release = hideTextTracks(player.video);
      player.on('destroy', release);
    }
    // Its error look (set instead of a reconnect) goes once the source plays again after a reload.
    player.on('video:playing', () => player.template.$player.classList.remove('art-error'));
    player.on('ready', () => {
      this.positions.start(mediaElementEngine(player.video));
      if (this.menuBlocked) return;
      this.menuBlocked = true;
      blockContextMenu(container);
    });
    // Only the engine's own fullscreen moves the window; its in-page fullscreen stays in the page.
    player.on('fullscreen', (state: boolean) => {
      void this.dataService.sendIpcEvent(SET_FULLSCREEN, { fullscreen: state }).catch(() => undefined);
    });
  }

  /**
   * Starts the new engine with what the user set in the one before: the volume over the one the
   * engine keeps in a store of its own, the mute, the speed and the aspect ratio; and follows them.
   */
  private carryTo(player: Artplayer, carried: CarriedSettings): void {
    carried.applyTo(player.video);
    if (this.aspectRatio !== 'default') {
      player.aspectRatio = this.aspectRatio;
      // As the engine does when it sets the ratio again itself: no notice for what the user chose before.
      player.notice.show = '';
    }
    this.releaseCarried = carried.follow(player.video);
    player.on('aspectRatio', (ratio) => (this.aspectRatio = ratio));
  }
}

/** Sets the flag the engine reads before it acts on a key (public, though its types call it read-only). */
function setEngineFocus(player: Artplayer, focused: boolean): void {
  (player as { isFocus: boolean }).isFocus = focused;
}

/**
 * Neither the engine's menu nor the web view's opens over the player. The container outlives the
 * engines, so its listener is made out here, where it holds none of them.
 */
function blockContextMenu(container: HTMLElement): void {
  container.addEventListener(
    'contextmenu',
    (event) => {
      event.preventDefault();
      event.stopImmediatePropagation();
    },
    true,
  );
}
