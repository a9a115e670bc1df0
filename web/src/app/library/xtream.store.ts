// State of one Xtream Codes library: the account, its six lists from SQL, the selection, guides and status.

import { DestroyRef, computed, inject } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { MatSnackBar } from '@angular/material/snack-bar';
import { ActivatedRoute } from '@angular/router';
import { patchState, signalStore, withComputed, withHooks, withMethods, withState } from '@ngrx/signals';
import { Store } from '@ngrx/store';
import { EMPTY, Observable, Subject, catchError, combineLatest, filter, firstValueFrom, from, map, of, switchMap, take, takeUntil } from 'rxjs';

import type { PlaylistMeta } from '../../../shared/playlist.interface';
import {
  decodeEpgListings,
  xtreamStreamUrl,
  type XtreamAccount,
  type DecodedEpgListing,
  type XtreamEpisode,
  type XtreamId,
  type XtreamVodInfo,
} from '../../../shared/xtream-codes';
import { DatabaseService } from '../services/database.service';
import { isAbandoned } from '../services/host-client';
import { readHideExternalInfoDialog, writeHideExternalInfoDialog } from '../services/hide-external-info-dialog';
import { readLocalPreference } from '../services/key-value-store.service';
import { PlayerService } from '../media/player.service';
import { PortalStatus, statusFromAccountInfo } from '../services/portal-status.service';
import type { XtreamCategoryRow, XtreamContentRow } from '../services/xtream-library-rows';
import { SettingsStore } from '../settings-store/settings.store';
import type { PortalCatalogStore } from '../shared/portal-catalog-store';
import { isRecord } from '../shared/title-media';
import { selectActivePlaylist, selectPlaylistById, selectPlaylistsLoadingFlag } from '../state';
import {
  LibraryContentType,
  PAGE_SIZE_KEY,
  RECENTLY_ADDED_CATEGORY_ID,
  itemsOfCategory,
  pageCount,
  pageOf,
  readPageSize,
} from './library-rules';
import { XtreamApiService } from '../services/xtream-api.service';
import type { PlayerDialogPlaylist } from '../media/player-dialog/player-dialog.component';
import { withFavorites, withRecentItems } from './xtream-store-features';
import { IMPORT_ERROR_TOAST, IMPORT_ORDER, IMPORT_STEPS, ImportStep, XtreamImportQueue, runImportStep } from './xtream-import';

export { RECENTLY_ADDED_CATEGORY_ID, parseAddedDate } from './library-rules';

export const NO_CURRENT_PLAYLIST = 'No current playlist available';

/** The overlay's progress is drawn at most this often. */
export const PROGRESS_INTERVAL_MS = 100;

/** The account of a store instance: its SQL `playlists` row, or the central record in that shape. */
export interface CurrentPlaylist extends XtreamAccount {
  id: string;
  name: string;
  [field: string]: unknown;
}

/** A film or series whose details could not be read; `id` as the page asked for it. */
export interface DetailsFailure {
  type: 'vod' | 'series';
  id: XtreamId;
}

/** Whether a details answer can be drawn: a record with an `info` record. */
export function drawableDetails(answer: unknown): answer is Record<string, any> {
  return isRecord(answer) && isRecord(answer['info']);
}

/** The pseudo category of recently added films or series. */
export interface RecentlyAddedCategory {
  id: number;
  category_name: string;
  name: string;
}

export interface XtreamState {
  isLoadingContent: boolean;
  isImporting: boolean;
  itemsToImport: number;
  liveCategories: XtreamCategoryRow[];
  vodCategories: XtreamCategoryRow[];
  serialCategories: XtreamCategoryRow[];
  liveStreams: XtreamContentRow[];
  vodStreams: XtreamContentRow[];
  serialStreams: XtreamContentRow[];
  page: number;
  limit: number;
  selectedCategoryId: number | null;
  searchResults: XtreamContentRow[];
  selectedContentType: LibraryContentType | null;
  selectedItem: Record<string, any> | null;
  /** The title whose details request failed, or answered nothing a page can draw; null once asked again. */
  detailsFailure: DetailsFailure | null;
  importCount: number;
  /** Share of this import's stream lists done, 0–100; moves forward only. */
  importProgress: number;
  currentPlaylist: CurrentPlaylist | null;
  /** The playing channel's short guide; null while its answer is awaited. */
  epgItems: DecodedEpgListing[] | null;
  hideExternalInfoDialog: boolean;
  portalStatus: PortalStatus;
}

