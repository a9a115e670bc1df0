// Radio channels of the live-TV page in the page's audio element, with previous / next through the store.

import {
  AfterViewInit,
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  OnChanges,
  SimpleChanges,
  inject,
  computed,
  input,
  signal,
  viewChild,
} from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MatIconModule } from '@angular/material/icon';
import { MatSliderModule } from '@angular/material/slider';
import { Store } from '@ngrx/store';

import { setAdjacentChannelAsActive } from '../../state/playlists.actions';
import { PlaybackReport, PlaybackSupervisor } from '../playback-supervisor';

export type PlayState = 'paused' | 'play';

/** Shown under the controls when the stream cannot be started. */
export const AUDIO_ERROR_TEXT = 'Não foi possível reproduzir esta rádio';

@Component({
  selector: 'app-audio-player',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatButtonModule, MatIconModule, MatSliderModule],
  template: `
    <audio #audio preload="metadata" autoplay><source [src]="url()" /></audio>
    <div class="logo"><img [src]="icon() ?? ''" alt="radio icon" /></div>
    <div class="controls">
      <button mat-icon-button class="previous" (click)="switchChannel('previous')"><mat-icon>skip_previous</mat-icon></button>
      @if (playState() === 'paused') {
        <button mat-icon-button class="play big" (click)="play()"><mat-icon>play_arrow</mat-icon></button>
      } @else {
        <button mat-icon-button class="pause big" (click)="stop()"><mat-icon>pause</mat-icon></button>
      }
      <button mat-icon-button class="next" (click)="switchChannel('next')"><mat-icon>skip_next</mat-icon></button>
    </div>
    @if (shownError(); as text) {
      <div class="error" role="alert">{{ text }}</div>
    }
    <div class="volume-panel">
      <div class="activity" [class.playing]="playState() === 'play'"><span></span><span></span><span></span></div>
      <mat-slider min="0" max="1" step="0.1" color="accent">
        <input matSliderThumb [value]="volume()" (valueChange)="setVolume($event)" />
      </mat-slider>
      <button mat-icon-button class="mute" (click)="mute()">
        <mat-icon>{{ volume() > 0 && !muted() ? 'volume_up' : 'volume_off' }}</mat-icon>
      </button>
    </div>
  `,
  styles: `
    :host {
      display: flex;
      flex-direction: column;
      align-items: center;
      gap: 10px;
      margin: 20px 0;
    }
    .logo {
      width: 300px;
      height: 300px;
      border-radius: 14px;
      display: flex;
      align-items: center;
      justify-content: center;
    }
    .logo img {
      max-width: 300px;
      max-height: 300px;
    }
    .controls {
      height: 100px;
      display: flex;
      align-items: center;
      justify-content: center;
      gap: 8px;
    }
    .controls .big {
      transform: scale(2);
      margin: 0 20px;
    }
    .error {
      font-size: 0.9em;
      opacity: 0.8;
    }
    .volume-panel {
      display: flex;
      align-items: center;
      justify-content: center;
    }
    /* The page's palette leaves out the shape and surface tokens the slider reads: without them its
       knob is a square and the track above the volume is not drawn. */
    .volume-panel mat-slider {
      --mat-slider-handle-shape: 50%;
      --mat-slider-active-track-shape: 2px;
      --mat-slider-inactive-track-shape: 2px;
      --mat-slider-inactive-track-color: var(--mat-sys-primary);
    }
    .activity {
      width: 36px;
      height: 36px;
      border-radius: 0.3rem;
      padding: 0.5rem;
      box-sizing: border-box;
      display: flex;
      align-items: flex-end;
      justify-content: space-between;
    }
    .activity span {
      width: 30%;
      background: white;
    }
    .activity span:nth-child(1) {
      height: 60%;
    }
    .activity span:nth-child(2) {
      height: 30%;
    }
    .activity span:nth-child(3) {
      height: 75%;
    }
    .activity.playing span {
      animation: up-and-down 1.3s ease infinite alternate;
    }
    .activity.playing span:nth-child(2) {
      animation-delay: -2.2s;
    }
    .activity.playing span:nth-child(3) {
      animation-delay: -3.7s;
    }
    @keyframes up-and-down {
      10% {
        height: 30%;
      }
      30% {
        height: 100%;
      }
      60% {
        height: 50%;
      }
      80% {
        height: 75%;
      }
      100% {
        height: 60%;
      }
    }
  `,
})
export class AudioPlayerComponent implements AfterViewInit, OnChanges {
  private readonly store = inject(Store);
  private readonly audioRef = viewChild.required<ElementRef<HTMLAudioElement>>('audio');

