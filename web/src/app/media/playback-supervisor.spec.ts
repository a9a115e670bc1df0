import { TestBed } from '@angular/core/testing';

import { provideTestTranslations } from '../services/testing/translations';
import { PLAYBACK_TIMINGS, PlaybackFailedComponent, PlaybackReport, PlaybackSupervisor } from './playback-supervisor';

/** What the stand-in server does with a channel's requests at a given second. */
type Net = 'up' | 'held' | 'refused' | 'frozen' | 'trickle' | 'cut' | 'closed' | 'slow';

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
  /** What happens once the seconds have run, before the supervisor stops. */
  after?: (sim: Sim) => void;
}

interface Sim {
  video: HTMLVideoElement;
  root: HTMLElement;
  state: { currentTime: number; paused: boolean; ended: boolean; readyState: number; end: number; seeking: boolean };
  supervisorSeeks: number[];
  reloads: number;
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
}

const SEGMENT_S = 2;
// A new engine starts this far behind the live edge, as hls.js and VHS do with 2 s segments.
const START_BEHIND_S = 6;

/**
 * Plays `c` one second at a time with a stand-in element, engine and server, under the
 * supervisor and a stand-in clock. The engine fetches 2 s segments up to the live edge (or 30 s
 * ahead in a film), reports as the real ones do, and is replaced at each reload.
 */
