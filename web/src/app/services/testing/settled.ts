// Waits for the end of the work an action started, instead of a fixed number of turns.
import type { ComponentFixture } from '@angular/core/testing';
import { vi } from 'vitest';

import type { SqliteFixture } from './sqlite-fixture';

const nextTask = () => new Promise((resolve) => setTimeout(resolve));

/**
 * Resolves once the view is stable and SQLite holds no unanswered call. The check runs after a
 * task, so every continuation of the last answer has run (and sent its own statement, if any).
 * Fails after `timeout` ms with what is still waiting.
 */
export async function settled(view: ComponentFixture<unknown> | null, sql: SqliteFixture, { timeout = 10_000, draw = false } = {}): Promise<void> {
  const deadline = Date.now() + timeout;
  for (;;) {
    if (draw) view?.detectChanges();
    await view?.whenStable();
    await nextTask();
    if (sql.pending() === 0 && (view?.isStable() ?? true)) return;
    if (Date.now() > deadline) throw new Error(`not settled after ${timeout} ms: ${sql.pending()} SQL calls unanswered`);
  }
}

/**
 * Records the promise of every call of `owner[method]`; `all()` resolves once every call made so
 * far has ended, those they led to included.
 */
export function trackCalls<T extends object>(owner: T, method: keyof T & string) {
  const calls: Promise<unknown>[] = [];
  const original = owner[method] as (...args: unknown[]) => unknown;
  const spy = vi.spyOn(owner, method as never).mockImplementation(function (this: unknown, ...args: unknown[]) {
    const result = original.apply(this, args);
    calls.push(Promise.resolve(result));
    return result;
  } as never);
  return {
    spy,
    calls,
    async all(): Promise<void> {
      for (let seen = -1; seen !== calls.length; ) {
        seen = calls.length;
        await Promise.allSettled(calls);
      }
    },
  };
}
