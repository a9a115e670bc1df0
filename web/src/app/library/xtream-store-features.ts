// Favourites and recently viewed titles of the library store, kept in SQL per account.

import { inject } from '@angular/core';
import { patchState, signalStoreFeature, withMethods, withState } from '@ngrx/signals';
import { rxMethod } from '@ngrx/signals/rxjs-interop';
import { from, pipe, switchMap, tap } from 'rxjs';

import type { XtreamId } from '../../../shared/xtream-codes';
import { DatabaseService } from '../services/database.service';
import { FavoritesService, LIBRARY_FEATURE_SQL } from '../services/favorites.service';
import type { ContentType, XtreamContentRow } from '../services/xtream-library-rows';

/** One account's recently viewed entry. */
export interface RecentItem {
  id: number;
  title: string;
  type: ContentType;
  poster_url: string | null;
  content_id: number;
  playlist_id: string;
  viewed_at: string;
  xtream_id: number;
  category_id: number;
}

export interface FavoritesState {
  isFavorite: boolean;
}

export interface RecentItemsState {
  recentItems: (RecentItem | XtreamContentRow)[];
}

interface PlaylistRef {
  id?: string | null;
}

const isBlank = (value: unknown) => value === undefined || value === null || value === '';

/** The SQL id of the account's first content row with this provider id and type, or null. */
async function contentRowId(db: DatabaseService, xtreamId: XtreamId, type: ContentType, playlistId: string): Promise<number | null> {
  const rows = await db.select<{ id: number }>(LIBRARY_FEATURE_SQL.contentByProviderId, [xtreamId, type, playlistId]);
  return rows[0]?.id ?? null;
}

export function withFavorites() {
  return signalStoreFeature(
    withState<FavoritesState>({ isFavorite: false }),
    withMethods((store) => {
      const db = inject(DatabaseService);
      const favorites = inject(FavoritesService);
      return {
        /** True when the title became a favourite, false when it stopped being one, undefined when nothing was done. */
        async toggleFavorite(xtreamId: XtreamId | null | undefined, playlistId: string | null | undefined, type: ContentType): Promise<boolean | undefined> {
          if (isBlank(xtreamId) || isBlank(playlistId)) return undefined;
          const contentId = await contentRowId(db, xtreamId as XtreamId, type, playlistId as string);
          if (contentId === null) {
            console.error('Content not found in database');
            return undefined;
          }
          const was = await favorites.isFavorite(Number(xtreamId), playlistId as string, type);
          if (was) await favorites.removeFromFavorites(contentId, playlistId as string);
          else await favorites.addToFavorites({ content_id: contentId, playlist_id: playlistId as string });
          patchState(store, { isFavorite: !was });
          return !was;
        },

        async checkFavoriteStatus(xtreamId: XtreamId | null | undefined, playlistId: string | null | undefined, type: ContentType): Promise<void> {
          if (isBlank(xtreamId) || isBlank(playlistId)) {
            patchState(store, { isFavorite: false });
            return;
          }
          patchState(store, { isFavorite: await favorites.isFavorite(Number(xtreamId), playlistId as string, type) });
        },
      };
    }),
  );
}

export function withRecentItems() {
  return signalStoreFeature(
    withState<RecentItemsState>({ recentItems: [] }),
    withMethods((store) => {
      const db = inject(DatabaseService);

      const readHistory = (playlistId: string | null | undefined): Promise<RecentItem[]> =>
        isBlank(playlistId) ? Promise.resolve([]) : db.select<RecentItem>(LIBRARY_FEATURE_SQL.recentlyViewed, [playlistId]);

      /**
       * A history operation: `work` answers the account to reload (undefined: nothing was done);
       * a failure is logged and leaves the list as it was. A newer call drops the older one's result.
       */
      const historyMethod = <T>(what: string, work: (arg: T) => Promise<string | null | undefined>) =>
        rxMethod<T>(
          pipe(
            switchMap((arg) =>
              from(
                (async () => {
                  try {
                    const playlistId = await work(arg);
                    return playlistId === undefined ? undefined : await readHistory(playlistId);
                  } catch (error) {
                    console.error(`Error ${what}:`, error);
                    return undefined;
                  }
                })(),
              ),
            ),
            tap((rows) => {
              if (rows) patchState(store, { recentItems: rows });
            }),
          ),
        );

      const loadRecentItems = rxMethod<PlaylistRef | null | undefined>(
        pipe(
          switchMap((playlist) =>
            from(
              readHistory(playlist?.id).catch((error) => {
                console.error('Error loading recently viewed items:', error);
                return [];
              }),
            ),
          ),
          tap((recentItems) => patchState(store, { recentItems })),
        ),
      );

      const addRecentItem = historyMethod<{ contentId: XtreamId; playlist: () => PlaylistRef | null | undefined; type: ContentType }>(
        'adding a recently viewed item',
        async ({ contentId, playlist, type }) => {
          const playlistId = playlist()?.id;
          if (isBlank(playlistId)) {
            console.error('No active playlist found');
            return undefined;
          }
          const contentRow = await contentRowId(db, contentId, type, playlistId as string);
          if (contentRow === null) return undefined;
          const existing = await db.select<{ id: number }>(LIBRARY_FEATURE_SQL.existingRecentEntry, [contentRow, playlistId]);
          if (existing.length > 0) await db.execute(LIBRARY_FEATURE_SQL.touchRecentEntry, [existing[0].id]);
          else await db.execute(LIBRARY_FEATURE_SQL.addRecentEntry, [contentRow, playlistId]);
          return playlistId;
        },
      );

      const clearRecentItems = historyMethod<PlaylistRef | null | undefined>('clearing recently viewed items', async (playlist) => {
        const playlistId = playlist?.id;
        if (isBlank(playlistId)) return undefined;
        await db.execute(LIBRARY_FEATURE_SQL.clearRecent, [playlistId]);
        return playlistId;
      });

      const removeRecentItem = historyMethod<{ itemId: number; playlistId: string }>(
        'removing a recently viewed item',
        async ({ itemId, playlistId }) => {
          await db.execute(LIBRARY_FEATURE_SQL.removeRecentEntry, [itemId, playlistId]);
          return playlistId;
        },
      );

      return {
        loadRecentItems,
        addRecentItem,
        clearRecentItems,
        removeRecentItem,

        async loadGlobalRecentItems(): Promise<void> {
          try {
            patchState(store, { recentItems: await db.getGlobalRecentlyViewed() });
          } catch (error) {
            console.error('Error loading the global history:', error);
            patchState(store, { recentItems: [] });
          }
        },

        async clearGlobalRecentlyViewed(): Promise<void> {
          try {
            await db.clearGlobalRecentlyViewed();
            patchState(store, { recentItems: [] });
          } catch (error) {
            console.error('Error clearing the global history:', error);
          }
        },
      };
    }),
  );
}
