// Resumes and saves the playback position of library titles: one set of rules for every engine,
// with the few differences between the players given as data.

import type { DatabaseService, ProgressRow } from '../services/database.service';

/** The title identifiers a player receives; only the title-player dialog passes them. */
export interface TitleIdentifiers {
  playlistId?: string | null;
  seriesId?: number | null;
  season?: string | null;
  episodeNum?: string | null;
  movieId?: number | null;
}

export const TITLE_IDENTIFIERS = ['playlistId', 'seriesId', 'season', 'episodeNum', 'movieId'] as const;

/** The identifier inputs a wrapper has, read each time the saver asks. */
export function identifierInputs(wrapper: { [K in keyof TitleIdentifiers]?: () => TitleIdentifiers[K] | undefined }): () => TitleIdentifiers {
  return () => {
    const ids: TitleIdentifiers = {};
    for (const name of TITLE_IDENTIFIERS) {
      const read = wrapper[name];
      if (read) (ids as Record<string, unknown>)[name] = read();
    }
    return ids;
  };
}

export type ProgressKey =
  | { kind: 'episode'; playlistId: string; seriesId: number; season: string; episodeNum: string }
  | { kind: 'movie'; playlistId: string; movieId: number };

/** What the rules need of an engine; positions and durations in seconds. */
export interface PositionEngine {
  currentTime(): number;
  duration(): number;
  paused(): boolean;
  ended(): boolean;
  seek(seconds: number): void;
  /** Runs `callback` once the current stream's metadata is known (at once when it already is); returns a release. */
  whenSeekable(callback: () => void): () => void;
  /** Adds a handler; returns its release. */
  onPause(callback: () => void): () => void;
  onEnded(callback: () => void): () => void;
}

type Step = 'load' | 'save' | 'pause' | 'end';

/** Where the players differ. */
export interface PositionRules {
  /** Which keys the player keeps: VideoJs keeps episodes only. */
  keys: 'episode' | 'episode-or-movie';
  /** Arms when a playlist id is there (ArtPlayer) or only when a whole key is. */
  armWhen: 'playlist' | 'key';
  saveOnPause: boolean;
  /** The console text of a failed step, or null to stay silent. */
  message: ((step: Step, kind: ProgressKey['kind']) => string) | null;
}

export const SAVE_INTERVAL_MS = 5000;
/** A tick saves only when the position moved by at least this much since the last save. */
const MIN_MOVE_S = 1;

const HTML5_MESSAGES: Record<Step, Record<ProgressKey['kind'], string>> = {
  load: { episode: 'Error loading saved episode progress:', movie: 'Error loading saved movie progress:' },
  save: { episode: 'Error saving episode progress:', movie: 'Error saving movie progress:' },
  pause: { episode: 'Error saving episode progress on pause:', movie: 'Error saving movie progress on pause:' },
  end: { episode: 'Error clearing episode progress and marking episode as watched:', movie: 'Error clearing movie progress:' },
};

const VIDEOJS_MESSAGES: Record<Step, string> = {
  load: 'Error loading saved progress:',
  save: 'Error saving progress:',
  pause: 'Error saving progress on pause:',
  end: 'Error clearing progress on end:',
};

export const ART_PLAYER_RULES: PositionRules = {
  keys: 'episode-or-movie',
  armWhen: 'playlist',
  saveOnPause: false,
  message: null,
};

export const HTML5_RULES: PositionRules = {
  keys: 'episode-or-movie',
  armWhen: 'key',
  saveOnPause: true,
  message: (step, kind) => HTML5_MESSAGES[step][kind],
};

export const VIDEOJS_RULES: PositionRules = {
  keys: 'episode',
  armWhen: 'key',
  saveOnPause: true,
  message: (step) => VIDEOJS_MESSAGES[step],
};

/** Whether an identifier holds a value: not absent, not empty text, not the number 0. The text "0" is present. */
export function isPresent(value: unknown): boolean {
  if (value === undefined || value === null || value === '') return false;
  if (typeof value === 'number') return value !== 0 && !Number.isNaN(value);
  return true;
}

/** The episode key when all four episode identifiers are present, else the film key, else none. */
export function progressKey(ids: TitleIdentifiers, keys: PositionRules['keys'] = 'episode-or-movie'): ProgressKey | null {
  const { playlistId, seriesId, season, episodeNum, movieId } = ids;
  if (!isPresent(playlistId)) return null;
  if (isPresent(seriesId) && isPresent(season) && isPresent(episodeNum)) {
    return { kind: 'episode', playlistId: playlistId!, seriesId: seriesId!, season: season!, episodeNum: episodeNum! };
  }
  if (keys === 'episode-or-movie' && isPresent(movieId)) return { kind: 'movie', playlistId: playlistId!, movieId: movieId! };
  return null;
}

export type ProgressStore = Pick<
  DatabaseService,
  | 'getEpisodeProgress'
  | 'getMovieProgress'
  | 'saveEpisodeProgress'
  | 'saveMovieProgress'
  | 'deleteEpisodeProgress'
  | 'deleteMovieProgress'
  | 'markEpisodeAsWatched'
>;

/**
 * One player's position handling: resume from the stored row, save every 5 s while playing (and on
 * pause where the rules say so), and at the end delete the row, mark an episode watched and report.
 * Identifiers are read when used, so a tick after a change saves under the new key.
 */
