// One stream in the VideoJs engine, with the quality selector and our aspect-ratio panel.

import {
  AfterViewInit,
  ChangeDetectionStrategy,
  Component,
  ElementRef,
  OnChanges,
  OnDestroy,
  SimpleChanges,
  ViewEncapsulation,
  inject,
  input,
  output,
  signal,
  viewChild,
} from '@angular/core';
import type videojs from 'video.js';

import { DatabaseService } from '../../services/database.service';
import { CarriedSettings } from '../carried-settings';
import { PlaybackPositionSaver, PositionEngine, TITLE_IDENTIFIERS, VIDEOJS_RULES, identifierInputs } from '../playback-position';
import { PlaybackFailedComponent, PlaybackReport, PlaybackSupervisor } from '../playback-supervisor';
import type { FocusablePlayer } from '../player-focus';
import { AspectChoice, AspectPanelOptions, registerAspectRatioPanel } from './aspect-ratio';
import { VhsSourceSeen, reportVhsSource, unseenVhsSource, watchVhsFailures } from './vhs-failures';
import { elementPreload } from '../stream-type';

type Player = ReturnType<typeof videojs>;

/** The options the callers pass: one source. */
export interface VjsOptions {
  sources: { src: string; type: string }[];
  [option: string]: unknown;
}

// How far behind the start of a live window VHS lets the position be before it jumps to the window.
const BEHIND_LIVE_WINDOW_S = 30;

/** The global style bundle of the engine and its add-ons (built with inject: false). */
const STYLESHEET = 'video-js.css';

@Component({
  selector: 'app-vjs-player',
  changeDetection: ChangeDetectionStrategy.OnPush,
  // The engine builds its own markup around the element, so these rules apply page-wide.
  encapsulation: ViewEncapsulation.None,
  imports: [PlaybackFailedComponent],
  template: `<div #box class="vjs-box"></div>
    <app-playback-failed [reason]="supervisor.message()" />`,
  styles: `
    app-vjs-player {
      display: block;
      position: relative;
    }
    .video-js {
      position: relative;
      width: 100%;
      height: calc(100vh - 65px);
    }
    @media (max-width: 599px) {
      .video-js {
        height: calc(50vh - 65px);
      }
    }
    .hide-captions .vjs-text-track-display,
    .hide-captions .vjs-texttrack-settings,
    .hide-captions .vjs-subs-caps-button {
      display: none;
    }
    .vjs-aspect-ratio-panel {
      position: absolute;
      right: 10px;
      bottom: 40px;
      display: flex;
      flex-direction: column;
      gap: 4px;
      padding: 8px;
      background: rgba(0, 0, 0, 0.8);
      border-radius: 4px;
      z-index: 2;
    }
    .vjs-aspect-ratio-panel.vjs-hidden {
      display: none;
    }
    .vjs-aspect-ratio-panel button {
      color: #fff;
      background: transparent;
      border: 1px solid transparent;
      cursor: pointer;
    }
    .vjs-aspect-ratio-panel button.vjs-selected {
      border-color: #fff;
    }
    .video-js .vjs-tech {
      position: absolute;
    }
  `,
})
export class VjsPlayerComponent implements AfterViewInit, OnChanges, OnDestroy, FocusablePlayer {
  private readonly box = viewChild.required<ElementRef<HTMLDivElement>>('box');

  /** Engine options; the first of `sources` is played. */
  readonly options = input<VjsOptions>({ sources: [] });
  /** Volume from 0 to 1, set once the engine is ready and on every later change. */
  readonly volume = input(1);
  readonly playlistId = input<string>();
  readonly seriesId = input<number>();
  readonly season = input<string>();
  readonly episodeNum = input<string>();

  /** Emitted once an episode has played to its end, its position cleared and the episode marked watched. */
  readonly episodeEnded = output<void>();

  private readonly focusable = signal<HTMLElement | null>(null);
  /** The element that takes the keyboard focus: the engine's frame; its hot keys stay off, as the engine ships them. */
  readonly focusTarget = this.focusable.asReadonly();

  private player: Player | null = null;
  // What the user set in one engine, for the next: made with the caller's volume at the first build.
  private carried: CarriedSettings | null = null;
  private releaseCarried: (() => void) | null = null;
  private aspect: AspectChoice = { mode: 'original', scale: 1 };
  protected readonly supervisor = new PlaybackSupervisor('VideoJs');
  private engine: PositionEngine | null = null;
  private destroyed = false;
  // Each build and teardown starts a new one, so a late engine import builds nothing.
  private generation = 0;
  private sourcePending = true;
  // What the engines of the current source saw of its playlist, across its reloads.
  private seen = unseenVhsSource();
  private readonly positions = new PlaybackPositionSaver(
    inject(DatabaseService),
    VIDEOJS_RULES,
    identifierInputs(this),
    () => this.episodeEnded.emit(),
  );

