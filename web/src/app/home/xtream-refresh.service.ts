// Saves freshly fetched Xtream Codes lists into the account's local library.
import { Injectable } from '@angular/core';

export interface XtreamLists {
  live: unknown;
  movies: unknown;
  series: unknown;
}

/** Receives the number of content rows stored so far in this refresh. */
export type XtreamSaveProgress = (saved: number) => void;

/**
 * The local library's rebuild of one account. The library screens provide the real one;
 * until they do, every refresh fails here and the caller reports it.
 */
@Injectable({ providedIn: 'root', useFactory: () => new MissingXtreamRefresh() })
export abstract class XtreamRefreshService {
  /** Replaces the account's categories and content in one transaction; rejects (rolled back) on failure. */
  abstract refreshXtreamData(
    playlistId: string,
    categories: XtreamLists,
    content: XtreamLists,
    onProgress: XtreamSaveProgress,
  ): Promise<void>;
}

class MissingXtreamRefresh extends XtreamRefreshService {
  refreshXtreamData(): Promise<void> {
    return Promise.reject(new Error('The Xtream Codes library is not available'));
  }
}
