// Reads and writes the playlist records of the browser database "Corvane".

import { Injectable, inject } from '@angular/core';
import { MatSnackBar } from '@angular/material/snack-bar';
import { Store } from '@ngrx/store';
import { TranslateService } from '@ngx-translate/core';
import { IDBPDatabase, IDBPObjectStore, openDB } from 'idb';
import { Observable, defer, firstValueFrom, from } from 'rxjs';

import { Parser } from '../../../shared/m3u-parser';
import {
  Playlist,
  PlaylistMeta,
  PlaylistUpdateState,
  PortalItem,
  UploadType,
} from '../../../shared/playlist.interface';
import {
  createPlaylistObject,
  favoriteNamesTitle,
  isFavoriteOf,
  samePortalId,
  sameStoredRecord,
  type FavoriteKind,
} from '../../../shared/playlist.utils';
import { selectCurrentPlaylist } from '../state/playlists.selectors';

export enum DbStores {
  Playlists = 'playlists',
}

export const dbConfig = {
  name: 'Corvane',
  version: 1,
  objectStoresMeta: [
    {
      store: DbStores.Playlists,
      storeConfig: { keyPath: '_id', autoIncrement: false },
      storeSchema: [
        '_id',
        'filename',
        'title',
        'count',
        'playlist',
        'importDate',
        'lastUsage',
        'favorites',
        'recentlyViewed',
        'autoRefresh',
        'url',
        'filePath',
      ],
    },
  ],
} as const;

export const PARSING_ERROR_KEY = 'HOME.PARSING_ERROR';

type PlaylistStore = IDBPObjectStore<unknown, [DbStores.Playlists], DbStores.Playlists, 'readwrite'>;

function withoutEntries<T extends Playlist>(record: T): PlaylistMeta {
  const { playlist: _playlist, items: _items, header: _header, ...meta } = record;
  return meta;
}

function addedAt(item: PortalItem): number {
  return item.added_at === undefined ? NaN : new Date(item.added_at).getTime();
}

/** Newest `added_at` first; items without a time compare as equal, so stored order stays. */
function newestFirst(items: PortalItem[]): PortalItem[] {
  return [...items].sort((a, b) => {
    const difference = addedAt(b) - addedAt(a);
    return Number.isNaN(difference) ? 0 : difference;
  });
}

/** The source lines of a raw text (joined by CR LF), each without the CR it kept from a CR-LF file. */
@Injectable({ providedIn: 'root' })
export class PlaylistsService {
  private readonly store = inject(Store);
  private readonly snackBar = inject(MatSnackBar);
  private readonly translate = inject(TranslateService, { optional: true });
  private database: Promise<IDBPDatabase> | null = null;

  getAllPlaylists(): Observable<PlaylistMeta[]> {
    return this.run(async (db) => (await db.getAll(DbStores.Playlists)).map((record) => withoutEntries(record)));
  }

  getPlaylistsForAutoUpdate(): Observable<PlaylistMeta[]> {
    return this.run(async (db) => {
      const records = (await db.getAll(DbStores.Playlists)) as Playlist[];
      return records
        .filter((record) => record.autoRefresh)
        .map((record) => {
          const { favorites: _favorites, ...rest } = withoutEntries(record);
          return rest;
        });
    });
  }

  getPlaylist(id: string): Observable<Playlist | undefined> {
    return this.run((db) => db.get(DbStores.Playlists, id) as Promise<Playlist | undefined>);
  }

  getPlaylistById(id: string): Observable<Playlist | undefined> {
    return this.getPlaylist(id);
  }

  /** Adds a record; fails with the database's constraint error when the key exists. */
  addPlaylist(playlist: Playlist): Observable<Playlist> {
    return this.run(async (db) => {
      await db.add(DbStores.Playlists, playlist);
      return playlist;
    });
  }

  addManyPlaylists(playlists: Playlist[]): Observable<string[]> {
    return this.run(async (db) => {
      const tx = db.transaction(DbStores.Playlists, 'readwrite');
      const keys = await Promise.all(playlists.map((playlist) => tx.store.add(playlist) as Promise<string>));
      await tx.done;
      return keys;
    });
  }

  /** Deletes the record; answers the records that remain. */
  deletePlaylist(id: string): Observable<PlaylistMeta[]> {
    return this.run(async (db) => {
      const tx = db.transaction(DbStores.Playlists, 'readwrite');
      await tx.store.delete(id);
      const rest = (await tx.store.getAll()) as Playlist[];
      await tx.done;
      return rest.map((record) => withoutEntries(record));
    });
  }

  removeAll(): Observable<boolean> {
    return this.run(async (db) => {
      await db.clear(DbStores.Playlists);
      return true;
    });
  }

  updatePlaylist(id: string, playlist: Playlist): Observable<Playlist> {
    return this.modify(id, (stored) => ({
      ...stored,
      ...playlist,
      _id: id,
      count: playlist.playlist?.items?.length ?? 0,
      updateDate: Date.now(),
      updateState: PlaylistUpdateState.UPDATED,
    }));
  }