  async ngAfterViewInit(): Promise<void> {
    linkStylesheet();
    this.watchSource();
    await this.build();
  }

  ngOnChanges(changes: SimpleChanges): void {
    const player = this.player;
    if (!player) return;
    if (changes['options'] && !changes['options'].firstChange) {
      // Every source gets an engine of its own: in WebKitGTK a source handed to a running engine
      // is never asked for (VHS plays out what it buffered of the old one and ends), and after a
      // failed source the engine loads nothing more in any browser.
      if (this.options().sources[0]) {
        this.teardown();
        this.watchSource();
        void this.build();
        return;
      }
    }
    if (changes['volume'] && this.volume() !== undefined) {
      this.carried?.setVolume(this.volume());
      player.volume(this.volume());
    }
    if (TITLE_IDENTIFIERS.some((name) => changes[name]) && this.engine) this.positions.restart(this.engine);
  }

  ngOnDestroy(): void {
    this.destroyed = true;
    this.supervisor.stop();
    this.teardown();
  }

  /** A new source for the supervisor, which loads it afresh in a new engine (a new VHS) when it must. */
  private watchSource(): void {
    this.seen = unseenVhsSource();
    this.supervisor.watch({
      // A film from where the supervisor saw it stand: an element's decode error takes it back to 0.
      reload: (position) => {
        const live = this.player?.duration() === Infinity;
        this.teardown();
        void this.build(live ? 0 : position);
      },
      root: this.box().nativeElement,
    });
  }

  /**
   * Creates the engine on a new element, playing the first of the options' sources (a film from
   * `resumeAt` when the source is loaded afresh).
   */
  private async build(resumeAt = 0): Promise<void> {
    const generation = ++this.generation;
    const [{ default: vjs }] = await Promise.all([import('video.js'), import('videojs-hls-quality-selector')]);
    if (this.destroyed || generation !== this.generation) return;
    registerAspectRatioPanel(vjs);
    // The engine takes the element over and removes it when disposed.
    const element = document.createElement('video');
    element.className = 'video-js';
    element.controls = true;
    element.muted = true;
    element.playsInline = true;
    // The engine plays at once, so nothing is loaded ahead of the user's wish; with "none" VHS would
    // hold its first playlist request until the element's first play, which comes only once the
    // media source has opened (seconds on a busy machine), and a dead channel would be known late.
    // A film the element loads itself is streamed.
    element.preload = elementPreload(this.options().sources[0]?.src ?? '');
    element.setAttribute('data-setup', '{"liveui": true, "muted": false}');
    this.box().nativeElement.appendChild(element);
    this.sourcePending = true;
    const player = vjs(element, {
      ...this.options(),
      autoplay: true,
      // The engine's own English error text never shows: its errors are the supervisor's to recover
      // from, or to tell in the program's message.
      errorDisplay: false,
      html5: {
        // VideoJs takes WebKitGTK for Safari and would hand HLS to the element, which lists no qualities.
        // A live position that fell behind the window plays out what VHS holds before it jumps to the
        // window: on a link slower than the stream each segment lands out of the window, and jumping at
        // once dropped every one of them (nothing played, and WebKitGTK's element stayed seeking).
        vhs: { overrideNative: true, liveRangeSafeTimeDelta: BEHIND_LIVE_WINDOW_S },
        // Native text tracks would be <track> elements without a source (VHS adds one for segment
        // metadata); WebKitGTK holds the element at its first frame until such a track has loaded.
        nativeTextTracks: false,
      },
    });
    this.player = player;
    const carried = (this.carried ??= new CarriedSettings(this.volume()));
    this.focusable.set(player.el() as HTMLElement);
    const report = this.supervisor.engine(element);
    reportVhs(player, report, this.seen);
    reportVjsUser(player, report);
    if (resumeAt > 0) player.one('loadedmetadata', () => player.currentTime(resumeAt));
    player.on('loadedmetadata', () => (this.sourcePending = false));
    const addOns = player as unknown as {
      hlsQualitySelector(o: object): { onAddQualityLevel?(): void } | undefined;
      aspectRatioPanel(o: AspectPanelOptions): void;
    };
    const qualityMenu = addOns.hlsQualitySelector({ displayCurrentQuality: true });
    addOns.aspectRatioPanel({ ...this.aspect, changed: (choice) => (this.aspect = choice) });
    player.ready(() => {
      if (this.destroyed || this.player !== player) return;
      // The menu listens for renditions only once the engine is ready, and VHS, loading at once,
      // may have listed them before that on a busy machine: the menu is built from those there.
      const levels = (player as unknown as { qualityLevels?(): { length: number } }).qualityLevels?.();
      if (levels && levels.length > 0) qualityMenu?.onAddQualityLevel?.();
      const media = player.tech(true)?.el();
      if (media instanceof HTMLMediaElement) {
        carried.applyTo(media);
        this.releaseCarried = carried.follow(media);
      }
      this.engine = videoJsEngine(player, () => this.sourcePending);
      this.positions.start(this.engine);
    });
  }

