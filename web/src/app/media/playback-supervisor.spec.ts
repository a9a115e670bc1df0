import { TestBed } from '@angular/core/testing';

import { provideTestTranslations } from '../services/testing/translations';
import { SegmentBytes, loadHls } from './media-element';
import { PLAYBACK_TIMINGS, PlaybackFailedComponent, PlaybackReport, PlaybackSupervisor } from './playback-supervisor';

/** What the stand-in server does with a channel's requests at a given second. */
type Net =
  | 'up'
  | 'held'
  | 'refused'
  // The live playlist stands still; its segments are still served.
  | 'frozen'
  // The live playlist stands still and its segments answer 404 with a body the page can read, as a CDN's do.
  | 'gone'
  // Each segment's bytes come slowly, one segment in 7 s, while the playlist moves.
  | 'trickle'
  // A segment's bytes come slowly and it never completes.
  | 'crawl'
  | 'closed'
  | 'slow'
  // Every request answered 503.
  | 'unavailable'
  // A film sent in bursts: 8 s of it every 11 s.
  | 'burst'
  // Bytes of a live MPEG-TS come and decode to nothing.
  | 'undecodable';

interface Case {
  /** A live channel (its edge moves with the clock), else a film of `duration` seconds. */
  live: boolean;
  duration?: number;
  /** The engine: hls.js on a media source; VHS, whose element ends and pauses where its data runs out; or the element playing the address itself. */
  engine: 'hls' | 'vhs' | 'plain';
  net: (second: number) => Net;
  seconds: number;
  /** The second at which the live playlist gains its end mark. */
  endList?: number;
  /** What the user does at a second. */
  user?: (second: number, sim: Sim) => void;
  /** For how many seconds after a user's seek the element still says it has enough data, with nothing buffered there (WebKitGTK in a progressive film). */
  staleAfterSeekS?: number;
  /** Damaged samples at this place of a film: the element's decoding error there, and (WebKitGTK) its position reset to 0. */
  damageAt?: number;
  resetOnError?: boolean;
  /** From this second the element's picture stands over data it holds; after a reload too, where `stuckAfterReload`. */
  stuckFrom?: number;
  stuckAfterReload?: boolean;
  /** The second from which it plays again by itself. */
  stuckUntil?: number;
  /** The element pauses where its data runs out (WebKitGTK's media source at a live window's end). */
  pauseWhenDry?: boolean;
  /** How far behind the live edge an engine starts, and so how much it holds ahead: 6 s unless said. */
  behindS?: number;
  /** What happens once the seconds have run, before the supervisor stops. */
  after?: (sim: Sim) => void;
}

interface Sim {
  video: HTMLVideoElement;
  state: { currentTime: number; paused: boolean; ended: boolean; readyState: number; start: number; end: number; seeking: boolean; frames: number; error: number | null };
  supervisorSeeks: number[];
  reloads: number;
  /** The seconds of the reloads, and the film's place each started from. */
  reloadedAt: number[];
  reloadedFrom: number[];
  reloadsWhileBytesArrived: number;
  /** The seconds at which the message (or the text of an ended broadcast) showed. */
  shown: number[];
  moving: number[];
  supervisor: PlaybackSupervisor;
  /** The supervisor's state once the seconds have run. */
  finalState: string;
  userPause(): void;
  userPlay(): void;
  userSeek(to: number): void;
  /** The engine in use gives up (VHS's "No compatible source"). */
  engineFails(reason: string): void;
  /** The element's own error (a network error at a cut connection), then its pause, as Chromium's. */
  elementFails(code: number): void;
  /** The supervisor's state and the element's position at each second. */
  states: string[];
  positions: number[];
}

const SEGMENT_S = 2;
// A new engine starts this far behind the live edge, as hls.js and VHS do with 2 s segments.
const START_BEHIND_S = 6;

let Hls: Awaited<ReturnType<typeof loadHls>>;

/** The events of an hls.js instance, as far as SegmentBytes listens to them. */
function hlsEvents() {
  const listeners = new Map<string, ((event: string, data: unknown) => void)[]>();
  return {
    on: (event: string, listener: (event: string, data: unknown) => void) => void listeners.set(event, [...(listeners.get(event) ?? []), listener]),
    fire: (event: string, data: unknown) => listeners.get(event)?.forEach((listener) => listener(event, data)),
  };
}

/**
 * Plays `c` one second at a time with a stand-in element, engine and server, under the
 * supervisor and a stand-in clock. The element's events come queued, after what set them off, as
 * in the browsers; its buffered range lies where its data is; it counts the frames it decodes. The
 * engine fetches 2 s segments up to the live edge (or 30 s ahead in a film), reports as the real
 * ones do (hls.js's bytes through its own SegmentBytes), and is replaced at each reload; the
 * element playing an address itself is reloaded by its own load().
 */
