// Rules of the channel guide: catch-up window, the programme on air, the day's rows, what a click does.
import type { EpgProgram } from '../../../../shared/host-commands';
import type { Channel } from '../../../../shared/playlist.interface';
import { localDay, shiftLocalDays } from '../../epg/guide-time';

/** The archive fields a channel may carry; any of them may be missing. */
export type ArchiveFields = { tvg?: Partial<Channel['tvg']>; timeshift?: string; catchup?: Partial<Channel['catchup']> };

/**
 * Archive days: the first non-empty of "tvg-rec", "timeshift", "catchup-days" wins (so "0" hides
 * the later ones); a fraction goes to the nearest day, halves away from zero; no number gives 0.
 */
export function catchupDays(channel: ArchiveFields | null | undefined): number {
  const text = [channel?.tvg?.rec, channel?.timeshift, channel?.catchup?.days].find(
    (value) => typeof value === 'string' && value !== '',
  );
  const days = Number(text ?? '');
  if (!Number.isFinite(days)) return 0;
  return Math.sign(days) * Math.round(Math.abs(days));
}

/** Start of the catch-up window: `now` moved back the channel's archive days, as ISO UTC text. */
export function catchupWindowStart(channel: ArchiveFields | null | undefined, now: Date): string {
  const start = shiftLocalDays(now, -catchupDays(channel));
  // A window too wide for a date reaches back to the earliest text that still compares right.
  return Number.isNaN(start.getTime()) ? '0000-01-01T00:00:00.000Z' : start.toISOString();
}

/** Whether the programme is on air at `now` (both ends count). */
export function isAiring(program: EpgProgram, now: string): boolean {
  return program.start <= now && program.stop >= now;
}

/** Whether a row can be chosen: it began inside the catch-up window and before `now`. */
export function isChoosable(program: EpgProgram, now: string, windowStart: string): boolean {
  return program.start >= windowStart && program.start < now;
}

/** The first programme of the list on air at `now`. */
export function programOnAir(programs: readonly EpgProgram[], now: string): EpgProgram | undefined {
  return programs.find((program) => isAiring(program, now));
}

/** The programmes starting on the local day "YYYY-MM-DD", earliest first; equal starts keep their order. */
export function programsOfDay(programs: readonly EpgProgram[], day: string): EpgProgram[] {
  return programs
    .filter((program) => localDay(new Date(program.start)) === day)
    .sort((a, b) => (a.start < b.start ? -1 : a.start > b.start ? 1 : 0));
}

export type GuideChoice = 'live' | 'catchup' | 'none';

/** What a click on a choosable row does: back to live, play the past programme, or nothing. */
export function choiceFor(program: EpgProgram, now: string, windowStart: string): GuideChoice {
  if (!isChoosable(program, now, windowStart)) return 'none';
  if (isAiring(program, now)) return 'live';
  return program.start > windowStart ? 'catchup' : 'none';
}
