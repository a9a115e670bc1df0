// Judges a player's stream for its whole life, the same way in every embedded engine: a small
// state machine fed by the element the engine plays on and by one report the engine gives.

import { ChangeDetectionStrategy, Component, computed, input, signal } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';

/**
 * Where a source stands, as the user would say it. `waiting`: it should play and the position
 * stands; `recovering`: the source was loaded afresh and has not played since; `failed`: the
 * message shows (a live source is still tried now and then); `broadcastEnded`: a live source
 * ended for good and played out.
 */
export type PlaybackState = 'idle' | 'starting' | 'playing' | 'waiting' | 'recovering' | 'paused' | 'ended' | 'failed' | 'broadcastEnded';

/** Every timing of the supervisor, in ms unless named otherwise. */
export const PLAYBACK_TIMINGS = {
  /** How often the element is looked at. */
  checkMs: 1000,
  /** A new source's time to show its first frame; one whose bytes still arrive is waited for until `reloadSilenceMs` pass without any. */
  firstFrameMs: 20_000,
  /**
   * A stand with no data ahead: with no bytes for `reloadSilenceMs` the source is loaded afresh
   * (a connection held open never answers), again every `retryMs` while it stays silent, every
   * `deadRetryMs` while the new engine gives up at once (refused); the message once no bytes came
   * for `failSilenceMs`. Bytes of a segment still downloading count: a slow one is no stop.
   */
  reloadSilenceMs: 6000,
  retryMs: 3000,
  deadRetryMs: 1000,
  failSilenceMs: 12_000,
  /**
   * While the source's playlist still moves (it is there; only its segments are slow to come) the
   * position must also have stood this long before a reload, and before the message: the stand is
   * the link's, and how long it lasts is what the user sees.
   */
  reloadStandMs: 6000,
  failStandMs: 8000,
  /** A stand over data of a plain source: a small seek, then a reload; over any source the message. */
  nudgeMs: 3000,
  reloadBufferedMs: 6000,
  failBufferedMs: 20_000,
  /** After the message a live source is loaded afresh every `quietRetryMs` without bytes, for `quietRetriesForMs`. */
  quietRetryMs: 5000,
  quietRetriesForMs: 180_000,
  /** An element's pause this soon after a click or key in the player is the user's. */
  userInputMs: 1500,
  /** The most the supervisor ever moves the position of a film, in seconds. */
  maxNudgeS: 1,
  /** Seconds buffered ahead from which an engine has no need to load, so its silence is no stop. */
  fullBufferS: 10,
} as const;

export type PlaybackTimings = { [K in keyof typeof PLAYBACK_TIMINGS]: number };

/** What every engine tells the supervisor of the source it plays, in the same words. */
export interface PlaybackReport {
  /** Whether the source is live (a channel) or a film with an end. */
  live(live: boolean): void;
  /** Bytes of a 2xx answer for a segment not yet appended arrived (a segment still downloading counts). */
  data(): void;
  /** The engine appended media; the element's buffered media now ends at `end` seconds. */
  appended(end: number): void;
  /** The user's own play, pause or seek, from the engine's controls or the player's keys: the only pause that is the user's. */
  user(action: 'play' | 'pause' | 'seek'): void;
  /** The live playlist brought something new: the source is there, however slow its segments are. */
  moved(): void;
  /** The source stopped delivering for now: a live playlist that no longer moves, requests failing. */
  stopped(reason: string): void;
  /** A live source ended for good (its playlist gained its end mark). */
  ended(): void;
  /** This engine cannot go on with the source (before a first frame: the source is dead). */
  fatal(reason: string): void;
}

/** What a player tells the supervisor of a new source. */
export interface SourceOptions {
  /** Whether the source is live, as far as its address says; the engine's report decides. */
  live?: boolean;
  /**
   * Loads the source afresh in a new engine instance (its playlist asked anew), which reports
   * through `engine`; a film from where it stands. Default: the element loads its address again.
   */
  reload?: () => void;
  /** The player's own box: a click or key in it is the user's. */
  root?: HTMLElement | null;
}

