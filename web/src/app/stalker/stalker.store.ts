// State of the Stalker client: the open portal, the selection, three loaders, the play sequence,
// and the favourites and recently viewed entries kept in the portal's playlist record.
import { computed, effect, inject, untracked } from '@angular/core';
import { MatSnackBar } from '@angular/material/snack-bar';
import { patchState, signalStore, withComputed, withHooks, withMethods, withState } from '@ngrx/signals';
import { TranslateService } from '@ngx-translate/core';
import { firstValueFrom } from 'rxjs';

import type { PlaylistMeta, PortalItem } from '../../../shared/playlist.interface';
import { kindOfContentType } from '../../../shared/playlist.utils';
import { PlayerService } from '../media/player.service';
import { PlaylistsService } from '../services/playlists.service';
import { StalkerApi } from '../services/stalker-api';
import type { PortalCatalogStore } from '../shared/portal-catalog-store';
import type { StalkerContentType } from './stalker-content-types';
import {
  StalkerAnswer,
  StalkerCategory,
  StalkerId,
  StalkerItem,
  StalkerPageAnswer,
  StalkerSeason,
  answerPayload,
  categoriesParams,
  linkParams,
  pageParams,
  readCategories,
  readPlayLink,
  seasonsParams,
  sortByNumericValue,
  sortChannels,
} from './stalker-requests';

export const FAVORITES_TOAST_MS = 1000;
export const DEFAULT_STALKER_LIMIT = 14;

/** One loader's run: nothing asked, asking, an answer, or a failure. */
export interface Load<T> {
  status: 'idle' | 'loading' | 'done' | 'failed';
  value?: T;
  error?: unknown;
}

const IDLE: Load<never> = { status: 'idle' };

export interface StalkerState {
  selectedContentType: StalkerContentType | null;
  selectedCategoryId: string | null;
  selectedSerialId: StalkerId | null;
  limit: number;
  page: number;
  searchPhrase: string;
  currentPlaylist: PlaylistMeta | null;
  totalCount: number;
  selectedItem: StalkerItem | null;
  vodCategories: StalkerCategory[];
  seriesCategories: StalkerCategory[];
  itvCategories: StalkerCategory[];
  hasMoreChannels: boolean;
  itvChannels: StalkerItem[];
  /** Portal pages of the selected live category held in `itvChannels`. */
  itvPagesLoaded: number;
  /** Counts completed writes of favourites and recently viewed entries; readers re-read on a change. */
  portalListsVersion: number;
  _categories: Load<StalkerCategory[]>;
  _content: Load<StalkerItem[]>;
  _seasons: Load<StalkerSeason[]>;
  /** Bumped by every `setCurrentPlaylist`, so a reopened portal asks its emptied caches anew. */
  _playlistEpoch: number;
  /** Bumped to ask the same page again. */
  _pageAttempt: number;
}

const initialState: StalkerState = {
  selectedContentType: 'vod',
  selectedCategoryId: null,
  selectedSerialId: null,
  limit: DEFAULT_STALKER_LIMIT,
  page: 0,
  searchPhrase: '',
  currentPlaylist: null,
  totalCount: 0,
  selectedItem: null,
  vodCategories: [],
  seriesCategories: [],
  itvCategories: [],
  hasMoreChannels: false,
  itvChannels: [],
  itvPagesLoaded: 0,
  portalListsVersion: 0,
  _categories: IDLE,
  _content: IDLE,
  _seasons: IDLE,
  _playlistEpoch: 0,
  _pageAttempt: 0,
};

type CacheField = 'vodCategories' | 'seriesCategories' | 'itvCategories';
const CACHE: Record<StalkerContentType, CacheField> = { vod: 'vodCategories', series: 'seriesCategories', itv: 'itvCategories' };

const isSet = (value: unknown): boolean => value !== undefined && value !== null && value !== '';

