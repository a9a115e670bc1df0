// Tells a player when its stream has failed: the engine reported an error, nothing played in time,
// or the position stood still and would not move again.

import { ChangeDetectionStrategy, Component, input, signal } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';

/** How long a source may take to show its first frame before the player gives up on it. */
export const PLAYBACK_TIMEOUT_MS = 20_000;

/** How often a watched element's position is looked at. */
export const PROGRESS_CHECK_MS = 1000;

/**
 * How long, in ms, a position may stand still while it should play before each step: a small
 * seek, one reload of the source, then the message. With no data ahead and none arriving the
 * stream is what stopped; with data there it is the element or a starved machine, which gets
 * longer (before the first frame the first-frame time-out brings the message instead).
 */
export const STALL_STEPS = {
  // The engine saw the source stop delivering (a live window that stopped moving, failing requests).
  starved: { nudge: 0, reload: 1000, fail: 2000 },
  dry: { nudge: 2000, reload: 4000, fail: 9000 },
  buffered: { nudge: 3000, reload: 6000, fail: 20_000 },
} as const;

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

// The reload of each element's source by the engine that feeds it (media-source buffers).
const sourceReloads = new WeakMap<HTMLMediaElement, () => void>();

/**
 * Tells the watch how the engine feeding `media` loads its source again; answers the release,
 * for when that engine goes. An element with no engine of its own is loaded again by the watch.
 */
export function reloadSourceWith(media: HTMLMediaElement, reload: () => void): () => void {
  sourceReloads.set(media, reload);
  return () => {
    if (sourceReloads.get(media) === reload) sourceReloads.delete(media);
  };
}

/** What the watch of an element's progress is told by the engine around it. */
export interface StallOptions {
  /** Whether the source is live, so that its end is a stall (default: never; an end is the film's). */
  live?: () => boolean;
  /** Loads the source again, at the live edge for a live one (default: the element's reload, or the engine's). */
  reload?: () => void;
}

/** What an engine's failures are told to: a `PlaybackWatch`, or a `reportsWhile` in front of one. */
export interface FailureWatch {
  fail(reason: unknown): void;
  failWhileWaiting(reason: unknown): void;
  /** The source has stopped delivering for now (a live window that stopped moving, requests failing). */
  starving?(reason: string): void;
  /** New data came from the source. */
  fed?(): void;
}

/**
 * Hands on to `watch` only what an engine reports while `current()` holds: an engine that is
 * still winding down after its player moved to another channel must not fail the new one.
 */
export function reportsWhile(watch: FailureWatch, current: () => boolean): FailureWatch {
  return {
    fail: (reason) => current() && watch.fail(reason),
    failWhileWaiting: (reason) => current() && watch.failWhileWaiting(reason),
    starving: (reason) => current() && watch.starving?.(reason),
    fed: () => current() && watch.fed?.(),
  };
}

/**
 * One watch per player. `watch` starts on each new source; the first sign of playback ends the
 * time-out, an error or the time-out marks the source failed (the reason goes to the console).
 * The element's position is followed all along (`follow`): one that stands still while it should
 * play is moved a little, then its source loaded again, and only then is the source failed.
 */
export class PlaybackWatch {
  /** Whether the source being watched has failed. */
  readonly failed = signal(false);

  private timer: ReturnType<typeof setTimeout> | undefined;
  private release: (() => void) | null = null;
  private releaseFollow: (() => void) | null = null;
  // A reload is under way: the engine's segment failures count as they do before the first frame.
  private reloading = false;
  // What the engine last said of a source that stopped delivering, until new data came.
  private starved: string | null = null;

  constructor(
    private readonly player: string,
    private readonly timeoutMs = PLAYBACK_TIMEOUT_MS,
  ) {}

  /** Watches a new source on `media` (the element of an engine, or our own). */
  watch(media: HTMLMediaElement | null, options: StallOptions = {}): void {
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
    this.follow(media, options);
  }

