// Long lists draw their first rows at once and the rest as the user scrolls towards them.
import { computed, effect, type ElementRef, linkedSignal, type Signal } from '@angular/core';

export interface DrawnInSteps<T> {
  /** The rows to draw now: the list's beginning. */
  readonly rows: Signal<readonly T[]>;
  /** Rows are left to draw: the marker is to stand after the drawn ones. */
  readonly more: Signal<boolean>;
}

/**
 * Draws `first` rows of `list` (`step` when not given), and `step` more each time `marker` (placed
 * after the drawn rows while `more()` holds) comes within `margin` of the screen. Back to the first
 * rows whenever `restart` changes. Call it in an injection context.
 */
export function drawnInSteps<T>(
  list: Signal<readonly T[]>,
  marker: Signal<ElementRef<HTMLElement> | undefined>,
  options: { step: number; first?: () => number; restart: Signal<unknown>; margin?: string },
): DrawnInSteps<T> {
  const count = linkedSignal({ source: options.restart, computation: () => options.first?.() ?? options.step });
  // Without an observer to say when the end comes near, every row is drawn.
  const observing = typeof IntersectionObserver !== 'undefined';
  const rows = computed(() => (observing ? list().slice(0, count()) : list()));
  const more = computed(() => rows().length < list().length);
  effect((onCleanup) => {
    const element = marker()?.nativeElement;
    if (!element || !observing) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (!entries.some((entry) => entry.isIntersecting)) return;
        count.update((n) => n + options.step);
        // Observed anew, the marker is reported again once the new rows are laid out, so a
        // screen that still shows it goes on growing the list.
        observer.unobserve(element);
        observer.observe(element);
      },
      { rootMargin: options.margin ?? '800px 0px' },
    );
    observer.observe(element);
    onCleanup(() => observer.disconnect());
  });
  return { rows, more };
}