/** The translation keys of the text over a player: a source that failed, a broadcast that ended. */
export const PLAYBACK_FAILED_KEY = 'PLAYER.PLAYBACK_FAILED';
export const BROADCAST_ENDED_KEY = 'PLAYER.BROADCAST_ENDED';

/** Why the text over the player shows. */
export type PlaybackMessage = 'failed' | 'ended';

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

const HAVE_FUTURE_DATA = 3;
const USER_INPUT = ['pointerdown', 'pointerup', 'click', 'keydown', 'wheel', 'touchstart'];

/**
 * One per player. `watch` begins a source; each engine instance that plays it (the first and each
 * reload's) takes its report from `engine`, and only the newest instance is heard.
 */
export class PlaybackSupervisor {
  private readonly current = signal<PlaybackState>('idle');
  /** Where the source stands. */
  readonly state = this.current.asReadonly();
  /** Why the text over the player shows, or null. */
  readonly message = computed<PlaybackMessage | null>(() => (this.current() === 'failed' ? 'failed' : this.current() === 'broadcastEnded' ? 'ended' : null));
  /** Whether the source failed. */
  readonly failed = computed(() => this.current() === 'failed');

  private options: SourceOptions = {};
  private media: HTMLMediaElement | null = null;
  private bytes: (() => number) | null = null;
  private generation = 0;
  private timer: ReturnType<typeof setInterval> | undefined;
  private releaseMedia: (() => void) | null = null;
  private releaseRoot: (() => void) | null = null;

  private reportedLive: boolean | null = null;
  private sourceEnded = false;
  // The engine in use gave up; the next dry stand loads the source afresh without waiting.
  private engineDead = false;
  // The user paused and has not played since.
  private held = false;
  private playedOnce = false;
  private startedAt = 0;
  private standSince = 0;
  private heard = 0;
  // When the live playlist last brought something new.
  private movedAt = -Infinity;
  // When bytes of the source last arrived: a source still loading has not failed to start.
  private arrived = 0;
  private reloadedAt = -Infinity;
  private failedAt = 0;
  private lastInput = -Infinity;
  private pressedWhilePlaying = -Infinity;
  private lastBytes = 0;
  private lastEnd = 0;
  private lastPosition = 0;
  private moving = 0;
  private nudged = false;
  private reloadedInStand = false;
  // Events the supervisor's own seek or reload sets off are not the user's.
  private own = false;

  constructor(
    private readonly player: string,
    private readonly timings: PlaybackTimings = PLAYBACK_TIMINGS,
    private readonly clock: () => number = () => Date.now(),
  ) {}

  /** Begins a new source; its engine reports through `engine`. */
  watch(options: SourceOptions = {}): void {
    this.stop();
    this.options = options;
    const now = this.clock();
    this.startedAt = this.standSince = this.heard = this.arrived = now;
    this.timer = setInterval(() => this.check(), this.timings.checkMs);
    const root = options.root;
    if (root) {
      const input = () => {
        this.lastInput = this.clock();
        const media = this.media;
        if (!media || media.paused) return;
        this.pressedWhilePlaying = this.lastInput;
        // The engine's own handler of this press runs after ours: a pause it made then is the user's,
        // however late its event comes on a busy page.
        setTimeout(() => media === this.media && media.paused && !media.ended && this.userPaused(), 0);
      };
      for (const name of USER_INPUT) root.addEventListener(name, input, true);
      this.releaseRoot = () => USER_INPUT.forEach((name) => root.removeEventListener(name, input, true));
    }
    this.to('starting', 'a new source');
  }