// Read once per run of the interface: a later instance starts with what was read first.
let startupValues: { limit: number; hideExternalInfoDialog: boolean } | undefined;
function startup(): { limit: number; hideExternalInfoDialog: boolean } {
  if (!startupValues) {
    let stored: string | null = null;
    try {
      stored = readLocalPreference(PAGE_SIZE_KEY);
    } catch {
      // No storage: the default size.
    }
    startupValues = { limit: readPageSize(stored), hideExternalInfoDialog: readHideExternalInfoDialog() };
  }
  return startupValues;
}

/** Forgets the values read at start (tests start a new run). */
export function resetStartupValues(): void {
  startupValues = undefined;
}

export function initialXtreamState(): XtreamState {
  const { limit, hideExternalInfoDialog } = startup();
  return {
    isLoadingContent: false,
    isImporting: false,
    itemsToImport: 0,
    liveCategories: [],
    vodCategories: [],
    serialCategories: [],
    liveStreams: [],
    vodStreams: [],
    serialStreams: [],
    page: 0,
    limit,
    selectedCategoryId: null,
    searchResults: [],
    selectedContentType: 'vod',
    selectedItem: null,
    detailsFailure: null,
    importCount: 0,
    importProgress: 0,
    currentPlaylist: null,
    epgItems: [],
    hideExternalInfoDialog,
    portalStatus: 'unavailable',
  };
}

function recordAccount(record: PlaylistMeta): XtreamAccount {
  return { serverUrl: record.serverUrl ?? '', username: record.username ?? '', password: record.password ?? '' };
}