export const StalkerStore = signalStore(
  { providedIn: 'root' },
  withState(initialState),
  withComputed((store) => ({
    getTotalPages: computed(() => Math.ceil(store.totalCount() / store.limit())),
    getTotalItems: computed(() => store.totalCount()),
    getPaginatedContent: computed((): StalkerItem[] => store._content().value ?? []),
    /** Whether the page loader holds an answer (no category, a running request and a failure hold none). */
    hasPageValue: computed(() => store._content().status === 'done'),
    isPaginatedContentLoading: computed(() => store._content().status === 'loading'),
    getCategoryResource: computed(() => store._categories().value),
    isCategoryResourceLoading: computed(() => store._categories().status === 'loading'),
    isCategoryResourceFailed: computed(() => (store._categories().status === 'failed' ? (store._categories().error ?? true) : undefined)),
    getSerialSeasonsResource: computed(() => store._seasons().value),
    /** The selected category id, read by the shared content view to learn whether one is selected. */
    getSelectedCategory: computed(() => store.selectedCategoryId()),
    getSelectedCategoryName: computed(() => {
      const type = store.selectedContentType();
      const id = store.selectedCategoryId();
      if (!type || id === null) return '';
      return store[CACHE[type]]().find((category) => String(category.category_id) === id)?.category_name ?? '';
    }),
  })),
  withMethods((store) => {
    const api = inject(StalkerApi);
    const playlists = inject(PlaylistsService);
    const player = inject(PlayerService);
    const snackBar = inject(MatSnackBar);
    const translate = inject(TranslateService);

    const portal = () => {
      const playlist = store.currentPlaylist();
      return { url: playlist?.portalUrl ?? '', mac: playlist?.macAddress ?? '' };
    };

    /** The portal's `js` for one request; a failed request or an empty answer throws. */
    const ask = async <T>(params: Record<string, string | number>, url = portal().url): Promise<T> =>
      answerPayload(await api.request<StalkerAnswer<T>>(url, params, portal().mac));

    const announceListChange = () => patchState(store, { portalListsVersion: store.portalListsVersion() + 1 });

    const toast = (key: string) => snackBar.open(translate.instant(key), undefined, { duration: FAVORITES_TOAST_MS });

    /** Runs one write of the portal lists; announces it once complete, and says nothing on a failure. */
    const writeList = async (write: Promise<unknown>, toastKey?: string): Promise<void> => {
      try {
        await write;
      } catch (error) {
        console.error('Portal list write failed:', error);
        return;
      }
      if (toastKey) toast(toastKey);
      announceListChange();
    };

    const fetchLinkToPlay = async (
      portalUrl: string,
      macAddress: string,
      cmd: string,
      series?: number | string | null,
    ): Promise<string | undefined> => {
      const type = store.selectedContentType() ?? 'vod';
      const answer = await api.request<StalkerAnswer<{ cmd?: string }>>(portalUrl, linkParams(type, cmd, series), macAddress);
      return readPlayLink(answer);
    };

    const addToRecentlyViewed = (item: StalkerItem): Promise<void> =>
      writeList(
        firstValueFrom(
          playlists.addPortalRecentlyViewed({ ...item, category_id: store.selectedContentType(), added_at: Date.now() } as PortalItem),
          { defaultValue: undefined },
        ),
      );

    return {
      setSelectedContentType(type: StalkerContentType | null): void {
        patchState(store, { selectedContentType: type });
      },
      setSelectedCategory(id: StalkerId | null | undefined): void {
        patchState(store, { selectedCategoryId: id === null || id === undefined ? null : String(id), page: 0 });
      },
      setPage(page: number): void {
        patchState(store, { page });
      },
      setLimit(limit: number): void {
        patchState(store, { limit });
      },
      setCurrentPlaylist(playlist: PlaylistMeta | null | undefined): void {
        patchState(store, { currentPlaylist: playlist ?? null, _playlistEpoch: store._playlistEpoch() + 1 });
      },
      setSelectedItem(item: StalkerItem | null | undefined): void {
        patchState(store, { selectedItem: item ?? null, selectedSerialId: item?.id ?? null });
      },
      setItvChannels(channels: StalkerItem[]): void {
        patchState(store, { itvChannels: channels, itvPagesLoaded: 0 });
      },
      resetCategories(): void {
        patchState(store, { vodCategories: [], seriesCategories: [], itvCategories: [], _categories: IDLE });
      },
      /**
       * Asks for the live page after the ones loaded. After a failed page that is the failed one
       * again, since `page` already points at it.
       */
      loadNextChannels(): void {
        const next = store.itvPagesLoaded();
        if (next === store.page()) patchState(store, { _pageAttempt: store._pageAttempt() + 1 });
        else patchState(store, { page: next });
      },
      /** The playable address of `cmd`, or undefined when the answer holds none; a failed request throws. */
      fetchLinkToPlay,
      /**
       * Makes the link of `cmd` (else the selected item's), records the selected item as recently
       * viewed, and hands the link to the player routing.
       */
      async createLinkToPlayVod(cmd?: string, title?: string, thumbnail?: string, episode?: number | string): Promise<void> {
        const item = store.selectedItem();
        if (!item) return;
        const playlist = store.currentPlaylist();
        let address: string | undefined;
        try {
          address = await fetchLinkToPlay(playlist?.portalUrl ?? '', playlist?.macAddress ?? '', cmd ?? item.cmd ?? '', episode);
        } catch (error) {
          console.error('Stalker play link failed:', error);
          return;
        }
        const entry: StalkerItem = { ...item, id: item.id, cover: thumbnail, title };
        if (cmd === undefined) delete entry.cmd;
        else entry.cmd = cmd;
        await addToRecentlyViewed(entry);
        if (address) await player.openPlayer(address, title, thumbnail);
      },
      async addToFavorites(item: StalkerItem): Promise<void> {
        const favorite = {
          ...item,
          category_id: store.selectedContentType(),
          added_at: Date.now(),
          id: isSet(item['stream_id']) ? item['stream_id'] : item.id,
        } as PortalItem;
        await writeList(firstValueFrom(playlists.addPortalFavorite(store.currentPlaylist()?._id, favorite)), 'PORTALS.ADDED_TO_FAVORITES');
      },
      /** Removes the favourite of that content type (by default the one on show) and id. */
      async removeFromFavorites(favoriteId: StalkerId, type: StalkerContentType | null = store.selectedContentType()): Promise<void> {
        const kind = kindOfContentType(type);
        if (!kind) return;
        await writeList(
          firstValueFrom(playlists.removeFromPortalFavorites(store.currentPlaylist()?._id, favoriteId, kind)),
          'PORTALS.REMOVED_FROM_FAVORITES',
        );
      },
      addToRecentlyViewed,
      async removeFromRecentlyViewed(itemId: StalkerId): Promise<void> {
        await writeList(firstValueFrom(playlists.removeFromPortalRecentlyViewed(itemId)));
      },
      /** Loader bodies; the hooks run them when their keys change. */
      _ask: ask,
    };
  }),
  withHooks({
    onInit(store) {
      // Each loader drops the answer of a run that a newer key has replaced.
      let categoriesRun = 0;
      effect(() => {
        const type = store.selectedContentType();
        const playlist = store.currentPlaylist();
        store._playlistEpoch();
        const run = ++categoriesRun;
        untracked(() => {
          if (!playlist || !type) return patchState(store, { _categories: IDLE });
          const cached = store[CACHE[type]]();
          if (cached.length) return patchState(store, { _categories: { status: 'done', value: cached } });
          patchState(store, { _categories: { status: 'loading' } });
          store
            ._ask<{ id: StalkerId; title: string }[]>(categoriesParams(type))
            .then((js) => readCategories({ js }))
            .then(
              (categories) => {
                if (run !== categoriesRun) return;
                patchState(store, { [CACHE[type]]: categories, _categories: { status: 'done', value: categories } });
              },
              (error) => {
                if (run === categoriesRun) patchState(store, { _categories: { status: 'failed', error } });
              },
            );
        });
      });

      let contentRun = 0;
      effect(() => {
        const type = store.selectedContentType();
        const categoryId = store.selectedCategoryId();
        const searchPhrase = store.searchPhrase();
        const page = store.page();
        store._pageAttempt();
        const run = ++contentRun;
        untracked(() => {
          if (!type || !categoryId) return patchState(store, { _content: IDLE });
          patchState(store, { _content: { status: 'loading' } });
          store
            ._ask<StalkerPageAnswer>(pageParams(type, categoryId, page, searchPhrase))
            .then((js) => {
              if (run !== contentRun) return;
              const total = Number(js.total_items ?? 0);
              patchState(store, { totalCount: total });
              if (!Array.isArray(js.data)) throw new Error('The portal answered without a page');
              let items: StalkerItem[] = js.data.map((item) => ({ ...item, cover: item.screenshot_uri }));
              // The portal decides the page length; the page count follows it.
              if (page === 0 && items.length > 0 && total > items.length) patchState(store, { limit: items.length });
              if (type === 'itv') {
                items = sortChannels(items);
                const channels = page === 0 ? items : sortChannels([...store.itvChannels(), ...items]);
                patchState(store, { itvChannels: channels, itvPagesLoaded: page + 1, hasMoreChannels: channels.length < total });
              }
              patchState(store, { _content: { status: 'done', value: items } });
            })
            .catch((error) => {
              if (run === contentRun) patchState(store, { _content: { status: 'failed', error } });
            });
        });
      });

      let seasonsRun = 0;
      effect(() => {
        const serialId = store.selectedSerialId();
        const run = ++seasonsRun;
        untracked(() => {
          if (!isSet(serialId)) return patchState(store, { _seasons: IDLE });
          patchState(store, { _seasons: { status: 'loading' } });
          store
            ._ask<{ data?: StalkerSeason[] }>(seasonsParams(serialId!))
            .then(
              (js) => {
                if (run === seasonsRun) patchState(store, { _seasons: { status: 'done', value: sortByNumericValue(js.data ?? []) } });
              },
              (error) => {
                if (run === seasonsRun) patchState(store, { _seasons: { status: 'failed', error } });
              },
            );
        });
      });
    },
  }),
);

export type StalkerStore = InstanceType<typeof StalkerStore>;

// The shared category content view reads this store through the catalogue members.
type ServesCatalog<T extends PortalCatalogStore> = T;
export type StalkerCatalogStore = ServesCatalog<StalkerStore>;
