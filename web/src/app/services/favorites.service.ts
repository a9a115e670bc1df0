// Favourites of the local Xtream Codes library, and the statements of its favourites and history features.

import { Injectable, inject } from '@angular/core';
import { Observable, from } from 'rxjs';

import { DatabaseService } from './database.service';
import type { ContentType, XtreamContentRow } from './xtream-library-rows';

/** A favourite with its content row's columns. */
export interface FavoriteRow extends XtreamContentRow {
  content_id: number;
  playlist_id: string;
  added_at: string;
}

/**
 * Statements the library's favourites and history features run themselves. Lookups by
 * provider id also match the content type: a film and a channel may share an id.
 */
export const LIBRARY_FEATURE_SQL = {
  /** provider id, content type, playlist id → rows with `id`; the first is used. */
  contentByProviderId:
    'SELECT content.id FROM content INNER JOIN categories ON content.category_id = categories.id WHERE content.xtream_id = ? AND content.type = ? AND categories.playlist_id = ?',
  /** playlist id → the account's last 50 viewed titles. */
  recentlyViewed:
    'SELECT recently_viewed.id, content.title, content.type, content.poster_url, content.id AS content_id, recently_viewed.playlist_id, recently_viewed.viewed_at, content.xtream_id, content.category_id FROM recently_viewed INNER JOIN content ON recently_viewed.content_id = content.id WHERE recently_viewed.playlist_id = ? ORDER BY recently_viewed.viewed_at DESC LIMIT 50',
  /** content row id, playlist id → rows with `id`. */
  existingRecentEntry:
    'SELECT recently_viewed.id FROM recently_viewed INNER JOIN content ON recently_viewed.content_id = content.id INNER JOIN categories ON content.category_id = categories.id WHERE content.id = ? AND categories.playlist_id = ?',
  /** recently viewed row id. */
  touchRecentEntry: 'UPDATE recently_viewed SET viewed_at = CURRENT_TIMESTAMP WHERE id = ?',
  /** content row id, playlist id. */
  addRecentEntry: 'INSERT INTO recently_viewed (content_id, playlist_id) VALUES (?, ?)',
  /** playlist id. */
  clearRecent: 'DELETE FROM recently_viewed WHERE playlist_id = ?',
  /** recently viewed row id, playlist id. */
  removeRecentEntry: 'DELETE FROM recently_viewed WHERE id = ? AND playlist_id = ?',
} as const;

@Injectable({ providedIn: 'root' })
export class FavoritesService {
  private readonly db = inject(DatabaseService);

  async addToFavorites(item: { content_id: number; playlist_id: string }): Promise<void> {
    await this.db.execute('INSERT INTO favorites (content_id, playlist_id) VALUES (?, ?)', [item.content_id, item.playlist_id]);
  }

  async removeFromFavorites(contentId: number, playlistId: string): Promise<void> {
    await this.db.execute('DELETE FROM favorites WHERE content_id = ? AND playlist_id = ?', [contentId, playlistId]);
  }

  /** Whether the title of this provider id and content type is a favourite of the account. */
  async isFavorite(xtreamId: number, playlistId: string, type: ContentType): Promise<boolean> {
    const rows = await this.db.select<{ count: number }>(
      'SELECT COUNT(*) AS count FROM favorites INNER JOIN content ON favorites.content_id = content.id WHERE content.xtream_id = ? AND content.type = ? AND favorites.playlist_id = ?',
      [xtreamId, type, playlistId],
    );
    return (rows[0]?.count ?? 0) > 0;
  }

  /** The account's favourites, newest first, as a stream of one value. */
  getFavorites(playlistId: string): Observable<FavoriteRow[]> {
    return from(
      this.db.select<FavoriteRow>(
        'SELECT content.*, favorites.content_id, favorites.playlist_id, favorites.added_at FROM favorites INNER JOIN content ON favorites.content_id = content.id WHERE favorites.playlist_id = ? ORDER BY favorites.added_at DESC',
        [playlistId],
      ),
    );
  }
}