  /**
   * A new engine instance plays the source on `media`; `bytes`, where the engine has it, answers
   * the bytes it received so far, a download in flight included. Answers the instance's report;
   * the reports of the instances before it are dropped from now on.
   */
  engine(media: HTMLMediaElement, bytes?: () => number): PlaybackReport {
    const generation = ++this.generation;
    this.listen(media);
    this.bytes = bytes ?? null;
    this.lastBytes = bytes?.() ?? 0;
    this.lastEnd = bufferedEnd(media);
    this.lastPosition = media.currentTime;
    this.engineDead = false;
    const heard = (act: () => void) => () => generation === this.generation && this.current() !== 'idle' && act();
    return {
      live: (live) => heard(() => (this.reportedLive = live))(),
      data: heard(() => this.arrival()),
      appended: (end) => heard(() => this.appended(end))(),
      user: (action) => heard(() => this.userAction(action))(),
      moved: heard(() => (this.movedAt = this.clock())),
      stopped: (reason) => heard(() => this.stopped(reason))(),
      ended: heard(() => {
        if (!this.sourceEnded) console.info(`${this.player}: the live source ended`);
        this.sourceEnded = true;
      }),
      fatal: (reason) => heard(() => this.fatal(reason))(),
    };
  }

  /** Ends the watch of the current source (a new source, or the player going away). */
  stop(): void {
    clearInterval(this.timer);
    this.timer = undefined;
    this.releaseMedia?.();
    this.releaseMedia = null;
    this.releaseRoot?.();
    this.releaseRoot = null;
    this.media = null;
    this.bytes = null;
    this.generation++;
    this.reportedLive = null;
    this.sourceEnded = this.engineDead = this.held = this.playedOnce = this.nudged = this.reloadedInStand = false;
    this.reloadedAt = this.lastInput = this.movedAt = -Infinity;
    this.moving = 0;
    this.current.set('idle');
  }

  private get live(): boolean {
    return this.reportedLive ?? (this.options.live === true || this.media?.duration === Infinity);
  }

  /** The one place the state changes; each change is logged once. */
  private to(next: PlaybackState, why: string): void {
    const before = this.current();
    if (before === next) return;
    if (next === 'failed') {
      this.failedAt = this.clock();
      console.error(`${this.player}: playback failed:`, why);
    } else {
      console.info(`${this.player}: ${before} -> ${next} (${why})`);
    }
    if (next === 'waiting' || next === 'starting') {
      this.standSince = this.clock();
      this.nudged = this.reloadedInStand = false;
    }
    if (next === 'playing') this.playedOnce = true;
    this.moving = 0;
    this.current.set(next);
  }

  private listen(media: HTMLMediaElement): void {
    this.releaseMedia?.();
    this.media = media;
    const errored = (event: Event) => {
      if (event.target === media || event.target instanceof HTMLSourceElement) this.fatal(mediaErrorReason(media));
    };
    const listeners: [string, (event: Event) => void, boolean][] = [
      ['playing', () => this.current() === 'starting' && this.to('playing', 'the first frame'), false],
      ['pause', () => this.paused(media), false],
      ['play', () => this.resumed(), false],
      ['seeking', () => this.seeking(media), false],
      // An element that ended has closed its connection: the progress WebKitGTK still tells after that is no data.
      ['progress', () => !media.ended && this.arrival(), false],
      // Data at the position: an element its engine left paused (one that waits to autoplay until
      // the web view thinks it can play through) plays now, before the engine's next seek takes it away.
      ['canplay', () => this.canPlay(media), false],
      ['error', errored, true],
    ];
    for (const [name, listener, capture] of listeners) media.addEventListener(name, listener, capture);
    this.releaseMedia = () => {
      for (const [name, listener, capture] of listeners) media.removeEventListener(name, listener, capture);
    };
  }

  private arrival(): void {
    this.heard = this.arrived = this.clock();
  }

  /** Media appended ahead of the position is data at hand. */
  private appended(end: number): void {
    const media = this.media;
    if (media && end > media.currentTime + 0.05) this.arrival();
  }

  private userAction(action: 'play' | 'pause' | 'seek'): void {
    const media = this.media;
    if (action === 'pause') return this.userPaused();
    if (action === 'play') return this.resumed();
    if (media) this.seeking(media);
  }

  private canPlay(media: HTMLMediaElement): void {
    if (this.pausedByPress(media)) return;
    const state = this.current();
    const waits = state === 'starting' || state === 'waiting' || state === 'recovering' || state === 'failed';
    if (waits && media.paused && !media.ended && !this.held && !this.own) this.play(media);
  }