function play(c: Case): Sim {
  const video = document.createElement('video');
  const state: Sim['state'] = { currentTime: 0, paused: false, ended: false, readyState: 0, start: 0, end: 0, seeking: false, frames: 0, error: null };
  const plain = c.engine === 'plain';
  const src = plain ? (c.live ? 'http://127.0.0.1/live.ts' : 'http://127.0.0.1/film.mp4') : 'blob:http://127.0.0.1/1';
  const queue = (name: string) => setTimeout(() => video.dispatchEvent(new Event(name)), 0);
  // WebKitGTK's account of a progressive live source trails the data it holds by a second, and moves up with the position as it plays that out.
  const shownEnd = () => (plain && c.live ? Math.max(state.currentTime, state.end - 1) : state.end);
  const ranges = () => ({ length: shownEnd() > state.start ? 1 : 0, start: () => state.start, end: shownEnd });
  const props: Record<string, PropertyDescriptor> = {
    currentTime: {
      get: () => state.currentTime,
      set: (value: number) => {
        if (supervisorActing) sim.supervisorSeeks.push(value - state.currentTime);
        state.currentTime = value;
        state.ended = false;
        // Data elsewhere than the new place is of no use there.
        if (value < state.start || value > state.end) state.start = state.end = value;
        queue('seeking');
      },
    },
    paused: { get: () => state.paused },
    ended: { get: () => state.ended },
    seeking: { get: () => state.seeking },
    readyState: { get: () => state.readyState },
    error: { get: () => (state.error === null ? null : { code: state.error, message: '' }) },
    duration: { get: () => (c.live ? Infinity : (c.duration ?? 60)) },
    buffered: { get: ranges },
    currentSrc: { get: () => src },
    networkState: { get: () => 2 },
  };
  for (const [name, descriptor] of Object.entries(props)) Object.defineProperty(video, name, { configurable: true, ...descriptor });
  video.getVideoPlaybackQuality = () => ({ totalVideoFrames: state.frames }) as VideoPlaybackQuality;
  video.play = () => {
    if (state.paused && state.error === null) {
      state.paused = false;
      queue('play');
    }
    return Promise.resolve();
  };
  video.pause = () => {
    if (state.paused) return;
    state.paused = true;
    queue('pause');
  };
  // The element playing the address itself loads it again: from nothing, at 0.
  let awaitingMetadata = false;
  video.load = () => {
    reloaded();
    state.currentTime = state.start = state.end = 0;
    state.error = null;
    state.readyState = 0;
    state.ended = false;
    plainOpen = true;
    awaitingMetadata = true;
    queue('emptied');
  };

  let supervisorActing = false;
  let second = 0;
  let vhsBytes = 0;
  let bytesAt = -1;
  // The engine in use: the second it begins to fetch, whether it gave up, its segment in flight.
  let engine = { from: 0, alive: true, report: null as PlaybackReport | null, failedInARow: 0, hls: hlsEvents(), inFlight: null as null | { type: string; stats: { loaded: number }; loader: object | null } };
  let edgeFrozenAt: number | null = null;
  let trickle = 0;
  let plainOpen = true;
  let staleUntil = 0;
  let stuckReloads = -1;
  // When the element's or the engine's connection began: a server sending in bursts sends one at once, then every 11 s.
  let connectedAt = 0;

  const supervisor = new PlaybackSupervisor('Test player');
  const newEngine = (from: number) => {
    const hls = hlsEvents();
    const segments = new SegmentBytes(Hls, hls as never);
    const report = supervisor.engine(video, plain ? undefined : c.engine === 'hls' ? () => segments.total() : () => vhsBytes);
    report.live(c.live);
    engine = { from, alive: true, report, failedInARow: 0, hls, inFlight: null };
    connectedAt = from;
  };
  // Bytes of a segment's answer arrive; `done`, the answer is whole.
  const receive = (bytes: number, done: boolean, status = 200) => {
    if (status < 300) bytesAt = second;
    if (c.engine === 'vhs') {
      if (status < 300) vhsBytes += bytes;
      return;
    }
    if (plain) return;
    if (!engine.inFlight) {
      engine.inFlight = { type: 'main', stats: { loaded: 0 }, loader: { loader: { status } } };
      engine.hls.fire(Hls.Events.FRAG_LOADING, { frag: engine.inFlight });
    }
    const frag = engine.inFlight;
    frag.stats.loaded += bytes;
    if (!done) return;
    engine.inFlight = null;
    frag.loader = null;
    engine.hls.fire(status < 300 ? Hls.Events.FRAG_LOADED : Hls.Events.ERROR, { frag });
  };
  const appended = (end: number) => {
    state.end = end;
    if (!plain) engine.report?.appended(end);
  };
  const reloaded = () => {
    sim.reloads++;
    sim.reloadedAt.push(second);
    sim.reloadedFrom.push(state.currentTime);
    if (bytesAt >= second - 1) sim.reloadsWhileBytesArrived++;
  };
  const sim: Sim = {
    video,
    state,
    supervisorSeeks: [],
    reloads: 0,
    reloadedAt: [],
    reloadedFrom: [],
    reloadsWhileBytesArrived: 0,
    shown: [],
    moving: [],
    supervisor,
    finalState: '',
    // As the wrappers do from the engine's controls and the player's keys.
    userPause: () => (engine.report?.user('pause'), video.pause()),
    userPlay: () => (engine.report?.user('play'), video.play()),
    userSeek: (to) => {
      engine.report?.user('seek');
      video.currentTime = to;
      staleUntil = second + (c.staleAfterSeekS ?? 0);
    },
    engineFails: (reason) => {
      engine.alive = false;
      engine.report?.fatal(reason);
    },
    elementFails: (code) => {
      state.error = code;
      queue('error');
      video.pause();
    },
    states: [],
    positions: [],
  };
  supervisor.watch({
    live: c.live,
    reload: plain
      ? undefined
      : (position) => {
          reloaded();
          supervisorActing = false;
          // A new engine: nothing kept of the old one's buffers; a film from where it stood.
          state.currentTime = state.start = state.end = c.live ? 0 : position;
          state.readyState = 1;
          state.ended = false;
          state.error = null;
          newEngine(second + 1);
          video.play();
        },
  });
  newEngine(0);

  const edge = () => {
    if (!c.live) return c.duration ?? 60;
    const final = c.endList !== undefined && second >= c.endList ? c.endList : Infinity;
    return Math.min(Math.floor((edgeFrozenAt ?? second) / SEGMENT_S) * SEGMENT_S + 10, final + 10);
  };
  const failed = (status: number) => {
    engine.report?.stopped(status ? `fragLoadError ${status}` : 'refused');
    if (second === engine.from || ++engine.failedInARow >= 3) {
      engine.alive = false;
      engine.report?.fatal('refused');
    }
  };

  for (second = 1; second <= c.seconds; second++) {
    const net = c.net(second);
    const frozen = net === 'frozen' || net === 'gone';
    edgeFrozenAt = frozen ? (edgeFrozenAt ?? second) : null;
    if (c.endList === second) engine.report?.ended();
    if (frozen) engine.report?.stopped('the live playlist did not move in 2 reloads');
    if (plain && awaitingMetadata && net !== 'held') {
      awaitingMetadata = false;
      if (net === 'refused' || net === 'unavailable') {
        // Chromium: the element's network error, then its pause.
        state.error = 2;
        queue('error');
        video.pause();
      } else {
        state.readyState = 1;
        queue('loadedmetadata');
        // Its data comes once the element has its place (the supervisor's seek at the event).
        connectedAt = second + 1;
      }
    } else if (second >= engine.from && engine.alive && !awaitingMetadata && state.error === null) {
      // The engine fetches what the server gives.
      if (net === 'refused' || (net === 'unavailable' && !plain)) {
        failed(net === 'refused' ? 0 : 503);
      } else if (net === 'gone') {
        receive(300, true, 404);
        if (c.engine === 'hls') failed(404);
        else engine.report?.stopped('VHS: the last rendition failed and is asked for again');
      } else if (plain && (net === 'closed' || (c.live && !plainOpen))) {
        // The server closed the connection: the element plays out what it holds and ends.
        plainOpen = false;
      } else if (net === 'up' || net === 'frozen' || net === 'closed' || (net === 'burst' && (second - connectedAt) % 11 === 0)) {
        const behind = c.behindS ?? START_BEHIND_S;
        if (state.end === 0 && c.live && edge() > behind) {
          state.currentTime = state.start = state.end = edge() - behind;
          queue('seeking');
        }
        const target = Math.min(edge(), state.currentTime + 30, net === 'burst' ? state.end + 8 : Infinity);
        const next = Math.max(state.end, Math.floor(target / SEGMENT_S) * SEGMENT_S);
        if (next > state.end) {
          if (c.live && net === 'up') engine.report?.moved();
          receive((next - state.end) * 1000, true);
          appended(next);
          engine.failedInARow = 0;
        }
      } else if (net === 'slow') {
        // Segment requests left unanswered while the playlist goes on moving, as over a congested link.
        if (c.live && second % SEGMENT_S === 0) engine.report?.moved();
      } else if (net === 'trickle' || net === 'crawl') {
        if (c.live && second % SEGMENT_S === 0) engine.report?.moved();
        const done = net === 'trickle' && ++trickle % 7 === 0;
        if (state.end < state.currentTime) state.start = state.end = state.currentTime;
        receive(100, done);
        // The element playing the address itself holds each byte as it comes.
        if (plain && net === 'trickle') appended(state.end + SEGMENT_S / 7);
        else if (done) appended(state.end + SEGMENT_S);
      } else if (net === 'undecodable') {
        // The element reads the bytes, and gets no picture of them.
        queue('progress');
      }
    }
    c.user?.(second, sim);
    if (c.stuckFrom === second) stuckReloads = sim.reloads;
    const stuck = c.stuckFrom !== undefined && second >= c.stuckFrom && second < (c.stuckUntil ?? Infinity) && (c.stuckAfterReload || sim.reloads === stuckReloads);
    // The element plays what it holds.
    const ahead = state.end - state.currentTime;
    if (ahead > 0.05 && state.ended) state.ended = false;
    if (!state.paused && state.error === null && !awaitingMetadata && !stuck) {
      const before = state.currentTime;
      state.currentTime = Math.min(state.end, state.currentTime + 1);
      if (c.damageAt !== undefined && before < c.damageAt + 0.5 && state.currentTime >= c.damageAt) {
        // Its decoding error, then its pause; WebKitGTK also puts the element back at 0.
        state.currentTime = c.damageAt;
        state.error = 3;
        queue('error');
        video.pause();
        if (c.resetOnError) state.currentTime = 0;
      }
      if (state.currentTime > before) state.frames += 25;
      if (state.currentTime > before && state.readyState < 4) {
        state.readyState = 4;
        queue('playing');
      }
      const dry = state.end - state.currentTime < 0.5;
      state.readyState = dry && second >= staleUntil ? 2 : 4;
      const atEnd = !c.live ? state.currentTime >= (c.duration ?? 60) : c.endList !== undefined && second > c.endList && state.currentTime >= edge();
      if (dry && (atEnd || c.engine === 'vhs' || (plain && c.live && !plainOpen))) {
        // The element ends and pauses (WebKit's dry media source; the end of a film or a connection).
        state.ended = true;
        video.pause();
        queue('ended');
        // As WebKitGTK's element does once more after a progressive live source ended.
        if (plain && c.live) queue('progress');
      } else if (dry && c.pauseWhenDry) {
        video.pause();
      }
      if (state.currentTime > before) sim.moving.push(second);
    }
    supervisorActing = true;
    vi.advanceTimersByTime(PLAYBACK_TIMINGS.checkMs);
    supervisorActing = false;
    if (supervisor.message()) sim.shown.push(second);
    sim.states.push(supervisor.state());
    sim.positions.push(state.currentTime);
  }
  c.after?.(sim);
  sim.finalState = supervisor.state();
  supervisor.stop();
  return sim;
}

