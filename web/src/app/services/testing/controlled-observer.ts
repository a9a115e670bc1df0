// Stands in for the browser's IntersectionObserver (`vi.stubGlobal('IntersectionObserver', ControlledObserver)`):
// the test says when the watched element comes near.
export class ControlledObserver {
  static last: ControlledObserver | null = null;
  readonly targets = new Set<Element>();

  constructor(private readonly callback: IntersectionObserverCallback) {
    ControlledObserver.last = this;
  }

  observe(target: Element): void {
    this.targets.add(target);
  }

  unobserve(target: Element): void {
    this.targets.delete(target);
  }

  disconnect(): void {
    this.targets.clear();
  }

  /** Reports every watched element as on screen. */
  reach(): void {
    const entries = [...this.targets].map((target) => ({ target, isIntersecting: true }) as unknown as IntersectionObserverEntry);
    this.callback(entries, this as unknown as IntersectionObserver);
  }
}
