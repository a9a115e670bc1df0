// The one clock the guide views read: it moves at every whole minute and just after each programme end it was told of.
import { DestroyRef, Injectable, inject, signal } from '@angular/core';

export const MINUTE_MS = 60_000;

@Injectable({ providedIn: 'root' })
export class GuideClock {
  private readonly current = signal(Date.now());
  /** Moments (ms) a view needs the clock to pass, kept until they have passed. */
  private readonly wakes = new Set<number>();
  private timer: ReturnType<typeof setTimeout> | undefined;
  private due = Infinity;

  /** The time (ms) the guide views draw with; a quiet screen redraws when it moves. */
  readonly now = this.current.asReadonly();

  constructor() {
    inject(DestroyRef).onDestroy(() => clearTimeout(this.timer));
    this.schedule();
  }

  /**
   * Moves the clock just past `at` (ms), a programme's end or start, so what is on air changes
   * then and not at the next minute. Moments already passed are ignored.
   */
  wakeAfter(at: number): void {
    if (!Number.isFinite(at) || at < this.current() || this.wakes.has(at)) return;
    this.wakes.add(at);
    if (at + 1 < this.due) this.schedule();
  }

  private tick(): void {
    const now = Date.now();
    for (const at of this.wakes) if (at < now) this.wakes.delete(at);
    this.current.set(now);
    this.schedule();
  }

  private schedule(): void {
    clearTimeout(this.timer);
    const now = Date.now();
    let due = (Math.floor(now / MINUTE_MS) + 1) * MINUTE_MS;
    // Ends count as on air, so the clock moves a millisecond after one.
    for (const at of this.wakes) due = Math.min(due, at + 1);
    this.due = due;
    this.timer = setTimeout(() => this.tick(), Math.max(0, due - now));
  }
}
