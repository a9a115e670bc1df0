import { TestBed } from '@angular/core/testing';

import { GuideClock } from './guide-clock';

describe('GuideClock', () => {
  beforeEach(() => vi.useFakeTimers({ now: new Date('2026-12-15T12:00:20Z'), toFake: ['Date', 'setTimeout', 'clearTimeout'] }));
  afterEach(() => vi.useRealTimers());

  const start = Date.parse('2026-12-15T12:00:20Z');

  it('moves at every whole minute, and just after each moment it was told of, on one timer', async () => {
    const clock = TestBed.inject(GuideClock);
    const seen: number[] = [];
    const record = () => seen.push(clock.now() - start);
    clock.wakeAfter(start + 10_000);
    clock.wakeAfter(start + 10_000);
    clock.wakeAfter(start + 100_000);
    // Already passed: ignored.
    clock.wakeAfter(start - 5_000);
    expect(vi.getTimerCount()).toBe(1);
    for (let i = 0; i < 4; i++) {
      await vi.advanceTimersToNextTimerAsync();
      record();
    }
    expect(seen).toEqual([10_001, 40_000, 100_000, 100_001]);
    await vi.advanceTimersToNextTimerAsync();
    expect(clock.now() - start).toBe(160_000);
    expect(vi.getTimerCount()).toBe(1);
  });

  it('leaves no timer behind when the application ends', () => {
    TestBed.inject(GuideClock);
    TestBed.resetTestingModule();
    expect(vi.getTimerCount()).toBe(0);
  });
});
