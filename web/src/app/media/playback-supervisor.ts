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
  /**
   * A film's silence before it is loaded afresh: a film has no edge to keep up with, and loading
   * it again asks for its index and its place anew, which a slow server answers late each time.
   */
  filmReloadSilenceMs: 10_000,
  retryMs: 3000,
  /** Before the message, a stand's first reload this long to play, unless its engine gave up. */
  reloadGraceMs: 3000,
  deadRetryMs: 1000,
  failSilenceMs: 12_000,
  /**
   * While the source's playlist still moves (it is there; only its segments are slow to come) the
   * position must also have stood this long before a reload, and before the message: the stand is
   * the link's, and how long it lasts is what the user sees.
   */
  reloadStandMs: 6000,
  failStandMs: 8000,
  /**
   * A stand over data: a plain source gets one small seek, then a reload; a media-source stream a
   * reload (a new engine, never a seek); any source the message.
   */
  nudgeMs: 3000,
  reloadBufferedMs: 6000,
  failBufferedMs: 20_000,
  /** After the message a live source is loaded afresh every `quietRetryMs` without bytes, for `quietRetriesForMs`. */
  quietRetryMs: 5000,
  quietRetriesForMs: 180_000,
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
   * through `engine`; a film from `position`, where it stood. Default: the element loads its address again.
   */
  reload?: (position: number) => void;
  /** The player's own box. Not read: the engine's report tells the user's own actions. */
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
const MEDIA_ERR_DECODE = 3;
// How near a seek's place must be to the supervisor's own target to be that seek.
const OWN_SEEK_S = 0.05;
// How near the duration a film must have played for its element's end to be the film's.
const END_NEAR_S = 3;
// How long after the user's seek the element's end may be that seek's.
const USER_SEEK_MS = 5000;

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
  // When the live playlist last brought something new; when it was last told stopped, and first since it moved.
  private movedAt = -Infinity;
  private stoppedAt = -Infinity;
  private frozenAt = -Infinity;
  // The engine has a live playlist (it told it moved or stopped): a window a new engine replays is no new media.
  private playlist = false;
  // The furthest position played of this source, across its reloads.
  private furthest = -Infinity;
  // When bytes of the source last arrived: a source still loading has not failed to start.
  private arrived = 0;
  private reloadedAt = -Infinity;
  private failedAt = 0;
  private lastBytes = 0;
  private lastFrames = 0;
  private lastEnd = 0;
  // The end of the buffered range the position stands in.
  private lastHeldEnd = 0;
  private lastPosition = 0;
  private moving = 0;
  private nudged = false;
  private reloadedInStand = false;
  // When this stand's first reload was made.
  private standReloadAt = -Infinity;
  // When this stand first had data at the position: a stand over data counts from there.
  private overDataSince: number | null = null;
  // Events the supervisor's own play or reload sets off synchronously are not the user's.
  private own = false;
  // The place of the supervisor's own seek, until its seeking event comes (events are queued).
  private ownSeek: number | null = null;
  // A film's place to resume at, and while a reload has not got back there, that place.
  private resumeAt = 0;
  private resuming: number | null = null;
  private releaseResume: (() => void) | null = null;
  // A film's element ended where it had not played to (its answer broke off): a fault, not its end.
  private endedEarly: boolean | null = null;
  // Where a check last saw the film, not ended, or a seek took it: a jump to the end (a seeking the element makes itself) is not there.
  private playedTo = 0;
  private userSeekAt = -Infinity;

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
    this.lastHeldEnd = heldEnd(media, media.currentTime);
    this.lastPosition = media.currentTime;
    this.lastFrames = decodedFrames(media);
    this.engineDead = false;
    const heard = (act: () => void) => () => generation === this.generation && this.current() !== 'idle' && act();
    return {
      live: (live) => heard(() => (this.reportedLive = live))(),
      data: heard(() => this.arrival()),
      appended: (end) => heard(() => this.appended(end))(),
      user: (action) => heard(() => this.userAction(action))(),
      moved: heard(() => {
        this.movedAt = this.clock();
        this.playlist = true;
      }),
      stopped: (reason) => heard(() => this.stopped(reason))(),
      ended: heard(() => {
        if (!this.sourceEnded) console.info(`${this.player}: the live source ended`);
        this.sourceEnded = true;
      }),
      fatal: (reason) => heard(() => this.fatal(reason))(),
    };
  }

  /**
   * The user's own play, pause or seek of the current source, for a player that holds no report of
   * its engine (hls.js's is made inside `supervisedHls`): the same as its report's `user`.
   */
  user(action: 'play' | 'pause' | 'seek'): void {
    if (this.current() !== 'idle') this.userAction(action);
  }

  /** Ends the watch of the current source (a new source, or the player going away). */
  stop(): void {
    clearInterval(this.timer);
    this.timer = undefined;
    this.releaseMedia?.();
    this.releaseMedia = null;
    this.releaseResume?.();
    this.releaseResume = null;
    this.media = null;
    this.bytes = null;
    this.generation++;
    this.reportedLive = null;
    this.sourceEnded = this.engineDead = this.held = this.playedOnce = this.nudged = this.reloadedInStand = this.playlist = false;
    this.reloadedAt = this.movedAt = this.stoppedAt = this.frozenAt = this.furthest = this.userSeekAt = -Infinity;
    this.moving = this.resumeAt = this.playedTo = 0;
    this.ownSeek = this.resuming = this.endedEarly = null;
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
    if (next === 'waiting' || next === 'starting') this.beginStand();
    if (next === 'playing') this.playedOnce = true;
    this.moving = 0;
    this.current.set(next);
  }

  /** A stand counts afresh: no seek, no reload and no data in it yet. */
  private beginStand(): void {
    this.standSince = this.clock();
    this.overDataSince = null;
    this.nudged = this.reloadedInStand = false;
  }

  private listen(media: HTMLMediaElement): void {
    this.releaseMedia?.();
    this.media = media;
    // The pause the element makes after its error is that error's, never the user's.
    const errored = (event: Event) => {
      if (event.target !== media && !(event.target instanceof HTMLSourceElement)) return;
      // A film that fails to decode again where a reload took it back: loading it once more would only loop.
      // A film's element may go on from 0 after its error: it is to resume where it stood, nowhere else.
      if (!this.live) this.ownly(() => media.pause());
      if (media.error?.code === MEDIA_ERR_DECODE && this.current() === 'recovering' && !this.live) return this.to('failed', `${mediaErrorReason(media)}, again after loading afresh`);
      this.fatal(mediaErrorReason(media));
      // Until it is loaded afresh it stands paused, at 0 in WebKitGTK: not for the next checks.
      if (!this.live && this.engineDead) setTimeout(() => this.reloadFailedFilm(media), 0);
    };
    const listeners: [string, (event: Event) => void, boolean][] = [
      ['playing', () => this.current() === 'starting' && this.to('playing', 'the first frame'), false],
      ['pause', () => this.paused(media), false],
      ['play', () => this.resumed(), false],
      ['seeking', () => this.seeking(media, false), false],
      // A film the element loads itself tells the bytes of its answer arriving only so: after a seek
      // the answer for the new place may wait for one of the connections its older answer still holds.
      ['progress', () => !this.live && !media.ended && !isMediaSource(media) && this.arrival(), false],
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
    // Some controls tell the seek before the element takes it: its seeking event is the user's too.
    this.userSeekAt = this.clock();
    if (media) this.seeking(media, true);
  }

  private stopped(reason: string): void {
    const now = this.clock();
    if (this.stoppedAt <= this.movedAt) {
      this.frozenAt = now;
      console.info(`${this.player}: the source stopped delivering: ${reason}`);
    }
    this.stoppedAt = now;
    this.playlist = true;
  }

  private canPlay(media: HTMLMediaElement): void {
    const state = this.current();
    const waits = state === 'starting' || state === 'waiting' || state === 'recovering' || state === 'failed';
    if (waits && media.paused && !media.ended && !this.held && !this.own && !this.short(media)) this.play(media);
  }

  /**
   * A pause of the element the user did not report is the element's or the engine's (a dry media
   * source, an error, WebKitGTK ending a live media source VHS set its duration on): a stand,
   * played again where data is there.
   */
  private paused(media: HTMLMediaElement): void {
    if (this.held || media.ended) return;
    console.info(`${this.player}: the element paused itself (${media.error ? mediaErrorReason(media) : describe(media)})`);
  }

  private userPaused(): void {
    // An element that failed paused for its error: that is recovered from or told, not waited on.
    if (this.media?.error) return void console.info(`${this.player}: a pause after the element's error is the error's`);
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

  /**
   * Any seek but the supervisor's starts the count afresh; the user's (or the engine's) own place
   * is kept. The supervisor's own is known by its place, its event coming after the setter returned.
   * A reloaded engine's seek to its start continues the stand it was loaded for.
   */
  private seeking(media: HTMLMediaElement, byUser: boolean): void {
    const position = media.currentTime;
    if (!byUser && this.ownSeek !== null && Math.abs(position - this.ownSeek) <= OWN_SEEK_S) {
      this.ownSeek = null;
      return;
    }
    if (this.own && !byUser) return;
    this.lastPosition = position;
    // A seek takes the film there; the element's own jump to the end after a broken answer does not.
    const users = byUser || this.clock() - this.userSeekAt < USER_SEEK_MS;
    if (!media.ended && (users || !(position >= media.duration - END_NEAR_S))) this.playedTo = position;
    if (byUser) this.resuming = null;
    const state = this.current();
    if (state === 'ended') return this.to(this.held ? 'paused' : 'waiting', 'a seek');
    if (state === 'recovering' && !byUser) return;
    this.beginStand();
    // A reloaded engine's seek to its start is no seek of the user's: the outage goes on counting.
    if (state === 'playing' || state === 'waiting' || state === 'paused') this.heard = this.clock();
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
    const now = this.clock();
    const position = media.currentTime;
    const bytes = this.bytes?.() ?? 0;
    if (bytes > this.lastBytes) this.arrival();
    this.lastBytes = bytes;
    const moved = Math.abs(position - this.lastPosition) > 0.01 && !media.seeking;
    // Frames decoded while the position stands are data; bytes that decode to nothing (its progress) are not.
    const frames = decodedFrames(media);
    if (frames > this.lastFrames && !moved) this.arrival();
    this.lastFrames = frames;
    const end = bufferedEnd(media);
    // Only an end reaching past the position is data: WebKitGTK moves the end of a progressive live
    // source up with the position as it plays out what it holds.
    if (end > this.lastEnd + 0.05 && end > position + 0.05) this.arrival();
    this.lastEnd = end;
    const ahead = bufferedAhead(media, position);
    // A film sought back into a part not loaded yet fills a range before its last one: that range growing is its data.
    const held = heldEnd(media, position, ahead);
    if (held > this.lastHeldEnd + 0.05 && !this.live) this.arrival();
    this.lastHeldEnd = held;
    if (ahead >= this.timings.fullBufferS) this.heard = now;
    this.judgeEnd(media);
    if (!media.ended && !media.seeking) this.playedTo = position;
    this.lastPosition = position;
    const fresh = moved && this.isNew(position);
    if (moved) this.furthest = Math.max(this.furthest, position);
    this.keepPlace(media, position);
    const dry = isDry(media, this.live, ahead);
    const state = this.current();
    if (fresh) this.moving++;
    else this.moving = 0;

    if (state === 'starting') {
      if (fresh && !media.paused) return this.to('playing', 'the first frame');
      // The engine paused its element before the first frame, and data is there to play.
      if (!dry && media.paused && !this.held && !this.short(media)) this.play(media);
      // A source whose bytes still arrive is slow, not failed: only its silence ends the wait.
      if (now - this.startedAt >= this.timings.firstFrameMs && now - this.arrived >= this.timings.reloadSilenceMs) return this.to('failed', `${this.noFrame()}, no data for ${((now - this.arrived) / 1000).toFixed(0)} s`);
      // A plain source standing at its start over data it holds: a small seek gets it moving.
      if (!moved && !dry && !media.paused && !this.nudged && now - this.standSince >= this.timings.nudgeMs && !isMediaSource(media)) {
        this.nudged = true;
        this.nudge(media);
      }
      return;
    }
    if (state === 'paused' || state === 'idle') return;
    if (state === 'ended' || state === 'broadcastEnded') {
      if (fresh && !media.ended) this.to('playing', 'plays again');
      return;
    }
    if (state === 'playing') {
      if (fresh) return;
      if (media.ended && !this.live && !this.sourceEnded && !this.endedEarly) return this.to('ended', 'the end of the film');
      return this.to('waiting', `the position stands at ${position.toFixed(2)} s (${describe(media, ahead)})`);
    }
    // A jump is no playing again: only a position that moves over two checks, or at once from a stand of the engine's.
    if (fresh && (this.moving >= 2 || (state === 'waiting' && !this.reloadedInStand))) return this.to('playing', 'plays again');
    if (fresh) return;
    if (this.sourceEnded && (dry || media.ended)) return this.to('broadcastEnded', 'the live source ended and played out');
    if (media.ended && !this.live && state !== 'failed' && !this.endedEarly) return this.to('ended', 'the end of the film');
    // The engine paused its element (a dry media source, a refused play, its error) and data is there again.
    if (!dry && media.paused && !this.held && !this.short(media)) this.play(media);
    if (state === 'failed') return this.retryQuietly(now);
    // A replayed window is judged as the stand it is.
    this.judgeStand(media, now, dry || moved, ahead);
  }

  /**
   * Whether a position that moved plays media not played before. A new engine of a live playlist
   * replays its window: that is new only past the furthest place played, or once the playlist moved
   * since (a new engine's timeline may begin anywhere).
   */
  private isNew(position: number): boolean {
    if (!this.live || !this.playlist || this.movedAt > this.reloadedAt) return true;
    return position > this.furthest + 0.05;
  }

  /**
   * A film's end is its end only where it played or the user sought up to it; an element that
   * ended elsewhere lost its answer: that engine gave up where it stood. WebKitGTK's element,
   * taking a broken answer for the film's end, says it holds the media up to the end.
   */
  private judgeEnd(media: HTMLMediaElement): void {
    const before = this.playedTo;
    if (!media.ended || this.live) return void (this.endedEarly = null);
    if (this.endedEarly !== null) return;
    const duration = media.duration;
    const near = END_NEAR_S * Math.max(1, media.playbackRate || 1);
    this.endedEarly = Number.isFinite(duration) && before < duration - near && this.clock() - this.userSeekAt >= USER_SEEK_MS;
    if (!this.endedEarly) return;
    console.warn(`${this.player}: the film ended at ${media.currentTime.toFixed(2)} s, having played to ${before.toFixed(2)} s`);
    this.engineDead = true;
  }

  /** A film's element in its error, or reloaded and not yet back at its place: it plays only from there, never from its start. */
  private short(media: HTMLMediaElement): boolean {
    if (!this.live && media.error) return true;
    return this.resuming !== null && (media.seeking || media.currentTime < this.resuming - 0.5);
  }

  /** Where a film is to resume after a reload: its place while it was well, not an element's that failed or reloads. */
  private keepPlace(media: HTMLMediaElement, position: number): void {
    if (this.live || media.error || media.readyState === 0 || this.endedEarly) return;
    if (this.resuming !== null && (media.seeking || position < this.resuming - 0.5)) return;
    this.resuming = null;
    this.resumeAt = position;
  }

  private judgeStand(media: HTMLMediaElement, now: number, dry: boolean, ahead: number): void {
    const t = this.timings;
    // A stand that had no data at first (a film on a slow server, loaded afresh) stands over its data only since it came.
    const stood = now - (dry ? this.standSince : (this.overDataSince ??= now));
    const stand = `the position stood still at ${media.currentTime.toFixed(2)} s for ${(stood / 1000).toFixed(0)} s (${describe(media, ahead)})`;
    const sinceReload = now - this.reloadedAt;
    if (!dry) {
      if (stood >= t.failBufferedMs) return this.to('failed', stand);
      // The element's error, its data still there: loaded afresh at once, a film where it stood.
      if (this.engineDead && sinceReload >= t.deadRetryMs) return this.reload('the engine gave up');
      if (isMediaSource(media)) {
        // WebKitGTK's media source has locked its page for good on a seek made while its pipeline
        // stood over buffered data: such a stand is never seeked, it gets a new engine.
        if (this.options.reload && !this.reloadedInStand && stood >= t.reloadBufferedMs) this.reload('a stand over data');
        return;
      }
      if (!this.nudged && stood >= t.nudgeMs) {
        this.nudged = true;
        return this.nudge(media);
      }
      if (this.nudged && !this.reloadedInStand && stood >= t.reloadBufferedMs) this.reload('a stand over data');
      return;
    }
    // A live playlist that stopped moving, played to its end, is a stop whatever its segments
    // answer: what came since it stopped is its old window again.
    const frozen = this.live && this.stoppedAt > this.movedAt;
    // A film loaded afresh asks for it all again, its index first: on a slow server its silence counts from there.
    const reloadedFilm = !this.live && this.reloadedInStand;
    const silence = now - (frozen ? Math.min(this.heard, this.frozenAt) : reloadedFilm ? Math.max(this.heard, this.standReloadAt) : this.heard);
    // A playlist that moved since the last data: the source is there and its segments are slow.
    const slow = !frozen && this.movedAt > this.heard;
    const stoodFor = (ms: number) => !slow || stood >= ms;
    // Not before a new engine had its chance in this stand: data that outlasted the silence says
    // nothing of the source now (it may be back), and the message would flash before it plays.
    const tried = this.reloadedInStand && (this.engineDead || now - this.standReloadAt >= t.reloadGraceMs);
    if (silence >= t.failSilenceMs && stoodFor(t.failStandMs) && tried) return this.to('failed', `${stand}, no data for ${(silence / 1000).toFixed(0)} s${frozen ? ', its playlist stopped' : ''}`);
    // A plain element that ended a live source (its connection closed) gets nothing more by itself.
    const dead = this.engineDead || (media.ended && this.live && !isMediaSource(media));
    const reloadSilence = this.live ? t.reloadSilenceMs : t.filmReloadSilenceMs;
    if ((dead && sinceReload >= t.deadRetryMs) || (silence >= reloadSilence && stoodFor(t.reloadStandMs) && sinceReload >= t.retryMs)) {
      this.reload(dead ? 'the engine gave up' : `no data for ${(silence / 1000).toFixed(0)} s`);
    }
  }

  /** A film whose element failed as it played: loaded afresh where it stood, at once. */
  private reloadFailedFilm(media: HTMLMediaElement): void {
    const state = this.current();
    if (media !== this.media || !this.engineDead || this.live || (state !== 'playing' && state !== 'waiting')) return;
    if (this.clock() - this.reloadedAt < this.timings.deadRetryMs) return;
    this.to('waiting', `the element failed at ${media.currentTime.toFixed(2)} s`);
    this.reload('the engine gave up');
  }

  private retryQuietly(now: number): void {
    const t = this.timings;
    if (!this.live || this.held || now - this.failedAt >= t.quietRetriesForMs) return;
    // An engine whose bytes arrive is left to play what it loads: a new one would start from nothing.
    if (now - this.reloadedAt >= t.quietRetryMs && now - this.arrived >= t.quietRetryMs) this.reload('tried again after the message');
  }

  /** One small seek into the data the position stands over, past what the element stands at: never more than `maxNudgeS`. */
  private nudge(media: HTMLMediaElement): void {
    const position = media.currentTime;
    const ahead = bufferedAhead(media, position);
    if (ahead < 0.5) return;
    console.info(`${this.player}: a small seek from ${position.toFixed(2)} s`);
    this.seekTo(media, position + Math.min(this.timings.maxNudgeS, ahead / 2));
  }

  private seekTo(media: HTMLMediaElement, target: number): void {
    this.ownSeek = target;
    media.currentTime = target;
    this.lastPosition = target;
  }

  private reload(why: string): void {
    const media = this.media;
    this.reloadedAt = this.clock();
    if (!this.reloadedInStand) this.standReloadAt = this.reloadedAt;
    this.reloadedInStand = true;
    if (this.current() !== 'failed') this.to('recovering', why);
    else console.info(`${this.player}: loading the source afresh (${why})`);
    this.engineDead = false;
    // Reports of the engine being replaced no longer count.
    this.generation++;
    // A film resumes where it stood, also when a reload before this one has not got back there yet.
    const position = this.live ? 0 : (this.resuming ?? this.resumeAt);
    this.resuming = position > 0 ? position : null;
    this.ownly(() => (this.options.reload ? this.options.reload(position) : media && this.reloadElement(media, position)));
    if (this.media) this.lastPosition = this.media.currentTime;
  }

  /** The element loads its address again: a film from `position`, a live source from its start. */
  private reloadElement(media: HTMLMediaElement, position: number): void {
    // Media-source buffers with no engine that reloads them: loading the element would drop them.
    if (isMediaSource(media)) return;
    this.releaseResume?.();
    this.releaseResume = null;
    if (position <= 0) {
      media.load();
      return void media.play()?.catch(() => undefined);
    }
    // Played only once back at its place: from the start it would show what the user saw already
    // (an autoplay element would start there before the seek).
    const autoplay = media.autoplay;
    media.autoplay = false;
    const sought = () => {
      this.releaseResume = null;
      media.autoplay = autoplay;
      if (media === this.media && !this.held) this.play(media);
    };
    const resume = () => {
      if (media !== this.media) return;
      this.seekTo(media, position);
      media.addEventListener('seeked', sought, { once: true });
      this.releaseResume = () => {
        media.removeEventListener('seeked', sought);
        media.autoplay = autoplay;
      };
    };
    media.addEventListener('loadedmetadata', resume, { once: true });
    this.releaseResume = () => {
      media.removeEventListener('loadedmetadata', resume);
      media.autoplay = autoplay;
    };
    media.load();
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

function isMediaSource(media: HTMLMediaElement): boolean {
  return media.currentSrc.startsWith('blob:');
}

/** The frames the element decoded so far, where it tells them. */
function decodedFrames(media: HTMLMediaElement): number {
  const video = media as Partial<HTMLVideoElement> & { webkitDecodedFrameCount?: number };
  return video.getVideoPlaybackQuality?.().totalVideoFrames ?? video.webkitDecodedFrameCount ?? 0;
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

/** The end of the buffered range that holds `position`, or 0. */
function heldEnd(media: HTMLMediaElement, position: number, ahead = bufferedAhead(media, position)): number {
  return ahead > 0 ? position + ahead : 0;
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
