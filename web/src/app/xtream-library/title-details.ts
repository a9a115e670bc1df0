// Pure rules of the film and series pages: time text, titles, episode keys, orders and the episode to continue.

import type { XtreamEpisode } from '../../../shared/xtream-codes';
import type { ProgressRow } from '../services/database.service';

/** A position as minutes and seconds ("0:00" for nothing, zero, negative or not a number). */
export function formatTime(seconds: number | null | undefined): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds <= 0) return '0:00';
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

/** The film id as an integer: only a text of decimal digits (or a whole number) counts. */
export function decimalId(value: string | number | null | undefined): number | null {
  if (typeof value === 'number') return Number.isSafeInteger(value) ? value : null;
  return typeof value === 'string' && /^[0-9]{1,15}$/.test(value) ? Number(value) : null;
}

/** Whether an episode carries a number to keep its mark and position under; a real 0 does. */
export function hasEpisodeNumber(episode: Pick<XtreamEpisode, 'episode_num'>): boolean {
  const num = episode.episode_num;
  return num !== undefined && num !== null && String(num).trim() !== '';
}

/** The title an episode is downloaded and matched under. */
export function episodeDownloadTitle(episode: Pick<XtreamEpisode, 'title' | 'episode_num'>): string {
  return episode.title ? episode.title : `Episódio ${episode.episode_num}`;
}

/** The key of a mark or a position: playlist, series, season key and episode number, joined by hyphens. */
export function episodeKey(playlistId: string, seriesId: number, season: string, episodeNum: unknown): string {
  return `${playlistId}-${seriesId}-${season}-${episodeNum}`;
}

/** Numbers by value first, then the other texts; equal values keep their order. */
export function compareNumericText(a: unknown, b: unknown): number {
  const x = numericValue(a);
  const y = numericValue(b);
  if (x !== null && y !== null) return x - y;
  if (x !== null) return -1;
  if (y !== null) return 1;
  return 0;
}

function numericValue(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string' || value.trim() === '') return null;
  const number = Number(value);
  return Number.isFinite(number) ? number : null;
}

export type SeasonMap = Record<string, XtreamEpisode[]>;

/** The season keys of a series in numeric order. */
export function seasonKeysInOrder(seasons: SeasonMap | null | undefined): string[] {
  return Object.keys(seasons ?? {}).sort(compareNumericText);
}

/** A season's episodes in numeric order of their numbers; a copy, the given list stays as it is. */
export function episodesInOrder(episodes: readonly XtreamEpisode[] | null | undefined): XtreamEpisode[] {
  return [...(episodes ?? [])].sort((a, b) => compareNumericText(a.episode_num, b.episode_num));
}

/**
 * Every episode of the series, seasons and episodes in numeric order, each a copy whose
 * `season` is the key it stands under, so the players keep positions under that key.
 */
export function allEpisodesInOrder(seasons: SeasonMap | null | undefined): XtreamEpisode[] {
  return seasonKeysInOrder(seasons).flatMap((key) => episodesInOrder(seasons![key]).map((episode) => ({ ...episode, season: key })));
}

/**
 * The episode to continue: the row with the greatest position (the first of equals, rows in
 * season-text and number order), found as the first episode of the season with that exact key
 * whose number reads the same; null when none.
 */
export function continueEpisode(rows: readonly ProgressRow[], seasons: SeasonMap | null | undefined): XtreamEpisode | null {
  if (!rows.length || !seasons) return null;
  let best = rows[0];
  for (const row of rows) if (row.current_time > best.current_time) best = row;
  const list = Object.prototype.hasOwnProperty.call(seasons, String(best.season)) ? seasons[String(best.season)] : undefined;
  return list?.find((episode) => hasEpisodeNumber(episode) && String(episode.episode_num) === String(best.episode_num)) ?? null;
}

/** The key under which `episode` (by identity, else by id) stands in the map; null when it stands nowhere. */
export function seasonKeyOf(seasons: SeasonMap | null | undefined, episode: XtreamEpisode): string | null {
  const entries = Object.entries(seasons ?? {});
  return (
    entries.find(([, list]) => list?.includes(episode))?.[0] ?? entries.find(([, list]) => list?.some((e) => e.id === episode.id))?.[0] ?? null
  );
}

/** Genre chips: one per piece between commas, each trimmed; an empty piece gives an empty chip. */
export function genreChips(genre: unknown): string[] {
  return typeof genre === 'string' && genre !== '' ? genre.split(',').map((piece) => piece.trim()) : [];
}
