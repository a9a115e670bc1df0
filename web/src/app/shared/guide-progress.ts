// Shares of a programme, for the guide's progress bars.

/**
 * (now − start) × 100 / (stop − start), held between 0 and 100; 0 when a time is not a number
 * or the programme has no positive length, so a bar never reads NaN.
 */
export function elapsedShare(start: number, stop: number, now: number): number {
  const length = stop - start;
  if (!Number.isFinite(length) || !Number.isFinite(now) || length <= 0) return 0;
  return Math.min(100, Math.max(0, ((now - start) * 100) / length));
}

/** (stop − now) × 100 / (stop − start): the share still to come, held between 0 and 100; 0 as above. */
export function remainingShare(start: number, stop: number, now: number): number {
  const length = stop - start;
  if (!Number.isFinite(length) || !Number.isFinite(now) || length <= 0) return 0;
  return 100 - elapsedShare(start, stop, now);
}