  /**
   * A pause of the element: the user's after a click or key in the player, or, once it played,
   * where the element had data to play on (a page's own pause). Before a first frame an engine's
   * pause (WebKitGTK ending a live media source VHS set its duration on) is never the user's.
   */
  private paused(media: HTMLMediaElement): void {
    if (this.own || media.ended) return;
    const user = this.clock() - this.lastInput <= this.timings.userInputMs || (this.playedOnce && !isDry(media, this.live));
    if (!user) return void console.info(`${this.player}: the element paused itself (${describe(media)})`);
    this.userPaused();
  }

  /**
   * Takes an element that stands paused just after a press in the player while it played for the
   * user's pause, and answers whether it did. Read wherever the supervisor acts, not only at the
   * pause event: on a busy page that event comes late, and nothing may play or reload it meanwhile.
   */
  private pausedByPress(media: HTMLMediaElement): boolean {
    if (this.held || !media.paused || media.ended || this.clock() - this.pressedWhilePlaying > this.timings.userInputMs) return false;
    this.userPaused();
    return true;
  }

  private userPaused(): void {
    this.held = true;
    const state = this.current();
    if (state === 'failed' || state === 'broadcastEnded' || state === 'ended' || state === 'idle') return;
    this.to('paused', 'the user paused');
  }

  private resumed(): void {
    if (this.own || !this.held) return;
    this.held = false;
    const now = this.clock();
    this.heard = this.startedAt = now;
    if (this.current() === 'paused') this.to(this.playedOnce ? 'waiting' : 'starting', 'the user plays');
  }

  /** Any seek but the supervisor's starts the count afresh; the user's (or the engine's) own place is kept. */
  private seeking(media: HTMLMediaElement): void {
    if (this.own) return;
    this.lastPosition = media.currentTime;
    const state = this.current();
    if (state === 'ended') return this.to(this.held ? 'paused' : 'waiting', 'a seek');
    this.standSince = this.clock();
    this.nudged = this.reloadedInStand = false;
    // A reloaded engine's seek to its start is no seek of the user's: the outage goes on counting.
    if (state === 'playing' || state === 'waiting' || state === 'paused') this.heard = this.clock();
  }

  private stopped(reason: string): void {
    console.info(`${this.player}: the source stopped delivering: ${reason}`);
  }

  private fatal(reason: string): void {
    const state = this.current();
    if (state === 'starting' || (state === 'paused' && !this.playedOnce)) return this.to('failed', reason);
    if (state === 'idle' || state === 'broadcastEnded' || state === 'ended') return;
    if (!this.engineDead) console.warn(`${this.player}: the engine gave up (${reason})`);
    this.engineDead = true;
  }

