// Rebuilds one account's library inside an open transaction, carrying favourites and history over.

import type { XtreamCategory, XtreamSeriesEntry, XtreamStream } from '../../../shared/xtream-codes';
import type { SqlValue } from './host-client';
import {
  CATEGORY_INSERT,
  CATEGORY_MAP_SELECT,
  CategoryType,
  CONTENT_TYPE_OF,
  ContentType,
  IN_LIST_SIZE,
  placeholders,
  type SqlTransaction,
  buildCategoryMap,
  categoryValues,
  deleteIndexedContent,
  executeBulkInsert,
  executeEach,
  prepareBulkInsertData,
} from './xtream-library-rows';

/** The answers of one kind's lists, keyed "live", "movies", "series", as they came. */
export type XtreamListsByKind = Partial<Record<CategoryType, unknown>>;

const KINDS: readonly CategoryType[] = ['live', 'movies', 'series'];

interface KeptEntry {
  content_id: number;
  playlist_id: string;
  time: string;
}

interface OldRow {
  id: number;
  xtream_id: number;
  type: ContentType;
}

function inChunks<T>(items: readonly T[]): T[][] {
  const chunks: T[][] = [];
  for (let start = 0; start < items.length; start += IN_LIST_SIZE) chunks.push(items.slice(start, start + IN_LIST_SIZE));
  return chunks;
}

const relinkKey = (xtreamId: unknown, type: unknown) => `${String(xtreamId)}_${String(type)}`;

/**
 * Replaces the categories and content of every kind whose two answers are arrays, and keeps
 * a kind whose answer is anything else exactly as stored: a server that failed to send one
 * list must not wipe it together with its favourites and history. Progress counts content
 * rows over the kinds together.
 */
export async function refreshLibrary(
  tx: SqlTransaction,
  playlistId: string,
  categoriesData: XtreamListsByKind,
  contentData: XtreamListsByKind,
  onProgress?: (count: number) => void,
): Promise<void> {
  const kinds = KINDS.filter((kind) => Array.isArray(categoriesData[kind]) && Array.isArray(contentData[kind]));
  const refreshedTypes = new Set(kinds.map((kind) => CONTENT_TYPE_OF[kind]));

  const favorites = (
    await tx.select<{ content_id: number; playlist_id: string; added_at: string }>(
      'SELECT content_id, playlist_id, added_at FROM favorites WHERE playlist_id = ?',
      [playlistId],
    )
  ).map((row): KeptEntry => ({ content_id: row.content_id, playlist_id: row.playlist_id, time: row.added_at }));
  const recent = (
    await tx.select<{ content_id: number; playlist_id: string; viewed_at: string }>(
      'SELECT content_id, playlist_id, viewed_at FROM recently_viewed WHERE playlist_id = ?',
      [playlistId],
    )
  ).map((row): KeptEntry => ({ content_id: row.content_id, playlist_id: row.playlist_id, time: row.viewed_at }));

  const oldRows = new Map<number, OldRow>();
  const ids = [...new Set([...favorites, ...recent].map((entry) => entry.content_id))];
  for (const chunk of inChunks(ids)) {
    const rows = await tx.select<OldRow>(`SELECT id, xtream_id, type FROM content WHERE id IN (${placeholders(chunk.length)})`, chunk);
    for (const row of rows) oldRows.set(row.id, row);
  }

  for (const kind of kinds) {
    await deleteIndexedContent(tx, playlistId, kind, () =>
      tx.execute('DELETE FROM content WHERE category_id IN (SELECT id FROM categories WHERE playlist_id = ? AND type = ?)', [playlistId, kind]),
    );
    await tx.execute('DELETE FROM categories WHERE playlist_id = ? AND type = ?', [playlistId, kind]);
  }
  for (const kind of kinds) {
    await executeEach(tx, CATEGORY_INSERT, categoryValues(playlistId, categoriesData[kind] as XtreamCategory[], kind));
  }

  let stored = 0;
  for (const kind of kinds) {
    const list = contentData[kind] as (XtreamStream | XtreamSeriesEntry)[];
    if (list.length === 0) continue;
    const categories = await tx.select<{ id: number; xtream_id: number }>(CATEGORY_MAP_SELECT, [playlistId, kind]);
    const rows = prepareBulkInsertData(list, CONTENT_TYPE_OF[kind], buildCategoryMap(categories));
    const base = stored;
    stored += await executeBulkInsert(tx, rows, (count) => onProgress?.(base + count));
  }

  // Only entries whose rows were deleted above come back; the kept kinds still have theirs.
  const lost = (entries: KeptEntry[]) =>
    entries.filter((entry) => {
      const row = oldRows.get(entry.content_id);
      return row !== undefined && refreshedTypes.has(row.type);
    });
  const lostFavorites = lost(favorites);
  const lostRecent = lost(recent);
  if (lostFavorites.length === 0 && lostRecent.length === 0) return;

  const wanted = [...new Set([...lostFavorites, ...lostRecent].map((entry) => oldRows.get(entry.content_id)!.xtream_id))];
  const newIds = new Map<string, number>();
  for (const chunk of inChunks(wanted)) {
    const rows = await tx.select<OldRow>(
      `SELECT id, xtream_id, type FROM content WHERE category_id IN (SELECT id FROM categories WHERE playlist_id = ?) AND xtream_id IN (${placeholders(chunk.length)})`,
      [playlistId, ...chunk],
    );
    // Where several new rows share a key, the last one read takes the entry.
    for (const row of rows) newIds.set(relinkKey(row.xtream_id, row.type), row.id);
  }
  const relinked = (entries: KeptEntry[]): SqlValue[][] =>
    entries.flatMap((entry) => {
      const old = oldRows.get(entry.content_id)!;
      const id = newIds.get(relinkKey(old.xtream_id, old.type));
      return id === undefined ? [] : [[id, entry.playlist_id, entry.time]];
    });
  await executeEach(tx, 'INSERT OR IGNORE INTO favorites (content_id, playlist_id, added_at) VALUES (?, ?, ?)', relinked(lostFavorites));
  await executeEach(tx, 'INSERT OR IGNORE INTO recently_viewed (content_id, playlist_id, viewed_at) VALUES (?, ?, ?)', relinked(lostRecent));
}
