// Saves freshly fetched Xtream Codes lists into the account's local library.
import { Injectable, inject } from '@angular/core';

import { DatabaseService } from '../services/database.service';

export interface XtreamLists {
  live: unknown;
  movies: unknown;
  series: unknown;
}

/** Receives the number of content rows stored so far in this refresh, over the three lists together. */
export type XtreamSaveProgress = (saved: number) => void;

/** The local library's rebuild of one account. */
@Injectable({ providedIn: 'root' })
export class XtreamRefreshService {
  private readonly db = inject(DatabaseService);

  /**
   * Replaces the account's categories and content in one transaction; rejects (rolled back) on
   * failure. A kind whose answer is not a list is kept as stored.
   */
  refreshXtreamData(playlistId: string, categories: XtreamLists, content: XtreamLists, onProgress: XtreamSaveProgress): Promise<void> {
    return this.db.refreshXtreamData(playlistId, categories, content, onProgress);
  }
}