  private check(): void {
    const media = this.media;
    if (!media) {
      if (this.current() === 'starting' && this.clock() - this.startedAt >= this.timings.firstFrameMs) this.to('failed', this.noFrame());
      return;
    }
    if (this.pausedByPress(media)) return;
    const now = this.clock();
    const position = media.currentTime;
    const bytes = this.bytes?.() ?? 0;
    if (bytes > this.lastBytes) this.arrival();
    this.lastBytes = bytes;
    const end = bufferedEnd(media);
    // Only an end reaching past the position is data: WebKitGTK moves the end of a progressive live
    // source up with the position as it plays out what it holds.
    if (end > this.lastEnd + 0.05 && end > position + 0.05) this.arrival();
    this.lastEnd = end;
    const ahead = bufferedAhead(media, position);
    if (ahead >= this.timings.fullBufferS) this.heard = now;
    const moved = Math.abs(position - this.lastPosition) > 0.01 && !media.seeking;
    this.lastPosition = position;
    const dry = isDry(media, this.live, ahead);
    const state = this.current();
    if (moved) this.moving++;
    else this.moving = 0;

    if (state === 'starting') {
      if (moved && !media.paused) return this.to('playing', 'the first frame');
      // The engine paused its element before the first frame, and data is there to play.
      if (!dry && media.paused && !this.held) this.play(media);
      // A source whose bytes still arrive is slow, not failed: only its silence ends the wait.
      if (now - this.startedAt >= this.timings.firstFrameMs && now - this.arrived >= this.timings.reloadSilenceMs) return this.to('failed', `${this.noFrame()}, no data for ${((now - this.arrived) / 1000).toFixed(0)} s`);
      // A plain source standing at its start over data it holds: a small seek gets it moving.
      if (!moved && !dry && !media.paused && !this.nudged && now - this.standSince >= this.timings.nudgeMs && !media.currentSrc.startsWith('blob:')) {
        this.nudged = true;
        this.nudge(media);
      }
      return;
    }
    if (state === 'paused' || state === 'idle') return;
    if (state === 'ended' || state === 'broadcastEnded') {
      if (moved && !media.ended) this.to('playing', 'plays again');
      return;
    }
    if (state === 'playing') {
      if (moved) return;
      if (media.ended && !this.live && !this.sourceEnded) return this.to('ended', 'the end of the film');
      return this.to('waiting', `the position stands at ${position.toFixed(2)} s (${describe(media, ahead)})`);
    }
    // A jump is no playing again: only a position that moves over two checks, or at once from a stand of the engine's.
    if (moved && (this.moving >= 2 || (state === 'waiting' && !this.reloadedInStand))) return this.to('playing', 'plays again');
    if (moved) return;
    if (this.sourceEnded && (dry || media.ended)) return this.to('broadcastEnded', 'the live source ended and played out');
    if (media.ended && !this.live && state !== 'failed') return this.to('ended', 'the end of the film');
    // The engine paused its element (a dry media source, a refused play) and data is there again.
    if (!dry && media.paused && !this.held) this.play(media);
    if (state === 'failed') return this.retryQuietly(now);
    this.judgeStand(media, now, dry, ahead);
  }

  private judgeStand(media: HTMLMediaElement, now: number, dry: boolean, ahead: number): void {
    const t = this.timings;
    const stood = now - this.standSince;
    const stand = `the position stood still at ${media.currentTime.toFixed(2)} s for ${(stood / 1000).toFixed(0)} s (${describe(media, ahead)})`;
    if (!dry) {
      // WebKitGTK's media source has locked its page for good on a seek made while its pipeline
      // stood over buffered data: such a stand is never seeked nor reloaded, only reported.
      const mediaSource = media.currentSrc.startsWith('blob:');
      if (stood >= t.failBufferedMs) return this.to('failed', stand);
      if (mediaSource) return;
      if (!this.nudged && stood >= t.nudgeMs) {
        this.nudged = true;
        return this.nudge(media);
      }
      if (this.nudged && !this.reloadedInStand && stood >= t.reloadBufferedMs) this.reload('a stand over data');
      return;
    }
    const silence = now - this.heard;
    // A playlist that moved since the last data: the source is there and its segments are slow.
    const slow = this.movedAt > this.heard;
    const stoodFor = (ms: number) => !slow || stood >= ms;
    if (silence >= t.failSilenceMs && stoodFor(t.failStandMs)) return this.to('failed', `${stand}, no data for ${(silence / 1000).toFixed(0)} s`);
    // A plain element that ended a live source (its connection closed) gets nothing more by itself.
    const dead = this.engineDead || (media.ended && this.live && !media.currentSrc.startsWith('blob:'));
    const sinceReload = now - this.reloadedAt;
    if ((dead && sinceReload >= t.deadRetryMs) || (silence >= t.reloadSilenceMs && stoodFor(t.reloadStandMs) && sinceReload >= t.retryMs)) {
      this.reload(dead ? 'the engine gave up' : `no data for ${(silence / 1000).toFixed(0)} s`);
    }
  }

  private retryQuietly(now: number): void {
    const t = this.timings;
    if (!this.live || this.held || now - this.failedAt >= t.quietRetriesForMs) return;
    // An engine whose bytes arrive is left to play what it loads: a new one would start from nothing.
    if (now - this.reloadedAt >= t.quietRetryMs && now - this.arrived >= t.quietRetryMs) this.reload('tried again after the message');
  }