const at =
  (ranges: [number, number, Net][], otherwise: Net = 'up') =>
  (second: number): Net =>
    ranges.find(([from, to]) => second >= from && second < to)?.[2] ?? otherwise;

/** The second of the first message, and whether the message had gone and the position moved again by `by`. */
function recoveredBy(sim: Sim, by: number): boolean {
  const lastShown = sim.shown.at(-1) ?? 0;
  return lastShown < by && sim.moving.some((second) => second > lastShown && second <= by);
}

describe('PlaybackSupervisor', () => {
  beforeAll(async () => {
    Hls = await loadHls();
  });
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'info').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const engines = ['hls', 'vhs'] as const;
  const STOP = 30;

  describe.each(engines)('a live channel in %s', (engine) => {
    it('that stops (playlist frozen, segments gone) is reported within 15 s of the stop, and not before its data played out', () => {
      const sim = play({ live: true, engine, net: at([[STOP, 999, 'refused']]), seconds: 60 });
      expect(sim.shown[0]).toBeGreaterThan(STOP + 4);
      expect(sim.shown[0]).toBeLessThanOrEqual(STOP + 15);
    });

    it.each<[string, Net, number]>([
      ['held open for 3 s', 'held', 3],
      ['held open for 8 s', 'held', 8],
      ['refused for 3 s', 'refused', 3],
      ['refused for 8 s', 'refused', 8],
      // As long as it takes for the position to stand 3 s and then some: the link's stand, not a stop.
      ['slow to answer its segments for 12 s while its playlist moves', 'slow', 12],
    ])('whose server is %s plays on by itself with no message', (_case, net, seconds) => {
      const sim = play({ live: true, engine, net: at([[STOP, STOP + seconds, net]]), seconds: STOP + seconds + 30 });
      expect(sim.shown).toEqual([]);
      expect(recoveredBy(sim, STOP + seconds + 10)).toBe(true);
    });

    it.each<[string, Net, number]>([
      ['held open for 12 s', 'held', 12],
      ['refused for 12 s', 'refused', 12],
      ['held open for 30 s', 'held', 30],
      ['refused for 30 s', 'refused', 30],
      ['slow to answer its segments for 30 s while its playlist moves', 'slow', 30],
    ])('whose server is %s shows the message while gone, and plays again within 10 s of its return', (_case, net, seconds) => {
      const sim = play({ live: true, engine, net: at([[STOP, STOP + seconds, net]]), seconds: STOP + seconds + 30 });
      expect(sim.shown[0]).toBeGreaterThanOrEqual(STOP + 10);
      expect(sim.shown[0]).toBeLessThanOrEqual(STOP + seconds);
      expect(recoveredBy(sim, STOP + seconds + 10)).toBe(true);
      expect(sim.finalState).not.toBe('failed');
    });

    it('holding 12 s ahead, its server refusing for 8 s, gets a new engine before the message and plays on with no message', () => {
      // Its data runs out about when 12 s passed without any: a message then would come before anything was tried.
      const sim = play({ live: true, engine, behindS: 12, net: at([[STOP, STOP + 8, 'refused']]), seconds: STOP + 40 });
      expect(sim.shown).toEqual([]);
      expect(sim.reloads).toBeGreaterThan(0);
      expect(recoveredBy(sim, STOP + 20)).toBe(true);
    });

    it('whose window stands 3 s and then moves on plays on with no message and no reload', () => {
      const sim = play({ live: true, engine, net: at([[STOP, STOP + 3, 'frozen']]), seconds: 70 });
      expect(sim.shown).toEqual([]);
      expect(sim.reloads).toBe(0);
    });

    it.each<[string, (second: number) => Net]>([
      ['once it played', at([[STOP, 90, 'trickle']])],
      // A loaded machine: no first frame for 35 s, its first download's bytes arriving all along.
      ['from its first request, its first download crawling', at([[0, 35, 'crawl']], 'trickle')],
    ])('whose segments trickle in over 7 s each %s plays with stands, never reloaded nor reported', (_case, net) => {
      const sim = play({ live: true, engine, net, seconds: 90 });
      expect(sim.shown).toEqual([]);
      expect(sim.reloadsWhileBytesArrived).toBe(0);
      expect(sim.moving.filter((s) => s > 60).length).toBeGreaterThan(3);
    });

    it('whose segments trickle once it is back from a 30 s outage is tried again after the message, and not while its bytes arrive', () => {
      const sim = play({ live: true, engine, net: at([[STOP, STOP + 30, 'held'], [STOP + 30, 999, 'trickle']]), seconds: STOP + 60 });
      expect(sim.shown[0]).toBeGreaterThanOrEqual(STOP + 10);
      expect(sim.reloads).toBeGreaterThan(0);
      expect(sim.reloadsWhileBytesArrived).toBe(0);
      expect(recoveredBy(sim, STOP + 30 + 10)).toBe(true);
    });

    it('that gains its end mark tells the user the broadcast ended once it played out', () => {
      const sim = play({ live: true, engine, net: () => 'up', endList: STOP, seconds: 70 });
      expect(sim.finalState).toBe('broadcastEnded');
      expect(sim.shown[0]).toBeGreaterThan(STOP);
      expect(sim.shown[0]).toBeLessThanOrEqual(STOP + 15);
    });

    // Paused while the source has stopped delivering (VHS's element pauses itself once it has stood dry).
    it('that the user pauses during a stall plays on once there is data after the user plays', () => {
      const sim = play({
        live: true,
        engine,
        net: at([[STOP, STOP + 40, 'held']]),
        seconds: STOP + 60,
        user: (second, s) => (second === STOP + (engine === 'vhs' ? 3 : 7) ? s.userPause() : second === STOP + 45 ? s.userPlay() : undefined),
      });
      expect(sim.shown).toEqual([]);
      expect(recoveredBy(sim, STOP + 55)).toBe(true);
    });
  });

  it.each([1, 3])('VideoJs: a channel whose data runs out for %i s (the element ends and pauses) plays on by itself', (seconds) => {
    const sim = play({ live: true, engine: 'vhs', net: at([[STOP, STOP + 6 + seconds, 'held']]), seconds: 70 });
    expect(sim.shown).toEqual([]);
    expect(recoveredBy(sim, STOP + 6 + seconds + 10)).toBe(true);
  });

  it.each<[string, Net]>([
    ['is still there', 'up'],
    ['has gone', 'refused'],
  ])('a live MPEG-TS channel whose connection closes is loaded again, and plays on where the source %s (else the message)', (_case, after) => {
    const sim = play({
      live: true,
      engine: 'plain',
      net: at([
        [STOP, STOP + 1, 'closed'],
        [STOP + 1, 999, after],
      ]),
      seconds: 70,
    });
    if (after === 'up') {
      expect(sim.shown).toEqual([]);
      expect(sim.reloads).toBeGreaterThanOrEqual(1);
      expect(recoveredBy(sim, STOP + 10)).toBe(true);
    } else {
      // Counted from its last data, as a channel that stops: not from the end of what it held, nor from a reload.
      expect(sim.reloads).toBeGreaterThanOrEqual(3);
      expect(sim.shown[0]).toBeGreaterThan(STOP + 4);
      expect(sim.shown[0]).toBeLessThanOrEqual(STOP + 15);
    }
  });

  it.each<[string, Case['engine'], number, Net, number]>([
    ['an HLS film', 'hls', 0, 'held', 5],
    ['an MP4 film', 'plain', 0, 'held', 5],
    ['an MP4 film that comes slowly, its element still saying it has enough data after each seek', 'plain', 10, 'trickle', 10],
    // Bytes of its older answer come (its progress) while the answer for the new place waits for a connection.
    ['an MP4 film whose answer for the sought place waits while its older answer still comes', 'plain', 10, 'undecodable', 10],
  ])('%s sought back and forth while the supervisor counts lands where sought, moved by the supervisor by 1 s at most', (_case, engine, staleAfterSeekS, slow, slowS) => {
    const sought: number[] = [];
    const sim = play({
      live: false,
      duration: 600,
      engine,
      staleAfterSeekS,
      // Each seek's data takes a while: the server holds it, or sends it slowly.
      net: at([
        [20, 20 + slowS, slow],
        [40, 40 + slowS, slow],
      ]),
      seconds: 70,
      user: (second, s) => {
        if (second === 22) s.userSeek(500);
        if (second === 42) s.userSeek(100);
        if (second === 22 || second === 42) {
          // What the new place holds comes in its own time.
          s.state.end = s.state.currentTime;
          sought.push(s.state.currentTime);
        }
      },
    });
    expect(sought).toEqual([500, 100]);
    // A reload would start the element afresh, from nothing, while the seek's data is on its way.
    expect(sim.reloads).toBe(0);
    expect(sim.state.currentTime).toBeGreaterThan(100);
    expect(sim.state.currentTime).toBeLessThan(140);
    expect(sim.supervisorSeeks.every((move) => Math.abs(move) <= 1)).toBe(true);
    expect(sim.shown).toEqual([]);
  });

  it.each([
    ['played to it', undefined],
    ['sought by the user to its last second', 29.5],
  ])('a film that reaches its end shows no message and is not loaded again (%s)', (_case, seekTo) => {
    const sim = play({
      live: false,
      duration: 30,
      engine: 'hls',
      net: () => 'up',
      seconds: 70,
      user: (second, s) => seekTo !== undefined && second === 8 && s.userSeek(seekTo),
    });
    expect(sim.finalState).toBe('ended');
    expect(sim.reloads).toBe(0);
    expect(sim.shown).toEqual([]);
  });

  it('a film whose server goes away after it started is reported, and only a position that moves again clears that', () => {
    let stillFailed = true;
    const sim = play({
      live: false,
      duration: 600,
      engine: 'hls',
      net: at([[3, 999, 'refused']]),
      seconds: 60,
      after: (s) => {
        // The element telling it plays, at the same place, is no playing again.
        s.video.dispatchEvent(new Event('playing'));
        s.video.dispatchEvent(new Event('timeupdate'));
        vi.advanceTimersByTime(PLAYBACK_TIMINGS.checkMs * 3);
        stillFailed = s.supervisor.message() === 'failed';
        s.state.end = s.state.currentTime + 10;
        for (let i = 0; i < 3; i++) {
          s.state.currentTime += 1;
          vi.advanceTimersByTime(PLAYBACK_TIMINGS.checkMs);
        }
      },
    });
    // The 30 s it held ahead played out, then 12 s without data.
    expect(sim.shown[0]).toBeGreaterThan(30);
    expect(sim.shown[0]).toBeLessThanOrEqual(50);
    expect(stillFailed).toBe(true);
    expect(sim.finalState).toBe('playing');
  });

  it.each<[string, (report: PlaybackReport) => void]>([
    ['a dead channel (its engine gives up)', (report) => report.fatal('manifestLoadError')],
    ['refused segments (three in a row)', (report) => report.fatal('fragLoadError, 3 segments in a row and no other rendition')],
  ])('%s after a working one is reported at once', (_case, act) => {
    const supervisor = new PlaybackSupervisor('Test player');
    const video = document.createElement('video');
    supervisor.watch({ live: true });
    supervisor.engine(video).live(true);
    video.dispatchEvent(new Event('playing'));
    expect(supervisor.state()).toBe('playing');
    supervisor.watch({ live: true });
    const report = supervisor.engine(video);
    vi.advanceTimersByTime(1500);
    act(report);
    expect(supervisor.message()).toBe('failed');
    supervisor.stop();
  });

  it("drops what an engine reports once a newer one plays the source, and what the element says before a first frame decides", () => {
    const supervisor = new PlaybackSupervisor('Test player', PLAYBACK_TIMINGS);
    const video = document.createElement('video');
    supervisor.watch({});
    const old = supervisor.engine(video);
    supervisor.engine(video);
    old.fatal('the engine before');
    expect(supervisor.state()).toBe('starting');
    video.appendChild(document.createElement('track')).dispatchEvent(new Event('error'));
    expect(supervisor.state()).toBe('starting');
    video.appendChild(document.createElement('source')).dispatchEvent(new Event('error'));
    expect(supervisor.message()).toBe('failed');
    supervisor.watch({});
    expect(supervisor.message()).toBeNull();
    vi.advanceTimersByTime(PLAYBACK_TIMINGS.firstFrameMs);
    expect(supervisor.message()).toBe('failed');
    supervisor.stop();
  });

  it('plays an element its engine paused before the first frame once it holds data, and waits for the user where the web view refuses', async () => {
    for (const refused of [false, true]) {
      const supervisor = new PlaybackSupervisor('Test player');
      const video = document.createElement('video');
      Object.defineProperty(video, 'readyState', { configurable: true, value: 4 });
      Object.defineProperty(video, 'buffered', { configurable: true, value: { length: 1, start: () => 0, end: () => 10 } });
      const play = vi.fn(() => (refused ? Promise.reject(new DOMException('no autoplay', 'NotAllowedError')) : Promise.resolve()));
      video.play = play;
      supervisor.watch({});
      supervisor.engine(video);
      // WebKitGTK ends and pauses a live media source whose duration VHS set before its first frame.
      video.dispatchEvent(new Event('pause'));
      vi.advanceTimersByTime(PLAYBACK_TIMINGS.checkMs);
      await Promise.resolve();
      expect(play).toHaveBeenCalled();
      expect(supervisor.state()).toBe(refused ? 'paused' : 'starting');
      vi.advanceTimersByTime(PLAYBACK_TIMINGS.firstFrameMs);
      expect(supervisor.message()).toBe(refused ? null : 'failed');
      supervisor.stop();
    }
  });

  /** Whether the message shows at every second from its first one up to `until`. */
  const shownThrough = (sim: Sim, until: number) => sim.shown.length > 0 && Array.from({ length: until - sim.shown[0] + 1 }, (_, i) => sim.shown[0] + i).every((second) => sim.shown.includes(second));

  describe('what the user sees of each source', () => {
    describe.each(engines)('a live channel in %s', (engine) => {
      it('whose playlist freezes and whose segments answer 404 with a readable body is told within 15 s of the stop', () => {
        const sim = play({ live: true, engine, net: at([[STOP, 999, 'gone']]), seconds: STOP + 40 });
        expect(sim.shown[0]).toBeGreaterThan(STOP + 4);
        expect(sim.shown[0]).toBeLessThanOrEqual(STOP + 15);
        expect(shownThrough(sim, STOP + 40)).toBe(true);
      });

      it.each([false, true])('whose playlist freezes for good while its segments are served is told within 20 s, for good (element pausing at the end of its window: %s)', (pauseWhenDry) => {
        const sim = play({ live: true, engine, net: at([[STOP, 999, 'frozen']]), seconds: STOP + 120, pauseWhenDry });
        expect(sim.shown[0]).toBeLessThanOrEqual(STOP + 20);
        expect(shownThrough(sim, STOP + 120)).toBe(true);
        // Tried again quietly, its new engines replaying the old window under the message.
        expect(sim.reloads).toBeGreaterThan(3);
        expect(sim.states).not.toContain('paused');
      });

      it('whose playlist stands 60 s and then moves on is told while it stands, and plays again by itself within 10 s of the move', () => {
        const sim = play({ live: true, engine, net: at([[STOP, STOP + 60, 'frozen']]), seconds: STOP + 90 });
        expect(sim.shown[0]).toBeLessThanOrEqual(STOP + 20);
        expect(shownThrough(sim, STOP + 59)).toBe(true);
        expect(recoveredBy(sim, STOP + 70)).toBe(true);
      });

      it('on a link slower than the stream (each 2 s segment taking 7 s) plays with stands, at least 8 s a minute, with no message and no reload while bytes arrive', () => {
        const sim = play({ live: true, engine, net: at([[STOP, 999, 'trickle']]), seconds: STOP + 120 });
        expect(sim.shown).toEqual([]);
        expect(sim.reloadsWhileBytesArrived).toBe(0);
        expect(sim.moving.filter((second) => second > STOP + 60).length).toBeGreaterThanOrEqual(8);
      });

      it('that the user pauses during a stall and plays, the engine failing at the press, is loaded afresh and plays once data is there', () => {
        const sim = play({
          live: true,
          engine,
          net: at([[STOP, STOP + 40, 'held']]),
          seconds: STOP + 70,
          user: (second, s) => {
            if (second === STOP + 5) s.userPause();
            if (second === STOP + 45) {
              s.userPlay();
              s.engineFails('No compatible source was found for this media');
              s.video.pause();
            }
          },
        });
        expect(sim.states.slice(STOP + 46)).not.toContain('paused');
        expect(sim.shown).toEqual([]);
        expect(recoveredBy(sim, STOP + 55)).toBe(true);
      });
    });

    it('a live MPEG-TS channel whose packets are undecodable for 90 s, its bytes still coming, is told within 20 s and plays again by itself once they are good', () => {
      const sim = play({ live: true, engine: 'plain', net: at([[STOP, STOP + 90, 'undecodable']]), seconds: STOP + 120 });
      expect(sim.shown[0]).toBeLessThanOrEqual(STOP + 20);
      expect(shownThrough(sim, STOP + 89)).toBe(true);
      expect(recoveredBy(sim, STOP + 90 + 15)).toBe(true);
    });

    it.each<[string, Case['engine']]>([
      ['the element', 'plain'],
      ['hls.js', 'hls'],
    ])('a film cut at half of it, then answered 503 for 10 s, in %s, plays on from where it stood or is told, and never stands as paused', (_case, engine) => {
      const sim = play({
        live: false,
        duration: 600,
        engine,
        net: at([[5, 15, 'unavailable']]),
        seconds: 60,
        user: (second, s) => {
          if (second !== 5) return;
          if (engine === 'plain') s.elementFails(2);
          else {
            s.engineFails('networkError: fragLoadError');
            s.video.pause();
          }
        },
      });
      expect(sim.states).not.toContain('paused');
      expect(sim.reloadedFrom.length).toBeGreaterThan(0);
      const stood = sim.positions[4];
      expect(sim.positions.slice(5).every((position) => position >= stood - 0.5 || position === 0)).toBe(true);
      expect(sim.finalState === 'playing' ? sim.state.currentTime > stood + 10 : sim.shown.length > 0).toBe(true);
    });

    it.each([false, true])('an MP4 film with damaged samples at 0:46 (the element put back at 0: %s) is told or plays past them, never stands as paused, never plays from 0 again', (resetOnError) => {
      const sim = play({ live: false, duration: 600, engine: 'plain', net: () => 'up', damageAt: 46, resetOnError, seconds: 100 });
      expect(sim.states).not.toContain('paused');
      expect(sim.shown.length > 0 || sim.state.currentTime > 47).toBe(true);
      expect(sim.moving.filter((second) => second > 47).every((second) => sim.positions[second - 1] >= 45)).toBe(true);
    });

    it('a film whose element fails to decode is paused at its error, loaded afresh at once, and played only once back at its place', () => {
      let pausedAtError = false;
      const playedFrom: number[] = [];
      const sim = play({
        live: false,
        duration: 600,
        engine: 'plain',
        net: () => 'up',
        seconds: 40,
        user: (second, s) => {
          if (second === 3) {
            const play = s.video.play.bind(s.video);
            s.video.play = () => (playedFrom.push(s.state.currentTime), play());
          }
          if (second !== 20) return;
          // WebKitGTK's element goes back to 0 at its decoding error, and would play on from there.
          s.state.error = 3;
          s.state.currentTime = 0;
          s.video.dispatchEvent(new Event('error'));
          pausedAtError = s.state.paused;
        },
      });
      expect(pausedAtError).toBe(true);
      // Not a check or two later: meanwhile it stands paused at 0.
      expect(sim.reloadedAt[0]).toBeLessThanOrEqual(20);
      expect(playedFrom.length).toBeGreaterThan(0);
      expect(playedFrom.every((position) => position > 15)).toBe(true);
    });

    it.each<[Case['engine'], string]>([
      ['plain', 'with a seeking event'],
      ['hls', 'with a seeking event'],
      // As WebKitGTK's element does under DPlayer: no seeking, and the whole film said to be buffered.
      ['plain', 'saying it holds the film to its end'],
    ])('a film whose answer breaks off, its element jumping to the end, is no end (%s, %s): it resumes where it stood or is told', (engine, jump) => {
      const sim = play({
        live: false,
        duration: 60,
        engine,
        net: at([[20, 30, 'unavailable']]),
        seconds: 70,
        user: (second, s) => {
          if (second !== 20) return;
          // The element takes its broken answer for the end of the film.
          s.state.currentTime = 60;
          s.state.ended = true;
          if (jump === 'with a seeking event') s.video.dispatchEvent(new Event('seeking'));
          else [s.state.start, s.state.end] = [0, 60];
          s.video.pause();
        },
      });
      expect(sim.states.slice(19, 30)).not.toContain('ended');
      expect(sim.reloads).toBeGreaterThan(0);
      expect(sim.shown.length > 0 || sim.state.currentTime >= 55).toBe(true);
      // The reload resumed at the place it stood, not at the end the element jumped to.
      expect(sim.positions.slice(20, 45).some((position) => position > 18 && position < 30)).toBe(true);
    });

    it.each<[string, Case['engine']]>([
      ['the element', 'plain'],
      ['hls.js', 'hls'],
    ])('an MP4 film sent in bursts, sought forward and back in %s, lands where sought, never back at 0, with no message', (_case, engine) => {
      const sim = play({
        live: false,
        duration: 900,
        engine,
        net: at([[20, 999, 'burst']]),
        seconds: 110,
        user: (second, s) => {
          if (second === 22) s.userSeek(500);
          if (second === 60) s.userSeek(100);
        },
      });
      // A reloaded element stands at 0 until its metadata is there: it never plays from there.
      expect(sim.moving.filter((second) => second > 22 && second < 60).every((second) => sim.positions[second - 1] > 500)).toBe(true);
      expect(sim.moving.filter((second) => second > 60).every((second) => sim.positions[second - 1] > 100)).toBe(true);
      expect(sim.state.currentTime).toBeGreaterThan(110);
      expect(sim.shown).toEqual([]);
    });

    it.each<[string, Partial<Case> & { seconds: number }, 'none' | 'some' | 'any', number]>([
      ['whose answer for the place begins 8 s later is waited for: not loaded afresh', { net: at([[20, 28, 'slow']]), seconds: 50 }, 'none', 310],
      ['with nothing coming for 14 s is loaded afresh and given its time from there', { net: at([[20, 34, 'slow']]), seconds: 60 }, 'some', 300],
      // WebKitGTK filling its buffer before it plays.
      [
        'loaded afresh, whose element then stands 12 s over the data that came',
        { net: at([[20, 34, 'slow']]), stuckFrom: 34, stuckUntil: 46, stuckAfterReload: true, seconds: 70 },
        'any',
        310,
      ],
    ])('a film sought on a slow server %s: no message, it plays where sought', (_case, c, reloads, playsPast) => {
      const sim = play({ live: false, duration: 900, engine: 'plain', net: () => 'up', ...c, user: (second, s) => second === 20 && s.userSeek(300) });
      if (reloads === 'none') expect(sim.reloads).toBe(0);
      if (reloads === 'some') expect(sim.reloads).toBeGreaterThan(0);
      expect(sim.shown).toEqual([]);
      expect(sim.state.currentTime).toBeGreaterThan(playsPast);
    });

    it.each([false, true])('a film the element stands over data it holds gets one small seek of 1 s at most, a reload within 10 s, and the message within 25 s if that does not play (still standing after the reload: %s)', (stuckAfterReload) => {
      const STAND = 10;
      const sim = play({ live: false, duration: 600, engine: 'plain', net: () => 'up', stuckFrom: STAND, stuckAfterReload, seconds: 60 });
      const nudges = sim.supervisorSeeks.filter((move) => Math.abs(move) < 5);
      expect(nudges).toHaveLength(1);
      expect(nudges[0]).toBeGreaterThan(0);
      expect(nudges[0]).toBeLessThanOrEqual(PLAYBACK_TIMINGS.maxNudgeS);
      expect(sim.reloadedAt[0] - STAND).toBeLessThanOrEqual(10);
      // The reload resumes where the film stood.
      expect(sim.positions.slice(STAND).every((position) => position >= STAND - 1 || position === 0)).toBe(true);
      if (stuckAfterReload) {
        expect(sim.shown[0] - STAND).toBeLessThanOrEqual(25);
      } else {
        expect(sim.shown).toEqual([]);
        expect(sim.state.currentTime).toBeGreaterThan(STAND + 30);
      }
    });

    it.each([false, true])('a media-source stream whose picture stands over data it holds gets a new engine within 10 s and no seek, and the message only if that does not play (the new one standing too: %s)', (stuckAfterReload) => {
      const sim = play({ live: true, engine: 'hls', net: () => 'up', stuckFrom: STOP, stuckAfterReload, seconds: STOP + 40 });
      expect(sim.supervisorSeeks).toEqual([]);
      expect(sim.reloadedAt[0] - STOP).toBeLessThanOrEqual(10);
      if (stuckAfterReload) {
        expect(sim.shown[0] - STOP).toBeLessThanOrEqual(25);
      } else {
        expect(sim.shown).toEqual([]);
        expect(recoveredBy(sim, STOP + 15)).toBe(true);
      }
    });
  });

  it('plays an element its engine left paused the moment it can play, not at the next check (the engine may seek away before it), and never one the user paused', () => {
    const supervisor = new PlaybackSupervisor('Test player');
    const video = document.createElement('video');
    const play = vi.fn(() => Promise.resolve());
    video.play = play;
    Object.defineProperty(video, 'paused', { configurable: true, value: true });
    supervisor.watch({});
    const report = supervisor.engine(video);
    video.dispatchEvent(new Event('canplay'));
    expect(play).toHaveBeenCalledTimes(1);
    report.user('pause');
    expect(supervisor.state()).toBe('paused');
    video.dispatchEvent(new Event('canplay'));
    expect(play).toHaveBeenCalledTimes(1);
    supervisor.stop();
  });

  it("takes only the pause the engine reports as the user's for the user's: not a press in the player, data ahead, nor the pause after an error", () => {
    const supervisor = new PlaybackSupervisor('Test player');
    const root = document.createElement('div');
    const video = root.appendChild(document.createElement('video'));
    let error: { code: number } | null = null;
    Object.defineProperty(video, 'readyState', { configurable: true, value: 4 });
    Object.defineProperty(video, 'buffered', { configurable: true, value: { length: 1, start: () => 0, end: () => 30 } });
    Object.defineProperty(video, 'error', { configurable: true, get: () => error });
    supervisor.watch({ root });
    const report = supervisor.engine(video);
    video.dispatchEvent(new Event('playing'));
    // Paused after its first frame, data ahead, a click in the player just before: the engine's.
    root.dispatchEvent(new Event('pointerdown'));
    video.dispatchEvent(new Event('pause'));
    expect(supervisor.state()).toBe('playing');
    error = { code: 2 };
    report.user('pause');
    expect(supervisor.state()).toBe('playing');
    error = null;
    report.user('pause');
    expect(supervisor.state()).toBe('paused');
    report.user('play');
    expect(supervisor.state()).toBe('waiting');
    supervisor.stop();
  });

  it("drops the user's pause with its source: a new source plays", () => {
    const supervisor = new PlaybackSupervisor('Test player');
    const video = document.createElement('video');
    const play = vi.fn(() => Promise.resolve());
    video.play = play;
    Object.defineProperty(video, 'paused', { configurable: true, value: true });
    supervisor.watch({});
    supervisor.engine(video).user('pause');
    expect(supervisor.state()).toBe('paused');
    supervisor.watch({});
    supervisor.engine(video);
    expect(supervisor.state()).toBe('starting');
    video.dispatchEvent(new Event('canplay'));
    expect(play).toHaveBeenCalledTimes(1);
    supervisor.stop();
  });

  it('never plays an element the user has just paused, when its data comes back before the element has told of the pause', () => {
    const supervisor = new PlaybackSupervisor('Test player');
    const video = document.createElement('video');
    let paused = false;
    const play = vi.spyOn(video, 'play').mockImplementation(() => Promise.resolve());
    Object.defineProperty(video, 'paused', { configurable: true, get: () => paused });
    Object.defineProperty(video, 'readyState', { configurable: true, value: 4 });
    supervisor.watch({});
    const report = supervisor.engine(video);
    video.dispatchEvent(new Event('playing'));
    // The position stands (a stall) and the user presses pause in the player.
    vi.advanceTimersByTime(2000);
    expect(supervisor.state()).toBe('waiting');
    report.user('pause');
    paused = true;
    // Data there again, told before the element's pause event.
    video.dispatchEvent(new Event('canplay'));
    expect(play).not.toHaveBeenCalled();
    vi.advanceTimersByTime(5000);
    video.dispatchEvent(new Event('pause'));
    expect(play).not.toHaveBeenCalled();
    expect(supervisor.state()).toBe('paused');
    supervisor.stop();
  });
});

describe('PlaybackFailedComponent', () => {
  it.each<['failed' | 'ended', string]>([
    ['failed', 'Não foi possível reproduzir este conteúdo.'],
    ['ended', 'A transmissão terminou.'],
  ])('shows its text only while there is a reason (%s), in the interface language, and names the reason', async (reason, text) => {
    TestBed.configureTestingModule({ providers: [provideTestTranslations('pt')] });
    const fixture = TestBed.createComponent(PlaybackFailedComponent);
    await fixture.whenStable();
    const el: HTMLElement = fixture.nativeElement;
    expect(el.querySelector('.playback-failed')).toBeNull();
    fixture.componentRef.setInput('reason', reason);
    await fixture.whenStable();
    expect(el.querySelector('.playback-failed[role="alert"]')?.textContent?.trim()).toBe(text);
    expect(el.getAttribute('data-reason')).toBe(reason);
  });
});
