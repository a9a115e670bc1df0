// Routes of the local Xtream Codes library.
import { Route, Routes } from '@angular/router';

import { loadRecentlyViewed, loadSearchResults } from '../library/library-pages';
import { remountWhenIdChanges } from '../services/route-reuse';

const loadMainContainer = () =>
  import('./xtream-main-container/xtream-main-container.component').then((m) => m.XtreamMainContainerComponent);
const loadContentView = () =>
  import('../library/category-content-view/category-content-view.component').then((m) => m.CategoryContentViewComponent);
const loadLiveLayout = () =>
  import('./live-stream-layout/live-stream-layout.component').then((m) => m.LiveStreamLayoutComponent);

/** The screens below one account's address. */
export const libraryChildRoutes: Routes = [
  { path: '', pathMatch: 'full', redirectTo: 'vod' },
  // The layout has no outlet: it reads the child's category and the stream query itself.
  { path: 'live', loadComponent: loadLiveLayout, children: [{ path: ':categoryId', loadComponent: loadLiveLayout }] },
  {
    path: 'vod',
    loadComponent: loadMainContainer,
    children: [
      { path: ':categoryId', loadComponent: loadContentView },
      {
        path: ':categoryId/:vodId',
        loadComponent: () => import('./vod-details/vod-details.component').then((m) => m.VodDetailsComponent),
      },
    ],
  },
  {
    path: 'series',
    loadComponent: loadMainContainer,
    children: [
      { path: ':categoryId', loadComponent: loadContentView },
      {
        path: ':categoryId/:serialId',
        loadComponent: () => import('./serial-details/serial-details.component').then((m) => m.SerialDetailsComponent),
      },
    ],
  },
  { path: 'favorites', loadComponent: () => import('./favorites/favorites.component').then((m) => m.FavoritesComponent) },
  { path: 'recent', loadComponent: loadRecentlyViewed },
  { path: 'search', loadComponent: loadSearchResults },
];

/**
 * The library's child table; its one root entry carries the full path. `framedPages` are pages
 * of other features shown inside the library's frame, after the library's own.
 */
export function xtreamRoutes(framedPages: Routes = []): Routes {
  return [
    remountWhenIdChanges({
      path: 'xtreams/:id',
      loadComponent: () => import('./xtream-shell/xtream-shell.component').then((m) => m.XtreamShellComponent),
      children: [...libraryChildRoutes, ...framedPages],
    } satisfies Route),
  ];
}

/** The recently viewed list outside any library shell. */
export const recentlyViewedRoutes: Routes = [{ path: 'recent', loadComponent: loadRecentlyViewed }];