  /**
   * Follows the position of `media` until the watch stops. A stall is a position that does not
   * move while the element is not paused (an ended live source counts as stalled, an ended film
   * not); a seek starts the count afresh, and so does data arriving while none was ahead.
   */
  follow(media: HTMLMediaElement, options: StallOptions = {}): void {
    this.releaseFollow?.();
    const live = options.live ?? (() => false);
    let still = media.currentTime;
    let since = Date.now();
    let lastEnd = bufferedEnd(media);
    // The recovery steps taken in this stall (1 after the small seek, 2 after the reload), and
    // the checks in a row that saw the position move: only playing again ends the stall, not a jump.
    let step = 0;
    let moving = 0;
    const restart = () => {
      still = media.currentTime;
      since = Date.now();
      lastEnd = bufferedEnd(media);
      step = 0;
      this.reloading = false;
    };
    // A seek of the user's (or the engine's) starts afresh; ours, made to recover, does not.
    const seeking = () => step === 0 && restart();
    media.addEventListener('seeking', seeking);
    const check = () => {
      const now = Date.now();
      const position = media.currentTime;
      const end = bufferedEnd(media);
      // Whatever the engine said of a stop, data arriving says otherwise.
      if (end > lastEnd + 0.1) this.starved = null;
      const endedLive = media.ended && live();
      // The end of a film and a pause (the user's, or a refused autoplay) are no stall.
      if ((media.ended && !endedLive) || (media.paused && !endedLive)) return restart();
      if (Math.abs(position - still) > 0.01) {
        still = position;
        lastEnd = end;
        if (++moving >= 2 || step === 0) since = now;
        if (moving >= 2) step = 0;
        if (moving >= 2) this.reloading = false;
        return;
      }
      moving = 0;
      const ahead = bufferedAhead(media, position);
      const dry = media.ended || (ahead < 0.5 && media.readyState < HAVE_FUTURE_DATA);
      // Before the first frame a slow start is the first-frame time-out's to judge.
      const waited = this.timer !== undefined;
      if (dry && waited) return void (since = now);
      // Data coming in while none was ahead: a slow segment, not a stop.
      if (dry && end > lastEnd + 0.1) since = now;
      lastEnd = end;
      const steps = !dry ? STALL_STEPS.buffered : this.starved !== null ? STALL_STEPS.starved : STALL_STEPS.dry;
      // WebKitGTK's media source once locked its page for good on a seek made while its pipeline
      // stood over buffered data: such a stand is left to the engine, and only reported.
      if (!dry && media.currentSrc.startsWith('blob:') && step < 2) step = 2;
      const stood = now - since;
      if (step === 2 && stood >= steps.fail && !waited) {
        const starved = this.starved !== null ? `, the engine: ${this.starved}` : '';
        return this.fail(`the position stood still at ${position.toFixed(2)} s for ${(stood / 1000).toFixed(0)} s (${describe(media, ahead)}${starved}), after a seek and a reload`);
      }
      if (step === 1 && stood >= steps.reload) {
        step = 2;
        console.warn(`${this.player}: the position stands still at ${position.toFixed(2)} s (${describe(media, ahead)}): loading the source again`);
        this.reloading = true;
        (options.reload ?? (() => reloadElement(media, live())))();
        still = media.currentTime;
        return;
      }
      if (step === 0 && stood >= steps.nudge) {
        step = 1;
        console.warn(`${this.player}: the position stands still at ${position.toFixed(2)} s (${describe(media, ahead)}): a small seek`);
        media.currentTime = nudgeTarget(media, position);
        still = media.currentTime;
      }
    };
    const timer = setInterval(check, PROGRESS_CHECK_MS);
    this.releaseFollow = () => {
      clearInterval(timer);
      media.removeEventListener('seeking', seeking);
      this.reloading = false;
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
    if (this.timer !== undefined || this.reloading) this.fail(reason);
  }

  /** The engine sees the source stop delivering: a position that then runs dry is judged sooner. */
  starving(reason: string): void {
    this.starved ??= reason;
  }

  /** New data came from the source. */
  fed(): void {
    this.starved = null;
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
    this.releaseFollow?.();
    this.releaseFollow = null;
    this.starved = null;
    this.failed.set(false);
  }

  private settle(): void {
    clearTimeout(this.timer);
    this.timer = undefined;
  }
}

const HAVE_FUTURE_DATA = 3;

function bufferedEnd(media: HTMLMediaElement): number {
  const ranges = media.buffered;
  return ranges.length ? ranges.end(ranges.length - 1) : 0;
}

/** Seconds buffered ahead of `position` in the range that holds it. */
function bufferedAhead(media: HTMLMediaElement, position: number): number {
  const ranges = media.buffered;
  for (let i = 0; i < ranges.length; i++) {
    if (ranges.start(i) <= position + 0.1 && ranges.end(i) > position) return ranges.end(i) - position;
  }
  return 0;
}

/** Where the small seek goes: over a gap to the next buffered range, a little into the data ahead, or where it stands. */
function nudgeTarget(media: HTMLMediaElement, position: number): number {
  const ranges = media.buffered;
  for (let i = 0; i < ranges.length; i++) {
    if (ranges.start(i) > position + 0.1) return ranges.start(i) + 0.1;
    if (ranges.end(i) > position + 0.5) return Math.max(position, ranges.start(i)) + 0.1;
  }
  return position;
}

/** The source loaded again: by the engine that feeds the element, or by the element itself where it plays the address. */
function reloadElement(media: HTMLMediaElement, live: boolean): void {
  const engine = sourceReloads.get(media);
  if (engine) return engine();
  // Media-source buffers with no engine that reloads them: loading the element would drop them.
  if (media.currentSrc.startsWith('blob:')) return;
  const position = media.currentTime;
  if (!live) media.addEventListener('loadedmetadata', () => (media.currentTime = position), { once: true });
  media.load();
  media.play().catch(() => undefined);
}

function describe(media: HTMLMediaElement, ahead: number): string {
  return `readyState ${media.readyState}, networkState ${media.networkState}, ${ahead.toFixed(1)} s buffered ahead`;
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
