// Rules of the multi-channel guide grid: rows per page, the range request, programme positions.
import type { EpgChannel, HostCommandArgs, Program } from '../../../../shared/host-commands';
import { localDay, rangeTime, shiftLocalDays, toIsoUtc } from '../../epg/guide-time';

export const BAR_HEIGHT = 50;
export const MIN_HOUR_WIDTH = 50;
export const MAX_HOUR_WIDTH = 800;
export const HOUR_WIDTH_STEP = 50;
export const MAX_VISIBLE_CHANNELS = 20;
const MIN_VISIBLE_CHANNELS = 10;

/** A programme of the answer placed on the day's time line. */
export interface PositionedProgram extends Program {
  startDate: Date;
  stopDate: Date;
  /** Pixels from the left edge of the day. */
  startPosition: number;
  width: number;
}

export interface GridRow extends Omit<EpgChannel, 'programs'> {
  programs: PositionedProgram[];
}

/** Rows per page for a grid area `height` px high (the header row takes one bar). */
export function visibleChannelsFor(height: number): number {
  return Math.max(MIN_VISIBLE_CHANNELS, Math.min(Math.floor((height - BAR_HEIGHT) / BAR_HEIGHT), MAX_VISIBLE_CHANNELS));
}

/** Channel names to ask for: trimmed, empty ones left out, repeats kept. */
export function channelNames(channels: readonly { name?: unknown }[]): string[] {
  return channels
    .map((channel) => (typeof channel.name === 'string' ? channel.name.trim() : ''))
    .filter((name) => name !== '');
}

/** The range query for one page: one local calendar day back to two ahead of `now`. */
export function rangeRequest(
  now: Date,
  names: string[],
  skip: number,
  limit: number,
): HostCommandArgs<'get_epg_by_range'> {
  return {
    startTime: rangeTime(shiftLocalDays(now, -1)),
    endTime: rangeTime(shiftLocalDays(now, 2)),
    skip,
    limit,
    playlistChannelNames: names,
  };
}

/** Pixels from the left edge of the day for `date`'s local hour and minute (seconds ignored). */
export function dayPosition(date: Date, hourWidth: number): number {
  return (date.getHours() + date.getMinutes() / 60) * hourWidth;
}

/**
 * Each row with its programmes that start on the local day `today` ("yyyyMMdd"), in the answer's
 * order, placed by start and sized by whole minutes. `cache` keeps parsed times between calls.
 */
export function layOutRows(
  rows: readonly EpgChannel[],
  today: string,
  hourWidth: number,
  cache: Map<string, Date>,
): GridRow[] {
  const parse = (text: string) => {
    let date = cache.get(text);
    if (!date) {
      date = new Date(toIsoUtc(text) ?? Number.NaN);
      cache.set(text, date);
    }
    return date;
  };
  return rows.map((row) => ({
    ...row,
    programs: row.programs.flatMap((program) => {
      const startDate = parse(program.start);
      const stopDate = parse(program.stop);
      if (Number.isNaN(startDate.getTime()) || localDay(startDate, '') !== today) return [];
      const minutes = Math.max(0, Math.floor((stopDate.getTime() - startDate.getTime()) / 60_000)) || 0;
      return [{ ...program, startDate, stopDate, startPosition: dayPosition(startDate, hourWidth), width: (minutes * hourWidth) / 60 }];
    }),
  }));
}

/** Opening scroll of the time area: the start for early hours, else an hour and a bit before now. */
export function openingScroll(now: Date, hourWidth: number): number {
  const position = dayPosition(now, hourWidth);
  return position < 1000 ? 0 : position - 150;
}
