// The page's poster loads, which a playing title holds back: a browser opens 6 connections a host
// (HTTP/1.1), and a category's posters, often on the stream's own host, would take them all.
import { Injectable, computed, signal } from '@angular/core';

/** The attribute that holds a poster's address until its load may start. */
export const POSTER_ADDRESS = 'data-poster';

@Injectable({ providedIn: 'root' })
export class PosterLoadService {
  private readonly holders = signal(0);

  /** Whether posters may load: no player holds them back. */
  readonly open = computed(() => this.holders() === 0);

  /** Holds poster loads back until the answer is called (once): a player calls it for as long as it is open. */
  hold(): () => void {
    this.holders.update((count) => count + 1);
    let released = false;
    return () => {
      if (released) return;
      released = true;
      this.holders.update((count) => count - 1);
    };
  }
}

/**
 * The poster loads one view starts. An image takes its address from `data-poster` while posters
 * may load; a load still in flight when they may not, or when the view goes, ends by taking the
 * image's address away (which aborts its request: an address set to "" would report an error
 * instead), and starts afresh once they may again. A finished poster, or a failed one, stays.
 */
export class PosterLoads {
  /** The images whose load was started here and had not finished when last looked at, in the page or not. */
  private readonly loading = new Set<HTMLImageElement>();

  /** Brings the view's posters in the page (`images`) in line with `open`. */
  update(images: Iterable<HTMLImageElement>, open: boolean): void {
    if (!open) return this.stop();
    for (const image of this.loading) if (image.complete) this.loading.delete(image);
    for (const image of images) {
      const address = image.getAttribute(POSTER_ADDRESS);
      if (!address || image.hasAttribute('src')) continue;
      image.src = address;
      if (!image.complete) this.loading.add(image);
    }
  }

  /** Ends every load still in flight. */
  stop(): void {
    for (const image of this.loading) if (!image.complete) image.removeAttribute('src');
    this.loading.clear();
  }
}