export class PlaybackPositionSaver {
  private lastSaved = 0;
  private timer: ReturnType<typeof setInterval> | null = null;
  private releases: (() => void)[] = [];
  // Bumped on every arming and release, so a read that settles late acts on nothing.
  private generation = 0;
  // Saving waits until the resume has been tried, so an early tick or the pause of a starting
  // stream cannot overwrite the stored position with the start of the title.
  private resumeTried = false;

  constructor(
    private readonly store: ProgressStore,
    private readonly rules: PositionRules,
    private readonly identifiers: () => TitleIdentifiers,
    private readonly ended: () => void,
  ) {}

  /** Resumes and arms on `engine`, releasing any earlier arming. */
  start(engine: PositionEngine): void {
    this.release();
    const generation = this.generation;
    const ids = this.identifiers();
    const key = this.key(ids);
    this.resumeTried = !key;
    if (key) void this.resume(engine, key, generation);
    if (!(this.rules.armWhen === 'playlist' ? isPresent(ids.playlistId) : key)) return;
    this.timer = setInterval(() => void this.tick(engine), SAVE_INTERVAL_MS);
    this.releases.push(engine.onEnded(() => void this.end()));
    if (this.rules.saveOnPause) this.releases.push(engine.onPause(() => void this.save(engine, 'pause')));
  }

  /** For new identifiers: forgets the last saved position, then resumes and arms again. */
  restart(engine: PositionEngine): void {
    this.lastSaved = 0;
    this.start(engine);
  }

  /** Stops the timer and drops the handlers. */
  release(): void {
    this.generation++;
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
    for (const release of this.releases.splice(0)) release();
  }

  private key(ids: TitleIdentifiers = this.identifiers()): ProgressKey | null {
    return progressKey(ids, this.rules.keys);
  }

  private async resume(engine: PositionEngine, key: ProgressKey, generation: number): Promise<void> {
    let position: number | undefined;
    try {
      const row: ProgressRow | null =
        key.kind === 'episode'
          ? await this.store.getEpisodeProgress(key.playlistId, key.seriesId, key.season, key.episodeNum)
          : await this.store.getMovieProgress(key.playlistId, key.movieId);
      position = row?.current_time;
    } catch (error) {
      this.report('load', key, error);
    }
    if (generation !== this.generation) return;
    if (typeof position !== 'number' || !(position > 0) || !Number.isFinite(position)) {
      this.resumeTried = true;
      return;
    }
    this.releases.push(
      engine.whenSeekable(() => {
        engine.seek(position);
        this.resumeTried = true;
      }),
    );
  }

  private tick(engine: PositionEngine): Promise<void> {
    if (engine.paused() || engine.ended()) return Promise.resolve();
    if (Math.abs(engine.currentTime() - this.lastSaved) < MIN_MOVE_S) return Promise.resolve();
    return this.save(engine, 'save');
  }

  private async save(engine: PositionEngine, step: 'save' | 'pause'): Promise<void> {
    const key = this.key();
    if (!key || !this.resumeTried) return;
    const position = engine.currentTime();
    const duration = engine.duration();
    // Live streams report an endless duration and a fresh element none at all: nothing to keep.
    if (!Number.isFinite(position) || !Number.isFinite(duration)) return;
    try {
      if (key.kind === 'episode') {
        await this.store.saveEpisodeProgress(key.playlistId, key.seriesId, key.season, key.episodeNum, position, duration);
      } else {
        await this.store.saveMovieProgress(key.playlistId, key.movieId, position, duration);
      }
      this.lastSaved = position;
    } catch (error) {
      this.report(step, key, error);
    }
  }

  private async end(): Promise<void> {
    const key = this.key();
    if (!key) return;
    // The store runs statements in the order issued, so this deletion follows any save still pending.
    try {
      if (key.kind === 'episode') {
        await this.store.deleteEpisodeProgress(key.playlistId, key.seriesId, key.season, key.episodeNum);
        await this.store.markEpisodeAsWatched(key.playlistId, key.seriesId, key.season, key.episodeNum);
      } else {
        await this.store.deleteMovieProgress(key.playlistId, key.movieId);
      }
    } catch (error) {
      this.report('end', key, error);
      return;
    }
    this.ended();
  }

  private report(step: Step, key: ProgressKey, error: unknown): void {
    const text = this.rules.message?.(step, key.kind);
    if (text) console.error(text, error);
  }
}

const HAVE_METADATA = 1;

/**
 * The rules' view of a media element. `sourcePending` says a new source was set whose metadata has
 * not arrived yet, so the element's state still describes the old one.
 */
export function mediaElementEngine(video: HTMLMediaElement, sourcePending: () => boolean = () => false): PositionEngine {
  const listen = (name: string, callback: () => void, once = false) => {
    video.addEventListener(name, callback, { once });
    return () => video.removeEventListener(name, callback);
  };
  return {
    currentTime: () => video.currentTime,
    duration: () => video.duration,
    paused: () => video.paused,
    ended: () => video.ended,
    seek: (seconds) => {
      video.currentTime = seconds;
    },
    whenSeekable: (callback) => {
      if (!sourcePending() && video.readyState >= HAVE_METADATA) {
        callback();
        return () => undefined;
      }
      return listen('loadedmetadata', callback, true);
    },
    onPause: (callback) => listen('pause', callback),
    onEnded: (callback) => listen('ended', callback),
  };
}
