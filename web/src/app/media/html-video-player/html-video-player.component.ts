// The web view's own video element, with HLS streams through hls.js and files as a plain source.

import {
  AfterViewInit,
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  OnChanges,
  OnDestroy,
  SimpleChanges,
  inject,
  input,
  output,
  signal,
  viewChild,
} from '@angular/core';

import { CHANNEL_SET_USER_AGENT, SET_FULLSCREEN } from '../../../../shared/ipc-commands';
import { DataService } from '../../services/data.service';
import { DatabaseService } from '../../services/database.service';
import type { PlayableChannel } from '../art-player/art-player.component';
import { CarriedSettings } from '../carried-settings';
import { HlsPlayback, attachHls, hideTextTracks, loadHls, playbackAddress } from '../media-element';
import { HTML5_RULES, PlaybackPositionSaver, PositionEngine, TITLE_IDENTIFIERS, identifierInputs, mediaElementEngine } from '../playback-position';
import { PlaybackFailedComponent, PlaybackSupervisor } from '../playback-supervisor';
import type { FocusablePlayer } from '../player-focus';
import { elementPreload, isLiveAddress, isPlainSource, streamKind } from '../stream-type';

@Component({
  selector: 'app-html-video-player',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [PlaybackFailedComponent],
  template: `
    <video #video id="video-player" autoplay controls></video>
    <app-playback-failed [reason]="supervisor.message()" />
    @if (pictureInPictureAvailable) {
      <button type="button" class="pip-button" aria-label="Picture in picture" (click)="togglePictureInPicture()">
        <svg viewBox="0 0 24 24" width="24" height="24" fill="white" aria-hidden="true">
          <path d="M19 11h-8v6h8v-6zm4 8V4.98C23 3.88 22.1 3 21 3H3c-1.1 0-2 .88-2 1.98V19c0 1.1.9 2 2 2h18c1.1 0 2-.9 2-2zm-2 .02H3V4.97h18v14.05z" />
        </svg>
      </button>
    }
  `,
  styles: `
    :host {
      display: block;
      position: relative;
    }
    #video-player {
      width: 100%;
      height: calc(100vh - 60px);
      position: relative;
    }
    @media (max-width: 599px) {
      #video-player {
        height: calc(50vh - 60px);
      }
    }
    .pip-button {
      position: absolute;
      top: 10px;
      right: 10px;
      background: rgba(0, 0, 0, 0.7);
      border: none;
      border-radius: 4px;
      padding: 8px;
      cursor: pointer;
      z-index: 1000;
      transition: background 0.3s ease;
      line-height: 0;
    }
    .pip-button:hover {
      background: rgba(0, 0, 0, 0.9);
    }
  `,
})
export class HtmlVideoPlayerComponent implements AfterViewInit, OnChanges, OnDestroy, FocusablePlayer {
  private readonly dataService = inject(DataService);
  private readonly videoRef = viewChild.required<ElementRef<HTMLVideoElement>>('video');

  /** The channel or title to play: `url`, `epgParams` and the request headers in `http`. */
  readonly channel = input<PlayableChannel>();
  /** Volume from 0 to 1; when absent the element keeps its own. */
  readonly volume = input<number>();
  /** Whether text tracks stay visible once HLS playback starts. */
  readonly showCaptions = input<boolean>();
  readonly playlistId = input<string>();
  readonly seriesId = input<number>();
  readonly season = input<string>();
  readonly episodeNum = input<string>();
  readonly movieId = input<number>();

  /** Emitted once a title has played to its end, its position cleared and an episode marked watched. */
  readonly episodeEnded = output<void>();

  /** Whether the platform offers picture-in-picture; WebKitGTK does not, and the request would throw. */
  readonly pictureInPictureAvailable = typeof document !== 'undefined' && document.pictureInPictureEnabled === true;

  private readonly focusable = signal<HTMLElement | null>(null);
  /** The element that takes the keyboard focus: the video, whose controls act on keys where the web view's do (chromium's; not WebKitGTK's). */
  readonly focusTarget = this.focusable.asReadonly();

  private hls: HlsPlayback | null = null;
  protected readonly supervisor = new PlaybackSupervisor('HTML5 player');
  private started = false;
  private playGeneration = 0;
  // A new source is set and its metadata has not arrived: the element still describes the old one.
  private sourcePending = false;
  private lastFullscreen: boolean | null = null;
  // One element for every source: volume and mute stay on it; the speed is kept over each load.
  private readonly carried = new CarriedSettings();
  private releaseCarried: (() => void) | null = null;
  private releaseUser: (() => void) | null = null;
  private engine: PositionEngine | null = null;
  private readonly positions = new PlaybackPositionSaver(
    inject(DatabaseService),
    HTML5_RULES,
    identifierInputs(this),
    () => this.episodeEnded.emit(),
  );

  private get video(): HTMLVideoElement {
    return this.videoRef().nativeElement;
  }