export const XtreamStore = signalStore(
  { providedIn: 'root' },
  withState<XtreamState>(initialXtreamState),
  withFavorites(),
  withRecentItems(),
  withComputed((store) => {
    const selectItemsFromSelectedCategory = computed(() =>
      itemsOfCategory(
        store.selectedContentType(),
        store.selectedCategoryId(),
        { liveStreams: store.liveStreams(), vodStreams: store.vodStreams(), serialStreams: store.serialStreams() },
        new Date(),
      ),
    );
    return {
      getCategoriesBySelectedType: computed(() => {
        const type = store.selectedContentType();
        return type === 'live' ? store.liveCategories() : type === 'vod' ? store.vodCategories() : store.serialCategories();
      }),
      getSelectedCategory: computed((): XtreamCategoryRow | RecentlyAddedCategory | null => {
        const id = store.selectedCategoryId();
        const type = store.selectedContentType();
        if (id === RECENTLY_ADDED_CATEGORY_ID && (type === 'vod' || type === 'series')) {
          const name = type === 'vod' ? 'HOME.TABS.RECENTLY_ADDED_MOVIES' : 'HOME.TABS.RECENTLY_ADDED_SERIES';
          return { id: RECENTLY_ADDED_CATEGORY_ID, category_name: name, name };
        }
        return [...store.vodCategories(), ...store.liveCategories(), ...store.serialCategories()].find((c) => c.id === id) ?? null;
      }),
      getImportCount: computed(() => store.importCount()),
      selectItemsFromSelectedCategory,
      getPaginatedContent: computed(() =>
        store.selectedCategoryId() ? pageOf(selectItemsFromSelectedCategory(), store.page(), store.limit()) : [],
      ),
      isPaginatedContentLoading: computed(() => store.isLoadingContent()),
      getTotalPages: computed(() =>
        store.selectedCategoryId() === null ? 0 : pageCount(selectItemsFromSelectedCategory().length, store.limit()),
      ),
      getTotalItems: computed(() => (store.selectedCategoryId() === null ? 0 : selectItemsFromSelectedCategory().length)),
    };
  }),
  withMethods((store) => {
    const db = inject(DatabaseService);
    const api = inject(XtreamApiService);
    const queue = inject(XtreamImportQueue);
    const ngrx = inject(Store);
    const settings = inject(SettingsStore);
    const player = inject(PlayerService);
    const snackBar = inject(MatSnackBar);
    const destroyRef = inject(DestroyRef);
    const routeId = inject(ActivatedRoute, { optional: true })?.snapshot.paramMap.get('id') ?? null;

    let destroyed = false;
    const destroyed$ = new Subject<void>();
    destroyRef.onDestroy(() => {
      destroyed = true;
      destroyed$.next();
    });

    // A shell follows the central record of its own address; the application-wide instance, the active one.
    const record$: Observable<PlaylistMeta | null> = (
      routeId ? ngrx.select(selectPlaylistById(routeId)) : (ngrx.select(selectActivePlaylist) as Observable<PlaylistMeta | null | undefined>)
    ).pipe(map((record: PlaylistMeta | null | undefined) => record ?? null));

    const requireCurrent = (): CurrentPlaylist => {
      const current = store.currentPlaylist();
      if (!current) throw new Error(NO_CURRENT_PLAYLIST);
      return current;
    };

    // Each reactive method keeps the answer of its latest call only.
    const latest = new Map<string, number>();
    const begin = (name: string) => {
      const run = (latest.get(name) ?? 0) + 1;
      latest.set(name, run);
      return () => latest.get(name) === run && !destroyed;
    };

    /**
     * Details of the address's account, again on each change of its record; a newer call drops an
     * older one. A failed request, or an answer without an info record, marks the title failed.
     */
    const detailsLoader = <A extends { categoryId: XtreamId }>(
      type: DetailsFailure['type'],
      idOf: (args: A) => XtreamId,
      load: (account: XtreamAccount, args: A) => Promise<unknown>,
      withId: (answer: Record<string, any>, args: A) => Record<string, unknown>,
    ) => {
      const what = type === 'vod' ? 'film' : 'series';
      const args$ = new Subject<A>();
      combineLatest([record$, args$])
        .pipe(
          switchMap(([record, args]) =>
            !record
              ? EMPTY
              : from(load(recordAccount(record), args)).pipe(
                  map((answer) => {
                    if (drawableDetails(answer)) return { answer, args };
                    throw new Error(`No details in the answer: ${JSON.stringify(answer)?.slice(0, 200)}`);
                  }),
                  catchError((error) => {
                    console.error(`Error loading ${what} details:`, error);
                    patchState(store, { detailsFailure: { type, id: idOf(args) } });
                    return EMPTY;
                  }),
                ),
          ),
          takeUntilDestroyed(destroyRef),
        )
        .subscribe(({ answer, args }) =>
          patchState(store, { selectedCategoryId: Number(args.categoryId), selectedItem: withId(answer, args), detailsFailure: null }),
        );
      return (args: A) => {
        patchState(store, { detailsFailure: null });
        args$.next(args);
      };
    };
    const loadVodDetails = detailsLoader<{ vodId: XtreamId; categoryId: XtreamId }>(
      'vod',
      (args) => args.vodId,
      (account, args) => api.getVodInfo(account, args.vodId),
      (answer, args) => ({ ...answer, stream_id: args.vodId }),
    );
    const loadSerialDetails = detailsLoader<{ serialId: XtreamId; categoryId: XtreamId }>(
      'series',
      (args) => args.serialId,
      (account, args) => api.getSeriesInfo(account, args.serialId),
      (answer, args) => ({ ...answer, series_id: args.serialId }),
    );
    const statusChecks$ = new Subject<void>();

    combineLatest([record$, statusChecks$])
      .pipe(
        switchMap(([record]) =>
          !record
            ? EMPTY
            : from(api.getAccountInfo(recordAccount(record))).pipe(
                map((answer) => statusFromAccountInfo(answer?.user_info ?? undefined, Date.now())),
                catchError((error) => {
                  console.error('Error checking the account status:', error);
                  return of<PortalStatus>('unavailable');
                }),
              ),
        ),
        takeUntilDestroyed(destroyRef),
      )
      .subscribe((portalStatus) => patchState(store, { portalStatus }));

    /** Rows stored by the import so far; the count goes on over the lists rather than restarting with each. */
    let storedBefore = 0;
    const streamSteps = IMPORT_ORDER.filter((step) => step.kind === 'streams').length;

    const runStep = async (step: ImportStep, streamStepsDone: number): Promise<void> => {
      const current = requireCurrent();
      let length = 0;
      let lastDrawn = 0;
      // `share`: how much of this list is behind us (dropped entries included).
      const show = (count: number, share: number, force: boolean) => {
        // At most ten updates a second: each one is drawn.
        const now = performance.now();
        if (!force && now - lastDrawn < PROGRESS_INTERVAL_MS) return;
        lastDrawn = now;
        patchState(store, {
          importCount: storedBefore + count,
          importProgress: Math.max(store.importProgress(), ((streamStepsDone + Math.min(1, share)) / streamSteps) * 100),
        });
      };
      let stored = 0;
      const rows = await runImportStep(step, routeId ?? current.id, current, db, api, {
        fetched: (fetched) => {
          length = fetched;
          patchState(store, { itemsToImport: store.itemsToImport() + fetched });
        },
        progress: (count) => {
          stored = count;
          show(count, count / length, false);
        },
        // Drawn while the list is read back: the bar stands at the list's end even when entries were dropped.
        stored: () => show(stored, 1, true),
      });
      storedBefore += stored;
      patchState(store, { [step.field]: rows });
    };

    /** One step on its own: a newer call of the same step drops the older one's rows. */
    const fetchOne = async (step: ImportStep): Promise<void> => {
      const current = store.currentPlaylist();
      if (!current) return;
      const isLatest = begin(step.field);
      if (step.kind === 'streams') patchState(store, { isLoadingContent: true });
      try {
        const rows = await runImportStep(step, routeId ?? current.id, current, db, api);
        if (isLatest()) patchState(store, { [step.field]: rows });
      } catch (error) {
        console.error(`Error loading ${step.field}:`, error);
      } finally {
        if (step.kind === 'streams' && isLatest()) patchState(store, { isLoadingContent: false });
      }
    };

    /** Short guide (ten programmes) of the selected channel; belongs to the channel selected last. */
    const loadEpg = async (): Promise<void> => {
      const current = store.currentPlaylist();
      if (!current) return;
      const isLatest = begin('epg');
      patchState(store, { epgItems: null });
      try {
        const answer = await api.getShortEpg(current, store.selectedItem()?.['xtream_id'], 10);
        const listings = decodeEpgListings(answer);
        if (isLatest()) patchState(store, { epgItems: listings ?? [] });
      } catch (error) {
        console.error('Error loading the short guide:', error);
        if (isLatest()) patchState(store, { epgItems: [] });
      }
    };

    let playlistLoad: Promise<void> | undefined;

    const loadCurrentPlaylist = async (): Promise<void> => {
      if (!routeId) return;
      try {
        const row = await db.getPlaylistById(routeId);
        if (row) {
          patchState(store, { currentPlaylist: row as unknown as CurrentPlaylist });
          return;
        }
        // Wait for the central records, then take the one of this address (never whichever is active).
        const record = await firstValueFrom(
          ngrx.select(selectPlaylistsLoadingFlag).pipe(
            filter(Boolean),
            switchMap(() => ngrx.select(selectPlaylistById(routeId))),
            take(1),
            takeUntil(destroyed$),
          ),
          { defaultValue: undefined },
        );
        if (!record || destroyed) return;
        let current = (await db.getPlaylistById(routeId)) as unknown as CurrentPlaylist | null;
        if (!current) {
          try {
            await db.createPlaylist(record);
          } catch (error) {
            // Inserted meanwhile by someone else: read it rather than insert it twice.
            current = (await db.getPlaylistById(routeId)) as unknown as CurrentPlaylist | null;
            if (!current) throw error;
          }
          current ??= { ...recordAccount(record), id: record._id, name: record.title ?? '' };
        }
        if (!destroyed) patchState(store, { currentPlaylist: current });
      } catch (error) {
        console.error('Error loading the playlist:', error);
      }
    };

    return {
      setPage(page: number): void {
        patchState(store, { page });
      },
      setLimit(limit: number): void {
        patchState(store, { limit });
      },
      setSelectedCategory(categoryId: number | string | null): void {
        patchState(store, { selectedCategoryId: categoryId === null ? null : Number(categoryId), page: 0 });
      },
      setSelectedContentType(selectedContentType: LibraryContentType | null): void {
        patchState(store, { selectedContentType, selectedCategoryId: null });
      },
      setSelectedItem(selectedItem: Record<string, any> | null): void {
        patchState(store, { selectedItem });
      },

      /** Loads the account of this instance's address; runs once, later calls share the first run. */
      fetchXtreamPlaylist(): Promise<void> {
        playlistLoad ??= loadCurrentPlaylist();
        return playlistLoad;
      },

      /**
       * Imports the account: six steps, one after another, each list read from SQL or fetched and
       * stored whole. A failure stops the steps and says so; a destroyed shell stops after its step.
       */
      async initializeContent(): Promise<void> {
        const current = store.currentPlaylist();
        if (!current) return;
        patchState(store, { isImporting: true });
        try {
          await queue.run(routeId ?? current.id, async () => {
            let streamStepsDone = 0;
            for (const step of IMPORT_ORDER) {
              if (destroyed) return;
              if (step.kind === 'streams') patchState(store, { isLoadingContent: true });
              try {
                await runStep(step, streamStepsDone);
              } finally {
                if (step.kind === 'streams') patchState(store, { isLoadingContent: false });
              }
              if (step.kind === 'streams') {
                streamStepsDone++;
                patchState(store, { importProgress: Math.max(store.importProgress(), (streamStepsDone / streamSteps) * 100) });
              }
            }
          });
        } catch (error) {
          console.error('Error importing the Xtream Codes playlist:', error);
          if (!destroyed) snackBar.open(IMPORT_ERROR_TOAST, undefined, { duration: 3000 });
        } finally {
          patchState(store, { isImporting: false });
        }
      },

      fetchLiveCategories: () => fetchOne(IMPORT_STEPS.liveCategories),
      fetchVodCategories: () => fetchOne(IMPORT_STEPS.vodCategories),
      fetchSerialCategories: () => fetchOne(IMPORT_STEPS.serialCategories),
      fetchLiveStreams: () => fetchOne(IMPORT_STEPS.liveStreams),
      fetchVodStreams: () => fetchOne(IMPORT_STEPS.vodStreams),
      fetchSerialStreams: () => fetchOne(IMPORT_STEPS.serialStreams),

      fetchVodDetailsWithMetadata(args: { vodId: XtreamId; categoryId: XtreamId }): void {
        loadVodDetails(args);
      },
      fetchSerialDetailsWithMetadata(args: { serialId: XtreamId; categoryId: XtreamId }): void {
        loadSerialDetails(args);
      },

      /** `signal` abandons the statement, for a newer term. */
      async searchContent({ term, types, signal }: { term: string; types: string[]; signal?: AbortSignal }): Promise<void> {
        const isLatest = begin('search');
        if (!routeId) {
          patchState(store, { searchResults: [] });
          return;
        }
        try {
          const rows = await db.searchXtreamContent(routeId, term, types, signal);
          if (isLatest()) patchState(store, { searchResults: rows ?? [] });
        } catch (error) {
          // Given up for a newer term, whose own answer follows.
          if (isAbandoned(error)) return;
          console.error('Error searching the library:', error);
          if (isLatest()) patchState(store, { searchResults: [] });
        }
      },
      resetSearchResults(): void {
        // A search still under way must not refill the emptied list.
        begin('search');
        patchState(store, { searchResults: [] });
      },
      setGlobalSearchResults(searchResults: XtreamContentRow[]): void {
        patchState(store, { searchResults });
      },

      loadEpg,

      /** The current programme of one channel, decoded; an empty array on any failure. */
      async loadChannelEpg(streamId: XtreamId): Promise<DecodedEpgListing[]> {
        const current = store.currentPlaylist();
        if (!current) return [];
        try {
          return decodeEpgListings(await api.getShortEpg(current, streamId, 1)) ?? [];
        } catch (error) {
          console.error('Error loading the current programme:', error);
          return [];
        }
      },

      checkPortalStatus(): void {
        statusChecks$.next();
      },

      /** The live address of a channel row; makes it the selected item and starts its short guide. */
      constructStreamUrl(item: XtreamContentRow): string {
        const current = requireCurrent();
        const url = xtreamStreamUrl(current, 'live', item.xtream_id, settings.streamFormat() || 'ts');
        patchState(store, { selectedItem: item });
        void loadEpg();
        return url;
      },
      constructVodStreamUrl(vodItem: XtreamVodInfo): string {
        const current = requireCurrent();
        return xtreamStreamUrl(current, 'movie', vodItem.movie_data.stream_id, vodItem.movie_data.container_extension);
      },
      constructEpisodeStreamUrl(episode: XtreamEpisode): string {
        const current = requireCurrent();
        return xtreamStreamUrl(current, 'series', episode.id, episode.container_extension);
      },

      openPlayer(
        streamUrl: string,
        title: string,
        thumbnail: string | null = null,
        hideExternalInfoDialog = true,
        isLiveContent = false,
        currentEpisode: XtreamEpisode | null = null,
        episodes: XtreamEpisode[] | null = null,
        playlist: PlayerDialogPlaylist | null = null,
        seriesId: number | string | null = null,
        onEpisodeEnded: (() => unknown) | null = null,
        movieId: number | string | null = null,
      ): void {
        void player.openPlayer(
          streamUrl,
          title,
          thumbnail,
          hideExternalInfoDialog,
          isLiveContent,
          currentEpisode,
          episodes,
          playlist,
          seriesId,
          onEpisodeEnded,
          movieId,
        );
      },

      updatePlaylist(fields: Partial<Pick<CurrentPlaylist, 'name' | 'username' | 'password' | 'serverUrl'>>): void {
        const current = store.currentPlaylist();
        if (!current) return;
        const { name, username, password, serverUrl } = fields;
        const changes = Object.fromEntries(Object.entries({ name, username, password, serverUrl }).filter(([, v]) => v !== undefined));
        patchState(store, { currentPlaylist: { ...current, ...changes } });
      },
      setHideExternalInfoDialog(value: boolean): void {
        writeHideExternalInfoDialog(value);
        patchState(store, { hideExternalInfoDialog: value });
      },

      // The shared category views call these on whichever store serves them; this one needs none.
      createLinkToPlayVod(..._args: unknown[]): void {},
      addToFavorites(..._args: unknown[]): void {},
      removeFromFavorites(..._args: unknown[]): void {},
    };
  }),
  withHooks({
    onInit(store) {
      void store.fetchXtreamPlaylist();
    },
  }),
);

export type XtreamStore = InstanceType<typeof XtreamStore>;

// The library store serves the shared category views as it is.
type ServesCatalog<T extends PortalCatalogStore> = T;
export type XtreamCatalogStore = ServesCatalog<XtreamStore>;
