// Runs a block's tests in a chosen local time zone.
import { afterAll, beforeAll } from 'vitest';

declare const process: { env: Record<string, string | undefined> };

/** Runs the block's tests with the process's local zone set to `zone`. */
export function inZone(zone: string): void {
  let saved: string | undefined;
  beforeAll(() => {
    saved = process.env['TZ'];
    process.env['TZ'] = zone;
  });
  afterAll(() => {
    if (saved === undefined) delete process.env['TZ'];
    else process.env['TZ'] = saved;
  });
}
