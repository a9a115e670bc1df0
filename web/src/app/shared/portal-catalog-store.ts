// The members the shared category views use on whichever store serves them (library or Stalker).
import { InjectionToken, type Signal, type Type } from '@angular/core';

export interface PortalCatalogStore {
  readonly limit: Signal<number>;
  readonly page: Signal<number>;
  readonly currentPlaylist: Signal<unknown>;
  readonly selectedItem: Signal<unknown>;
  readonly getSelectedCategory: Signal<unknown>;
  readonly getPaginatedContent: Signal<readonly unknown[]>;
  readonly isPaginatedContentLoading: Signal<boolean>;
  readonly getTotalPages: Signal<number>;
  /** The titles of the selected category, all pages together. */
  readonly getTotalItems: Signal<number>;
  setSelectedCategory(categoryId: number | string | null): void;
  setPage(page: number): void;
  setLimit(limit: number): void;
  setSelectedItem(item: any): void;
  createLinkToPlayVod(...args: any[]): unknown;
  addToFavorites(...args: any[]): unknown;
  removeFromFavorites(...args: any[]): unknown;
}

/**
 * The portal's store as the shared category screens see it; the Stalker client binds its store
 * here. Screens of the local library use the library store of their shell instead.
 */
export const PORTAL_CATALOG_STORE = new InjectionToken<PortalCatalogStore>('PORTAL_CATALOG_STORE');

/** The portal's serial details, which the shared category grid shows for a selected serial. */
export const PORTAL_SERIES_VIEW = new InjectionToken<Type<unknown>>('PORTAL_SERIES_VIEW');