  private teardown(): void {
    this.generation++;
    this.focusable.set(null);
    this.positions.release();
    this.engine = null;
    this.releaseCarried?.();
    this.releaseCarried = null;
    this.player?.dispose();
    this.player = null;
  }
}

function linkStylesheet(): void {
  if (document.querySelector(`link[data-bundle="${STYLESHEET}"]`)) return;
  const link = document.createElement('link');
  link.rel = 'stylesheet';
  link.href = STYLESHEET;
  link.dataset['bundle'] = STYLESHEET;
  document.head.appendChild(link);
}

/**
 * Tells `report` what the engine sees of the source: its errors (an error of the player after the
 * first frame too: the supervisor loads a new engine), VHS's failed playlists (`watchVhsFailures`),
 * and what VHS loads and appends of it (`reportVhsSource`); for a source the element plays itself,
 * whether it is live. Neither element's nor VHS's `progress` is data: VHS sends it for an error
 * page's bytes as well, and the element once more after it ended.
 */
export function reportVhs(player: Player, report: PlaybackReport, seen: VhsSourceSeen): void {
  player.on('error', () => report.fatal(String(player.error()?.message ?? player.error())));
  watchVhsFailures(player, report);
  reportVhsSource(player, report, seen);
  player.on('loadedmetadata', () => {
    if (!(player.tech(true) as unknown as { vhs?: object } | undefined)?.vhs) report.live(player.duration() === Infinity);
  });
}

/** The keys by which the engine's seek bar moves the position, when it holds the focus. */
const SEEK_KEYS = /^(Arrow(Left|Right|Up|Down)|Home|End|PageUp|PageDown|[0-9])$/;

interface ClickableComponent {
  on(events: string | string[], listener: (event: KeyboardEvent) => void): void;
}

/**
 * Tells `report` the user's play, pause and seek from the engine's controls: its play toggle, its
 * big play button and a click on the picture (which the engine toggles), its seek bar and its
 * "live" button. Whether a toggle plays is read before the engine acts on the press: a play the
 * engine holds back (no source ready yet) leaves the player paused for a while, and is still a play.
 */
export function reportVjsUser(player: Player, report: PlaybackReport): void {
  let pausedBefore = true;
  const before = () => (pausedBefore = player.paused());
  for (const name of ['pointerdown', 'touchstart', 'click', 'keydown']) player.el().addEventListener(name, before, true);
  const toggled = () => report.user(pausedBefore ? 'play' : 'pause');
  const child = (...path: string[]): ClickableComponent | undefined =>
    path.reduce<unknown>((component, name) => (component as { getChild?(name: string): unknown } | undefined)?.getChild?.(name), player) as ClickableComponent | undefined;
  child('ControlBar', 'PlayToggle')?.on(['click', 'tap'], toggled);
  child('BigPlayButton')?.on(['click', 'tap'], toggled);
  player.on('click', (event: MouseEvent) => (event.target as Element | null)?.classList?.contains('vjs-tech') && toggled());
  const seekBar = child('ControlBar', 'ProgressControl', 'SeekBar');
  seekBar?.on(['mousedown', 'touchstart'], () => report.user('seek'));
  seekBar?.on('keydown', (event) => SEEK_KEYS.test(event.key) && report.user('seek'));
  child('ControlBar', 'SeekToLive')?.on(['click', 'tap'], () => report.user('seek'));
}

/** The rules' view of a VideoJs player. */
export function videoJsEngine(player: Player, sourcePending: () => boolean): PositionEngine {
  const listen = (name: string, callback: () => void) => {
    player.on(name, callback);
    return () => player.off(name, callback);
  };
  return {
    currentTime: () => player.currentTime() ?? NaN,
    duration: () => player.duration() ?? NaN,
    paused: () => player.paused(),
    ended: () => player.ended(),
    seek: (seconds) => void player.currentTime(seconds),
    whenSeekable: (callback) => {
      if (!sourcePending() && player.readyState() >= 1) {
        callback();
        return () => undefined;
      }
      player.one('loadedmetadata', callback);
      return () => player.off('loadedmetadata', callback);
    },
    onPause: (callback) => listen('pause', callback),
    onEnded: (callback) => listen('ended', callback),
  };
}