  /** A small seek a little into the data the position stands over: never more than `maxNudgeS`. */
  private nudge(media: HTMLMediaElement): void {
    const position = media.currentTime;
    const ranges = media.buffered;
    for (let i = 0; i < ranges.length; i++) {
      const start = ranges.start(i);
      if (ranges.end(i) <= position + 0.5) continue;
      const target = Math.max(position, start) + 0.1;
      if (target - position > this.timings.maxNudgeS) return;
      console.info(`${this.player}: a small seek from ${position.toFixed(2)} s`);
      this.ownly(() => (media.currentTime = target));
      this.lastPosition = target;
      return;
    }
  }

  private reload(why: string): void {
    const media = this.media;
    this.reloadedAt = this.clock();
    this.reloadedInStand = true;
    if (this.current() !== 'failed') this.to('recovering', why);
    else console.info(`${this.player}: loading the source afresh (${why})`);
    this.engineDead = false;
    // Reports of the engine being replaced no longer count.
    this.generation++;
    this.ownly(() => (this.options.reload ? this.options.reload() : media && reloadElement(media, this.live)));
    if (this.media) this.lastPosition = this.media.currentTime;
  }

  /** Plays an element its engine paused; a play the web view refuses (no autoplay) waits for the user's. */
  private play(media: HTMLMediaElement): void {
    this.ownly(() => void media.play()?.catch((error: unknown) => (error as { name?: string })?.name === 'NotAllowedError' && this.userPaused()));
  }

  /** Runs what the supervisor does to the element; what the element says meanwhile is no one else's doing. */
  private ownly(act: () => void): void {
    this.own = true;
    try {
      act();
    } finally {
      this.own = false;
    }
  }

  private noFrame(): string {
    return `nothing played within ${this.timings.firstFrameMs / 1000} s`;
  }
}

/**
 * Whether the element stands with nothing to play: ended, or little data ahead. A live source's
 * element must say so too (WebKitGTK's account of a progressive live source trails the data it
 * holds); a film's buffered ranges are its data, and its readyState can still say "enough" from
 * before a seek into a part not yet loaded.
 */
function isDry(media: HTMLMediaElement, live: boolean, ahead = bufferedAhead(media, media.currentTime)): boolean {
  return media.ended || (ahead < 0.5 && (!live || media.readyState < HAVE_FUTURE_DATA));
}

function bufferedEnd(media: HTMLMediaElement): number {
  const ranges = media.buffered;
  return ranges?.length ? ranges.end(ranges.length - 1) : 0;
}

/** Seconds buffered ahead of `position` in the range that holds it. */
function bufferedAhead(media: HTMLMediaElement, position: number): number {
  const ranges = media.buffered;
  for (let i = 0; i < (ranges?.length ?? 0); i++) {
    if (ranges.start(i) <= position + 0.1 && ranges.end(i) > position) return ranges.end(i) - position;
  }
  return 0;
}

/** The element loads its address again: a film from where it stood, a live source from its start. */
function reloadElement(media: HTMLMediaElement, live: boolean): void {
  // Media-source buffers with no engine that reloads them: loading the element would drop them.
  if (media.currentSrc.startsWith('blob:')) return;
  const position = media.currentTime;
  if (!live && position > 0) media.addEventListener('loadedmetadata', () => (media.currentTime = position), { once: true });
  media.load();
  media.play()?.catch(() => undefined);
}

function describe(media: HTMLMediaElement, ahead = bufferedAhead(media, media.currentTime)): string {
  return `readyState ${media.readyState}, networkState ${media.networkState}, ${ahead.toFixed(1)} s buffered ahead`;
}

/** The short text over a player whose source failed, or whose broadcast ended; it covers the engine's picture and spinner. */
@Component({
  selector: 'app-playback-failed',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe],
  host: { '[attr.data-reason]': 'reason()' },
  template: `
    @if (reason(); as why) {
      <div class="playback-failed" role="alert">{{ (why === 'ended' ? endedKey : failedKey) | translate }}</div>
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
  /** Why the text shows; nothing shows while null. */
  readonly reason = input<PlaybackMessage | null>(null);
  protected readonly failedKey = PLAYBACK_FAILED_KEY;
  protected readonly endedKey = BROADCAST_ENDED_KEY;
}