  ngAfterViewInit(): void {
    const video = this.video;
    video.addEventListener('loadedmetadata', () => (this.sourcePending = false));
    this.releaseCarried = this.carried.follow(video);
    this.releaseUser = followUser(video, (action) => this.supervisor.user(action));
    const fullscreenChanged = () => this.fullscreenChanged();
    video.addEventListener('fullscreenchange', fullscreenChanged);
    video.addEventListener('webkitfullscreenchange', fullscreenChanged);
    this.started = true;
    this.applyVolume();
    void this.playChannel();
    this.engine = mediaElementEngine(video, () => this.sourcePending);
    this.positions.start(this.engine);
    this.focusable.set(video);
  }

  ngOnChanges(changes: SimpleChanges): void {
    if (!this.started) return;
    if (changes['volume']) this.applyVolume();
    if (changes['channel']) void this.playChannel();
    if (TITLE_IDENTIFIERS.some((name) => changes[name]) && this.engine) this.positions.restart(this.engine);
  }

  ngOnDestroy(): void {
    this.supervisor.stop();
    this.releaseCarried?.();
    this.releaseUser?.();
    this.playGeneration++;
    this.dropHls();
    // A removed element may keep its connection to the stream: the next player must find it free.
    const video = this.videoRef().nativeElement;
    video.replaceChildren();
    video.removeAttribute('src');
    video.load();
    this.positions.release();
  }

  private dropHls(): void {
    this.hls?.release();
    this.hls = null;
  }

  /** Leaves picture-in-picture, or enters it with the video. */
  togglePictureInPicture(): void {
    if (document.pictureInPictureElement) void document.exitPictureInPicture();
    else void this.video.requestPictureInPicture();
  }

  private applyVolume(): void {
    const volume = this.volume();
    if (volume !== undefined && volume !== null) this.video.volume = volume;
  }

  private fullscreenChanged(): void {
    const doc = document as Document & { webkitFullscreenElement?: Element | null };
    const fullscreen = (doc.fullscreenElement ?? doc.webkitFullscreenElement ?? null) === this.video;
    // WebKit reports a change under both the prefixed and the standard name.
    if (fullscreen === this.lastFullscreen) return;
    this.lastFullscreen = fullscreen;
    void this.dataService.sendIpcEvent(SET_FULLSCREEN, { fullscreen }).catch(() => undefined);
  }

  private async playChannel(): Promise<void> {
    const generation = ++this.playGeneration;
    this.dropHls();
    const channel = this.channel();
    const url = channel?.url;
    this.supervisor.stop();
    if (!url) return;
    this.sourcePending = true;
    const address = playbackAddress(channel);
    try {
      await this.dataService.sendIpcEvent(CHANNEL_SET_USER_AGENT, {
        userAgent: channel.http?.['user-agent'] ?? '',
        referer: channel.http?.referrer ?? '',
        origin: channel.http?.origin ?? '',
      });
    } catch (error) {
      console.error('Error setting user agent:', error);
    }
    if (generation !== this.playGeneration) return;
    const video = this.video;
    const plain = isPlainSource(url);
    this.supervisor.watch({
      live: isLiveAddress(url) || streamKind(url) === 'mpegts',
      reload: plain ? undefined : (position) => this.hls?.reload(position),
      root: video,
    });
    if (!plain) {
      const Engine = await loadHls();
      if (generation !== this.playGeneration) return;
      if (Engine.isSupported()) {
        this.hls = attachHls(Engine, video, address, this.supervisor);
        video
          .play()
          .then(() => {
            if (this.showCaptions() !== true) hideTextTracks(video)();
          })
          .catch(() => undefined);
        return;
      }
    }
    this.supervisor.engine(video);
    video.preload = elementPreload(url);
    this.loadVideoSource(video, address, streamKind(url) === 'mpegts' ? null : 'video/mp4');
  }

  // Raw MPEG-TS carries no type: the element decides from the bytes whether it can play them.
  private loadVideoSource(video: HTMLVideoElement, address: string, type: string | null): void {
    video.replaceChildren();
    video.removeAttribute('src');
    const source = document.createElement('source');
    source.src = address;
    if (type) source.type = type;
    video.appendChild(source);
    video.load();
    video.play().catch(() => undefined);
  }
}

const USER_INPUT = ['pointerdown', 'pointerup', 'click', 'keydown'];

/**
 * Tells `user` the user's play, pause and seek on the element's own controls, which give no event
 * of their own: a press or key on the element after which it is paused or playing where it was
 * not, or moved. The controls act in the web view's handling of the input, after the page's
 * listeners, so the element is read again once that is over. An element that errored or ended
 * paused itself.
 */
export function followUser(video: HTMLMediaElement, user: (action: 'play' | 'pause' | 'seek') => void): () => void {
  const input = () => {
    const paused = video.paused;
    const position = video.currentTime;
    const seeking = video.seeking;
    setTimeout(() => {
      if (video.paused !== paused && !video.error && !video.ended) user(video.paused ? 'pause' : 'play');
      if ((video.seeking && !seeking) || Math.abs(video.currentTime - position) > 1) user('seek');
    }, 0);
  };
  for (const name of USER_INPUT) video.addEventListener(name, input, true);
  return () => USER_INPUT.forEach((name) => video.removeEventListener(name, input, true));
}
