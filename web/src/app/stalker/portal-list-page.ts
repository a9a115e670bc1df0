// What the favourites and recently viewed pages share: the entries in three tabs with counts, and one entry's details.
import { Directive, computed, effect, inject, signal, untracked } from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { MatButtonModule } from '@angular/material/button';
import { MatIconModule } from '@angular/material/icon';
import { TranslatePipe, TranslateService } from '@ngx-translate/core';
import { Observable, firstValueFrom } from 'rxjs';

import type { PortalItem } from '../../../shared/playlist.interface';
import { PlaylistsService } from '../services/playlists.service';
import type { CategoryEntry } from '../shared/components/category-view/category-view.component';
import { FavoritesLayoutComponent, type FavoriteItem } from '../shared/components/favorites-layout/favorites-layout.component';
import { VodDetailsComponent } from '../portals/vod-details/vod-details.component';
import type { StalkerContentType } from './stalker-content-types';
import type { StalkerId, StalkerItem } from './stalker-requests';
import { StalkerSeriesViewComponent } from './stalker-series-view/stalker-series-view.component';
import { StalkerStore } from './stalker.store';

/** What the page components built on portal-list-page.html import. */
export const PORTAL_LIST_PAGE_IMPORTS = [MatButtonModule, MatIconModule, TranslatePipe, FavoritesLayoutComponent, VodDetailsComponent, StalkerSeriesViewComponent];

/** One portal list: its heading key, where its entries are read, and how one is removed. */
export interface PortalList {
  readonly titleKey: string;
  read(playlists: PlaylistsService): Observable<PortalItem[]>;
  remove(store: StalkerStore, entry: PortalItem): Promise<void>;
}

export const PORTAL_LISTS = {
  favorites: {
    titleKey: 'CHANNELS.FAVORITES',
    read: (playlists) => playlists.getPortalFavorites(),
    remove: (store, entry) => store.removeFromFavorites(entry.id!, entry['category_id'] as StalkerContentType),
  },
  recent: {
    titleKey: 'PORTALS.SIDEBAR.RECENT',
    read: (playlists) => playlists.getPortalRecentlyViewed(),
    remove: (store, entry) => store.removeFromRecentlyViewed(entry.id!),
  },
} satisfies Record<string, PortalList>;

/** The tabs in order: their id, the entries' `category_id` they show, and the label key. */
export const PORTAL_LIST_TABS = [
  { id: 1, tab: 'movie', category: 'vod', labelKey: 'PORTALS.SIDEBAR.MOVIES' },
  { id: 2, tab: 'itv', category: 'itv', labelKey: 'PORTALS.SIDEBAR.LIVE_TV' },
  { id: 3, tab: 'series', category: 'series', labelKey: 'PORTALS.SIDEBAR.SERIES' },
] as const;

const LABEL_KEYS = PORTAL_LIST_TABS.map((tab) => tab.labelKey);

/** Entries of one tab; an entry of any other category shows in none. */
export function entriesOfTab(entries: readonly PortalItem[], tab: string): PortalItem[] {
  const category = PORTAL_LIST_TABS.find((entry) => entry.tab === tab)?.category;
  return entries.filter((entry) => entry['category_id'] === category);
}

/** The tab records of the favourites layout, each label followed by its count. */
export function portalListTabs(entries: readonly PortalItem[], labels: Record<string, string>): CategoryEntry[] {
  return PORTAL_LIST_TABS.map(({ id, tab, labelKey }) => ({
    id,
    category_id: tab,
    category_name: `${labels[labelKey] ?? labelKey} (${entriesOfTab(entries, tab).length})`,
    parent_id: 0,
  }));
}

/**
 * The film a details view shows for an entry: the entry when it carries `info`, else the film it
 * was saved with under `details` (a favourite, or an entry recorded while a favourite was selected).
 */
export function filmOf(entry: PortalItem): StalkerItem {
  if (entry['info']) return entry as StalkerItem;
  return ((entry['details'] as StalkerItem | undefined) ?? entry) as StalkerItem;
}

@Directive()
export abstract class PortalListPage {
  protected readonly store = inject(StalkerStore);
  private readonly playlists = inject(PlaylistsService);
  private readonly labels = toSignal(inject(TranslateService).stream(LABEL_KEYS), { initialValue: {} as Record<string, string> });

  /** Which list the page shows. */
  protected abstract readonly list: PortalList;

  /** The layout's heading key. */
  get titleTranslationString(): string {
    return this.list.titleKey;
  }

  /** The loaded list; none while it loads. */
  readonly allFavorites = signal<PortalItem[] | undefined>(undefined);
  readonly selectedCategoryId = signal<string>('movie');
  readonly itemDetails = signal<PortalItem | null>(null);
  readonly categories = computed(() => portalListTabs(this.allFavorites() ?? [], this.labels()));
  readonly shownEntries = computed(() => entriesOfTab(this.allFavorites() ?? [], this.selectedCategoryId()) as FavoriteItem[]);
  readonly detailsFilm = computed(() => {
    const entry = this.itemDetails();
    return entry ? filmOf(entry) : null;
  });

  constructor() {
    let reads = 0;
    // Loads at creation and again after every completed write of the portal lists.
    effect(() => {
      this.store.portalListsVersion();
      const read = ++reads;
      untracked(() => {
        this.allFavorites.set(undefined);
        firstValueFrom(this.list.read(this.playlists)).then(
          (entries) => read === reads && this.allFavorites.set(entries),
          (error) => {
            console.error('Portal list could not be read:', error);
            if (read === reads) this.allFavorites.set([]);
          },
        );
      });
    });
  }

  setCategoryId(categoryId: string): void {
    this.selectedCategoryId.set(categoryId);
  }

  /** A live channel plays at once; a film or serial opens its details in place of the tabs. */
  openItem(entry: PortalItem): void {
    const category = entry['category_id'] as StalkerContentType | undefined;
    if (category !== 'itv' && category !== 'vod' && category !== 'series') return;
    this.store.setSelectedContentType(category);
    this.store.setSelectedItem(entry as StalkerItem);
    if (category === 'itv') {
      this.createLinkToPlayVodItv(entry['cmd'] as string, entry['name'] as string, entry['logo'] as string);
      return;
    }
    this.itemDetails.set(entry);
  }

  backToList(): void {
    this.itemDetails.set(null);
  }

  remove(entry: PortalItem): void {
    void this.list.remove(this.store, entry);
  }

  playFilm(): void {
    const film = this.detailsFilm();
    this.createLinkToPlayVodItv(film?.cmd, film?.info?.name, film?.info?.movie_image);
  }

  createLinkToPlayVodItv(cmd?: string, title?: string, thumbnail?: string): void {
    console.debug('Create link to play VOD/ITV', cmd, title, thumbnail);
    void this.store.createLinkToPlayVod(cmd, title, thumbnail);
  }

  addToFavorites(item: StalkerItem): void {
    void this.store.addToFavorites(item);
  }

  removeFromFavorites(favoriteId: StalkerId): void {
    void this.store.removeFromFavorites(favoriteId);
  }
}