  updatePlaylistMeta(meta: PlaylistMeta): Observable<Playlist> {
    return this.modify(meta._id, (stored) => {
      const next: Playlist = {
        ...stored,
        title: meta.title,
        autoRefresh: meta.autoRefresh,
        userAgent: meta.userAgent,
        updateDate: meta.updateDate,
      };
      for (const field of ['serverUrl', 'portalUrl', 'macAddress', 'username', 'password'] as const) {
        if (meta[field] !== null && meta[field] !== undefined) next[field] = meta[field];
      }
      return next;
    });
  }

  updateFavorites(id: string, favorites: string[]): Observable<Playlist> {
    return this.modify(id, (stored) => ({ ...stored, favorites: [...favorites] }));
  }

  setFavorites(id: string, favorites: string[]): Observable<Playlist> {
    return this.updateFavorites(id, favorites);
  }

  /** Replaces each stored record by the given one (old fields are not carried over). */
  updateManyPlaylists(playlists: Playlist[]): Observable<Playlist[]> {
    return this.run(async (db) => {
      const tx = db.transaction(DbStores.Playlists, 'readwrite');
      const now = Date.now();
      const written: Playlist[] = [];
      for (const playlist of playlists) {
        if ((await tx.store.getKey(playlist._id)) === undefined) continue;
        const record: Playlist = { ...playlist, updateDate: now, autoRefresh: true };
        await tx.store.put(record);
        written.push(record);
      }
      await tx.done;
      return written;
    });
  }

  updatePlaylistPositions(updates: { id: string; changes: { position: number } }[]): Observable<Playlist[]> {
    return this.run(async (db) => {
      const tx = db.transaction(DbStores.Playlists, 'readwrite');
      const written: Playlist[] = [];
      for (const update of updates) {
        const stored = (await tx.store.get(update.id)) as Playlist | undefined;
        if (!stored) continue;
        const record = { ...stored, position: update.changes.position };
        await tx.store.put(record);
        written.push(record);
      }
      await tx.done;
      return written;
    });
  }

  /** Reads an M3U text into a new, unsaved record; shows the parsing toast and throws on failure. */
  handlePlaylistParsing(uploadType: UploadType, playlist: string, title: string, path?: string): Playlist {
    try {
      return createPlaylistObject(title, Parser.parse(playlist), path, uploadType);
    } catch (error) {
      const text = this.translate ? this.translate.instant(PARSING_ERROR_KEY) : PARSING_ERROR_KEY;
      this.snackBar.open(text, undefined, { duration: 2000 });
      throw new Error(`Parsing failed, not a valid playlist: ${String(error)}`);
    }
  }

  /**
   * The M3U export: the header's raw line, a line feed, then the entries' raw texts joined by line
   * feeds. The raw texts go out as stored, with whatever line ends they were read with.
   */
  getRawPlaylistById(id: string): Observable<string> {
    return this.run(async (db) => {
      const record = (await db.get(DbStores.Playlists, id)) as Playlist | undefined;
      if (!record?.playlist?.header) throw new Error('Not an M3U playlist');
      return `${record.playlist.header.raw}\n${record.playlist.items.map((item) => item.raw).join('\n')}`;
    });
  }

  getPortalFavorites(portalId?: string): Observable<PortalItem[]> {
    return this.withPortal(portalId, async (db, id) => {
      const record = (await db.get(DbStores.Playlists, id)) as Playlist | undefined;
      return newestFirst((record?.favorites as PortalItem[] | undefined) ?? []);
    });
  }

  getPortalLiveStreamFavorites(portalId?: string): Observable<PortalItem[]> {
    return this.withPortal(portalId, async (db, id) => {
      const record = (await db.get(DbStores.Playlists, id)) as Playlist | undefined;
      return ((record?.favorites as PortalItem[] | undefined) ?? []).filter((item) => item.stream_type === 'live');
    });
  }

  /**
   * Appends the entry unless one with the same `category_id` and `id` is there; the test runs in
   * the write's own transaction, so two quick clicks cannot store the title twice.
   */
  addPortalFavorite(portalId: string | undefined, item: PortalItem): Observable<Playlist> {
    return this.withPortal(portalId, (_db, id) =>
      firstValueFrom(
        this.modify(id, (stored) => {
          const favorites = (stored.favorites ?? []) as PortalItem[];
          const listed = favorites.some(
            (entry) => typeof entry === 'object' && entry['category_id'] === item['category_id'] && samePortalId(entry.id, item.id),
          );
          return listed ? null : { ...stored, favorites: [...favorites, item] };
        }),
      ),
    );
  }

