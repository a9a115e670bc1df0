// Routes of the local Xtream Codes library, and the library screens the root component opens as dialogs.
import { Route, Routes } from '@angular/router';

import { downloadsRoutes } from '../downloads/downloads.routes';
import { remountWhenIdChanges } from '../services/route-reuse';

/** The library search, also opened as a full-window dialog (Ctrl+F). */
export const loadSearchResults = () =>
  import('./search-results/search-results.component').then((m) => m.SearchResultsComponent);

/** The recently viewed list, a page of its own and a full-window dialog (Ctrl+R). */
export const loadRecentlyViewed = () =>
  import('./recently-viewed/recently-viewed.component').then((m) => m.RecentlyViewedComponent);

const loadMainContainer = () =>
  import('./xtream-main-container/xtream-main-container.component').then((m) => m.XtreamMainContainerComponent);
const loadContentView = () =>
  import('./category-content-view/category-content-view.component').then((m) => m.CategoryContentViewComponent);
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
  // The same page as the top-level "/downloads", inside the library's frame; nothing links here.
  ...downloadsRoutes,
];

/** The library's child table; its one root entry carries the full path. */
export const xtreamRoutes: Routes = [
  remountWhenIdChanges({
    path: 'xtreams/:id',
    loadComponent: () => import('./xtream-shell/xtream-shell.component').then((m) => m.XtreamShellComponent),
    children: libraryChildRoutes,
  } satisfies Route),
];

/** The recently viewed list outside any library shell. */
export const recentlyViewedRoutes: Routes = [{ path: 'recent', loadComponent: loadRecentlyViewed }];
