// Tells a player when its stream has failed: the engine reported an error, or nothing played in time.

import { ChangeDetectionStrategy, Component, input, signal } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';

/** How long a source may take to show its first frame before the player gives up on it. */
export const PLAYBACK_TIMEOUT_MS = 20_000;

/** The translation key of the short text a player shows in place of its spinner. */
export const PLAYBACK_FAILED_KEY = 'PLAYER.PLAYBACK_FAILED';

const MEDIA_ERRORS: Record<number, string> = {
  1: 'aborted',
  2: 'network error',
  3: 'decoding error',
  4: 'source not supported',
};

/** The element's own account of its error, for the console. */
export function mediaErrorReason(media: HTMLMediaElement): string {
  const error = media.error;
  if (!error) return 'the source could not be loaded';
  return [MEDIA_ERRORS[error.code] ?? `error ${error.code}`, error.message].filter(Boolean).join(': ');
}

/** What an engine's failures are told to: a `PlaybackWatch`, or a `reportsWhile` in front of one. */
export interface FailureWatch {
  fail(reason: unknown): void;
  failWhileWaiting(reason: unknown): void;
}

/**
 * Hands on to `watch` only what an engine reports while `current()` holds: an engine that is
 * still winding down after its player moved to another channel must not fail the new one.
 */
export function reportsWhile(watch: FailureWatch, current: () => boolean): FailureWatch {
  return {
    fail: (reason) => current() && watch.fail(reason),
    failWhileWaiting: (reason) => current() && watch.failWhileWaiting(reason),
  };
}

/**
 * One watch per player. `watch` starts on each new source; the first sign of playback ends the
 * time-out, an error or the time-out marks the source failed (the reason goes to the console).
 */
export class PlaybackWatch {
  /** Whether the source being watched has failed. */
  readonly failed = signal(false);

  private timer: ReturnType<typeof setTimeout> | undefined;
  private release: (() => void) | null = null;

  constructor(
    private readonly player: string,
    private readonly timeoutMs = PLAYBACK_TIMEOUT_MS,
  ) {}

  /** Watches a new source on `media` (the element of an engine, or our own). */
  watch(media: HTMLMediaElement | null): void {
    this.start();
    if (!media) return;
    const played = (event: Event) => {
      if (event.type === 'playing' || media.currentTime > 0) this.played();
    };
    // A first frame shows the source works; a pause (the user's, or a refused autoplay) is no failure.
    const settled = () => this.settle();
    // Errors of <source> children do not bubble: the capture phase still passes the element.
    const errored = (event: Event) => {
      if (event.target === media || event.target instanceof HTMLSourceElement) this.fail(mediaErrorReason(media));
    };
    const listeners: [string, (event: Event) => void, boolean][] = [
      ['playing', played, false],
      ['timeupdate', played, false],
      ['loadeddata', settled, false],
      ['pause', settled, false],
      ['error', errored, true],
    ];
    for (const [name, listener, capture] of listeners) media.addEventListener(name, listener, capture);
    this.release = () => {
      for (const [name, listener, capture] of listeners) media.removeEventListener(name, listener, capture);
    };
  }

  /** Starts the time-out of a new source whose engine reports on its own (`played`, `fail`). */
  start(): void {
    this.stop();
    this.timer = setTimeout(() => this.fail(`nothing played within ${this.timeoutMs / 1000} s`), this.timeoutMs);
  }

  /**
   * Marks the source failed while it is still waited for (nothing played yet): for the engine's
   * own failures that it retries and may still recover from once playing.
   */
  failWhileWaiting(reason: unknown): void {
    if (this.timer !== undefined) this.fail(reason);
  }

  /** The source plays: no time-out any more, and no failure shown. */
  played(): void {
    this.settle();
    this.failed.set(false);
  }

  /** Marks the source failed once and keeps the engine's reason in the console. */
  fail(reason: unknown): void {
    clearTimeout(this.timer);
    this.timer = undefined;
    if (this.failed()) return;
    console.error(`${this.player}: playback failed:`, reason);
    this.failed.set(true);
  }

  /** Ends the watch of the current source (a new source, or the player going away). */
  stop(): void {
    clearTimeout(this.timer);
    this.timer = undefined;
    this.release?.();
    this.release = null;
    this.failed.set(false);
  }

  private settle(): void {
    clearTimeout(this.timer);
    this.timer = undefined;
  }
}

/** The short text over a player whose source failed; it covers the engine's spinner. */
@Component({
  selector: 'app-playback-failed',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe],
  template: `
    @if (shown()) {
      <div class="playback-failed" role="alert">{{ key | translate }}</div>
    }
  `,
  styles: `
    .playback-failed {
      position: absolute;
      inset: 0;
      /* Above every layer of the engines (ArtPlayer's spinner is at 70). */
      z-index: 100;
      display: flex;
      align-items: center;
      justify-content: center;
      padding: 16px;
      text-align: center;
      color: #fff;
      /* Opaque: a spinner still turning behind the text would say the stream is still coming. */
      background: #000;
      pointer-events: none;
    }
  `,
})
export class PlaybackFailedComponent {
  readonly shown = input(false);
  protected readonly key = PLAYBACK_FAILED_KEY;
}