function play(c: Case): Sim {
  const video = document.createElement('video');
  const root = document.createElement('div');
  root.appendChild(video);
  const state = { currentTime: 0, paused: false, ended: false, readyState: 0, end: 0, seeking: false };
  const src = c.engine === 'plain' ? 'http://127.0.0.1/live.ts' : 'blob:http://127.0.0.1/1';
  // WebKitGTK's account of a progressive live source trails the data it holds by a second, and moves up with the position as it plays that out.
  const shownEnd = () => (c.engine === 'plain' && c.live ? Math.max(state.currentTime, state.end - 1) : state.end);
  const ranges = () => ({ length: shownEnd() > 0 ? 1 : 0, start: () => 0, end: shownEnd });
  const props: Record<string, PropertyDescriptor> = {
    currentTime: {
      get: () => state.currentTime,
      set: (value: number) => {
        if (supervisorActing) sim.supervisorSeeks.push(value - state.currentTime);
        state.currentTime = value;
        state.ended = false;
        video.dispatchEvent(new Event('seeking'));
      },
    },
    paused: { get: () => state.paused },
    ended: { get: () => state.ended },
    seeking: { get: () => state.seeking },
    readyState: { get: () => state.readyState },
    duration: { get: () => (c.live ? Infinity : (c.duration ?? 60)) },
    buffered: { get: ranges },
    currentSrc: { get: () => src },
    networkState: { get: () => 2 },
  };
  for (const [name, descriptor] of Object.entries(props)) Object.defineProperty(video, name, { configurable: true, ...descriptor });
  video.play = () => {
    if (state.paused) {
      state.paused = false;
      video.dispatchEvent(new Event('play'));
    }
    return Promise.resolve();
  };
  video.pause = () => {
    if (state.paused) return;
    state.paused = true;
    video.dispatchEvent(new Event('pause'));
  };
  video.load = () => undefined;

  let supervisorActing = false;
  let second = 0;
  let bytes = 0;
  let bytesAt = -1;
  // The engine in use: the second it begins to fetch, and whether it gave up.
  let engine = { from: 0, alive: true, report: null as PlaybackReport | null, failedInARow: 0 };
  let edgeFrozenAt: number | null = null;
  let trickle = 0;
  let plainOpen = true;
  let staleUntil = 0;

  const supervisor = new PlaybackSupervisor('Test player');
  const newEngine = (from: number) => {
    const report = supervisor.engine(video, () => bytes);
    report.live(c.live);
    engine = { from, alive: true, report, failedInARow: 0 };
  };
  const sim: Sim = {
    video,
    root,
    state,
    supervisorSeeks: [],
    reloads: 0,
    reloadsWhileBytesArrived: 0,
    shown: [],
    moving: [],
    supervisor,
    finalState: '',
    userPause: () => (root.dispatchEvent(new Event('pointerdown')), video.pause()),
    userPlay: () => (root.dispatchEvent(new Event('pointerdown')), video.play()),
    userSeek: (to) => {
      root.dispatchEvent(new Event('pointerdown'));
      video.currentTime = to;
      staleUntil = second + (c.staleAfterSeekS ?? 0);
    },
  };
  supervisor.watch({
    live: c.live,
    root,
    reload: () => {
      sim.reloads++;
      if (bytesAt >= second - 1) sim.reloadsWhileBytesArrived++;
      supervisorActing = false;
      // A new engine: nothing kept of the old one's buffers; a film from where it stood.
      state.end = c.live ? 0 : state.currentTime;
      state.readyState = 1;
      state.ended = false;
      plainOpen = true;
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

  for (second = 1; second <= c.seconds; second++) {
    const net = c.net(second);
    edgeFrozenAt = net === 'frozen' ? (edgeFrozenAt ?? second) : null;
    if (c.endList === second) engine.report?.ended();
    if (net === 'frozen') engine.report?.stopped('the live playlist did not move in 2 reloads');
    // The engine fetches what the server gives.
    if (second >= engine.from && engine.alive) {
      if (net === 'refused') {
        engine.report?.stopped('refused');
        if (second === engine.from || ++engine.failedInARow >= 3) {
          engine.alive = false;
          engine.report?.fatal('refused');
        }
      } else if (c.engine === 'plain' && (net === 'closed' || !plainOpen)) {
        // The server closed the connection: the element plays out what it holds and ends.
        plainOpen = false;
      } else if (net === 'up' || net === 'frozen' || net === 'closed') {
        if (state.end === 0 && c.live && edge() > START_BEHIND_S) {
          state.currentTime = edge() - START_BEHIND_S;
          video.dispatchEvent(new Event('seeking'));
        }
        const target = Math.min(edge(), state.currentTime + 30);
        const next = Math.max(state.end, Math.floor(target / SEGMENT_S) * SEGMENT_S);
        if (next > state.end) {
          if (c.live && net === 'up') engine.report?.moved();
          bytes += (next - state.end) * 1000;
          bytesAt = second;
          state.end = next;
          engine.failedInARow = 0;
        }
      } else if (net === 'slow') {
        // Segment requests left unanswered while the playlist goes on moving, as over a congested link.
        if (c.live && second % SEGMENT_S === 0) engine.report?.moved();
      } else if (net === 'trickle') {
        bytes += 100;
        bytesAt = second;
        if (++trickle % 7 === 0) state.end += SEGMENT_S;
      } else if (net === 'cut') {
        // Bytes arrive, but the engine drops each download before it is whole (hls.js jumping to
        // the live window it fell out of), so nothing is appended.
        bytes += 100;
        bytesAt = second;
      }
    }
    c.user?.(second, sim);
    // The element plays what it holds.
    const ahead = state.end - state.currentTime;
    if (ahead > 0.05 && state.ended) state.ended = false;
    if (!state.paused) {
      const before = state.currentTime;
      state.currentTime = Math.min(state.end, state.currentTime + 1);
      if (state.currentTime > before && state.readyState < 4) {
        state.readyState = 4;
        video.dispatchEvent(new Event('playing'));
      }
      const dry = state.end - state.currentTime < 0.5;
      state.readyState = dry && second >= staleUntil ? 2 : 4;
      const atEnd = !c.live ? state.currentTime >= (c.duration ?? 60) : c.endList !== undefined && second > c.endList && state.currentTime >= edge();
      if (dry && (atEnd || c.engine === 'vhs' || (c.engine === 'plain' && c.live && !plainOpen))) {
        // The element ends and pauses (WebKit's dry media source; the end of a film or a connection).
        state.ended = true;
        state.paused = true;
        video.dispatchEvent(new Event('pause'));
        video.dispatchEvent(new Event('ended'));
        // As WebKitGTK's element does once more after a progressive live source ended.
        if (c.engine === 'plain' && c.live) video.dispatchEvent(new Event('progress'));
      }
      if (state.currentTime > before) sim.moving.push(second);
    }
    supervisorActing = true;
    vi.advanceTimersByTime(PLAYBACK_TIMINGS.checkMs);
    supervisorActing = false;
    if (supervisor.message()) sim.shown.push(second);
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

    it('whose window stands 3 s and then moves on plays on with no message and no reload', () => {
      const sim = play({ live: true, engine, net: at([[STOP, STOP + 3, 'frozen']]), seconds: 70 });
      expect(sim.shown).toEqual([]);
      expect(sim.reloads).toBe(0);
    });

    it.each<[string, (second: number) => Net]>([
      ['once it played', at([[STOP, 90, 'trickle']])],
      // A loaded machine: no first frame for 35 s, its bytes arriving all along.
      ['from its first request, its first downloads cut off', at([[0, 35, 'cut']], 'trickle')],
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
        // Bytes of a slow film arrive all along; the new place's data is whole only at the end of the span.
        if (slow === 'trickle' && ((second > 22 && second < 20 + slowS) || (second > 42 && second < 40 + slowS))) s.state.end = s.state.currentTime;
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

  it('a film that reaches its end shows no message', () => {
    const sim = play({ live: false, duration: 30, engine: 'hls', net: () => 'up', seconds: 70 });
    expect(sim.finalState).toBe('ended');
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

  it('plays an element its engine left paused the moment it can play, not at the next check (the engine may seek away before it), and never one the user paused', () => {
    const supervisor = new PlaybackSupervisor('Test player');
    const root = document.createElement('div');
    const video = root.appendChild(document.createElement('video'));
    const play = vi.fn(() => Promise.resolve());
    video.play = play;
    Object.defineProperty(video, 'paused', { configurable: true, value: true });
    supervisor.watch({ root });
    supervisor.engine(video);
    video.dispatchEvent(new Event('canplay'));
    expect(play).toHaveBeenCalledTimes(1);
    root.dispatchEvent(new Event('pointerdown'));
    video.dispatchEvent(new Event('pause'));
    expect(supervisor.state()).toBe('paused');
    video.dispatchEvent(new Event('canplay'));
    expect(play).toHaveBeenCalledTimes(1);
    supervisor.stop();
  });

  it('takes a pause the element makes while dry for no pause of the user, and one after a click in the player for the user\'s', () => {
    const supervisor = new PlaybackSupervisor('Test player');
    const root = document.createElement('div');
    const video = root.appendChild(document.createElement('video'));
    Object.defineProperty(video, 'readyState', { configurable: true, value: 1 });
    supervisor.watch({ root });
    supervisor.engine(video);
    video.dispatchEvent(new Event('playing'));
    video.dispatchEvent(new Event('pause'));
    expect(supervisor.state()).toBe('playing');
    root.dispatchEvent(new Event('keydown'));
    video.dispatchEvent(new Event('pause'));
    expect(supervisor.state()).toBe('paused');
    supervisor.stop();
  });

  it("takes a pause made by a press in the player for the user's when the page is too busy to tell of it within the usual time", () => {
    const supervisor = new PlaybackSupervisor('Test player');
    const root = document.createElement('div');
    const video = root.appendChild(document.createElement('video'));
    let paused = false;
    Object.defineProperty(video, 'paused', { configurable: true, get: () => paused });
    Object.defineProperty(video, 'readyState', { configurable: true, value: 1 });
    supervisor.watch({ root });
    supervisor.engine(video);
    video.dispatchEvent(new Event('playing'));
    // The engine pauses in its handler of the press; the element's event comes 3 s later.
    root.dispatchEvent(new Event('pointerdown'));
    paused = true;
    vi.advanceTimersByTime(3000);
    video.dispatchEvent(new Event('pause'));
    expect(supervisor.state()).toBe('paused');
    supervisor.stop();
  });


  it('never plays an element the user has just paused, when its data comes back before the page has told of the pause', () => {
    const supervisor = new PlaybackSupervisor('Test player');
    const root = document.createElement('div');
    const video = root.appendChild(document.createElement('video'));
    let paused = false;
    const play = vi.spyOn(video, 'play').mockImplementation(() => Promise.resolve());
    Object.defineProperty(video, 'paused', { configurable: true, get: () => paused });
    Object.defineProperty(video, 'readyState', { configurable: true, value: 4 });
    supervisor.watch({ root });
    supervisor.engine(video);
    video.dispatchEvent(new Event('playing'));
    // The position stands (a stall) and the user presses pause in the player.
    vi.advanceTimersByTime(2000);
    expect(supervisor.state()).toBe('waiting');
    root.dispatchEvent(new Event('pointerdown'));
    paused = true;
    // Data there again, told before the press's own next turn and before the element's pause event.
    video.dispatchEvent(new Event('canplay'));
    expect(play).not.toHaveBeenCalled();
    expect(supervisor.state()).toBe('paused');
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