  /** The channel's stream address, without the catch-up suffix. */
  readonly url = input.required<string>();
  /** The channel's logo; may be absent. */
  readonly icon = input<string>();

  /** "play" while the element plays, "paused" otherwise, also after a failed start. */
  readonly playState = signal<PlayState>('paused');
  readonly volume = signal(1);
  readonly muted = signal(false);
  /** A short text while the stream cannot be played. */
  readonly error = signal<string | null>(null);
  // The element's own errors set `error`; the supervisor adds a stream that never starts or stops for good.
  private readonly supervisor = new PlaybackSupervisor('Audio player');
  private report: PlaybackReport | null = null;
  private readonly endSupervisor = inject(DestroyRef).onDestroy(() => this.supervisor.stop());
  readonly shownError = computed(() => this.error() ?? (this.supervisor.failed() ? AUDIO_ERROR_TEXT : null));
  /** The volume remembered while muted. */
  fallbackVolume = 1;

  private started = false;

  private get audio(): HTMLAudioElement {
    return this.audioRef().nativeElement;
  }

  ngAfterViewInit(): void {
    const audio = this.audio;
    audio.addEventListener('playing', () => {
      this.error.set(null);
      this.playState.set('play');
    });
    audio.addEventListener('pause', () => this.playState.set('paused'));
    audio.addEventListener('error', () => this.failed());
    audio.addEventListener('volumechange', () => {
      this.volume.set(audio.volume);
      this.muted.set(audio.muted);
    });
    this.volume.set(audio.volume);
    this.started = true;
    this.load();
  }

  ngOnChanges(changes: SimpleChanges): void {
    if (changes['url'] && this.started) this.load();
  }

  /** Asks the element to play; a refused start is logged and shown under the controls. */
  play(): void {
    this.report?.user('play');
    this.audio.play().catch((error: unknown) => {
      console.error('Error playing audio:', error);
      // A reload for the next address interrupts the pending start; that is no failure.
      if ((error as { name?: string })?.name !== 'AbortError') this.failed();
    });
  }

  /** Pauses the element: the user's pause, which the supervisor waits on. */
  stop(): void {
    this.report?.user('pause');
    this.audio.pause();
  }

  /** Toggles muting; muting keeps the volume to restore it afterwards. */
  mute(): void {
    const audio = this.audio;
    audio.muted = !audio.muted;
    if (audio.muted) {
      this.fallbackVolume = audio.volume;
      audio.volume = 0;
    } else {
      audio.volume = this.fallbackVolume;
    }
  }

  setVolume(value: number): void {
    this.audio.volume = value;
  }

  /** Makes the neighbouring channel of the store's list active. */
  switchChannel(direction: 'previous' | 'next'): void {
    this.store.dispatch(setAdjacentChannelAsActive({ direction }));
  }

  private load(): void {
    const audio = this.audio;
    // The source child is bound to `url`; set it now so the reload below takes the new address.
    audio.querySelector('source')?.setAttribute('src', this.url());
    this.error.set(null);
    this.supervisor.watch({});
    this.report = this.supervisor.engine(audio);
    audio.load();
    this.play();
  }

  private failed(): void {
    this.playState.set('paused');
    this.error.set(AUDIO_ERROR_TEXT);
  }
}