  /** Drops the one favourite of that kind and id; a film and a series with the same number stay apart. */
  removeFromPortalFavorites(portalId: string | undefined, favoriteId: unknown, kind: FavoriteKind): Observable<Playlist> {
    return this.withPortal(portalId, (_db, id) =>
      firstValueFrom(
        this.modify(id, (stored) => !stored.favorites ? null : {
          ...stored,
          favorites: (stored.favorites as PortalItem[]).filter((item) => !isFavoriteOf(item, kind, favoriteId)),
        }),
      ),
    );
  }

  /**
   * Drops a stored favourite that names no title (no id to match it by), found by its fields; an
   * entry with an id is never dropped here.
   */
  removeNamelessPortalFavorite(portalId: string | undefined, entry: PortalItem): Observable<Playlist> {
    return this.withPortal(portalId, (_db, id) =>
      firstValueFrom(
        this.modify(id, (stored) => {
          const favorites = (stored.favorites ?? []) as PortalItem[];
          const kept = favorites.filter((item) => favoriteNamesTitle(item) || !sameStoredRecord(item, entry));
          return kept.length === favorites.length ? null : { ...stored, favorites: kept };
        }),
      ),
    );
  }

  getPortalRecentlyViewed(): Observable<PortalItem[]> {
    return this.withPortal(undefined, async (db, id) => {
      const record = (await db.get(DbStores.Playlists, id)) as Playlist | undefined;
      return newestFirst(record?.recentlyViewed ?? []);
    });
  }

  /** Appends the item unless one with its `id` is there; then the stream ends without a value. */
  addPortalRecentlyViewed(item: PortalItem): Observable<Playlist> {
    return new Observable<Playlist>((subscriber) => {
      this.currentPlaylistId()
        .then((id) =>
          this.database_().then((db) =>
            this.readWrite(db, id, (stored) => {
              const recent = stored.recentlyViewed ?? [];
              if (recent.some((existing) => existing.id === item.id)) return null;
              return { ...stored, recentlyViewed: [...recent, item] };
            }),
          ),
        )
        .then(
          (record) => {
            if (record) subscriber.next(record);
            subscriber.complete();
          },
          (error) => subscriber.error(error),
        );
    });
  }

  removeFromPortalRecentlyViewed(itemId: unknown): Observable<Playlist> {
    return this.withPortal(undefined, (_db, id) =>
      firstValueFrom(
        this.modify(id, (stored) => ({
          ...stored,
          recentlyViewed: (stored.recentlyViewed ?? []).filter((item) => item.id !== itemId),
        })),
      ),
    );
  }

  /** Read, change and write of one record inside one read-write transaction. */
  /** A change answering null writes nothing; the stream then yields the record as stored. */
  private modify(id: string, change: (stored: Playlist) => Playlist | null): Observable<Playlist> {
    return this.run(async (db) => {
      let before: Playlist | undefined;
      const record = await this.readWrite(db, id, (stored) => (before = stored) && change(stored));
      return (record ?? before) as Playlist;
    });
  }

  private async readWrite(
    db: IDBPDatabase,
    id: string,
    change: (stored: Playlist) => Playlist | null,
  ): Promise<Playlist | null> {
    const tx = db.transaction(DbStores.Playlists, 'readwrite');
    const store = tx.store as unknown as PlaylistStore;
    const stored = (await store.get(id)) as Playlist | undefined;
    if (!stored) {
      tx.abort();
      await tx.done.catch(() => undefined);
      throw new Error(`No playlist with id ${id}`);
    }
    const next = change(stored);
    if (next) await store.put(next);
    await tx.done;
    return next;
  }

  private withPortal<T>(portalId: string | undefined, work: (db: IDBPDatabase, id: string) => Promise<T>): Observable<T> {
    return defer(() =>
      from(
        (async () => {
          const id = portalId ?? (await this.currentPlaylistId());
          return work(await this.database_(), id);
        })(),
      ),
    );
  }

  private async currentPlaylistId(): Promise<string> {
    const current = await firstValueFrom(this.store.select(selectCurrentPlaylist));
    if (!current) throw new Error('No current playlist');
    return current._id;
  }

  private run<T>(work: (db: IDBPDatabase) => Promise<T>): Observable<T> {
    return defer(() => from(this.database_().then(work)));
  }

  private database_(): Promise<IDBPDatabase> {
    if (!this.database) {
      // No version: an existing database keeps the (possibly higher) version it has.
      const opening = Promise.resolve().then(() =>
        openDB(dbConfig.name, undefined, {
          upgrade(db) {
            if (db.objectStoreNames.contains(DbStores.Playlists)) return;
            const meta = dbConfig.objectStoresMeta[0];
            const store = db.createObjectStore(meta.store, meta.storeConfig);
            for (const index of meta.storeSchema) store.createIndex(index, index, { unique: false, multiEntry: false });
          },
        }),
      );
      this.database = opening;
      opening.catch(() => {
        if (this.database === opening) this.database = null;
      });
    }
    return this.database;
  }
}
