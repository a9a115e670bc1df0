// Routes of the local Xtream Codes library, and the library screens the root component opens as dialogs.
import { Routes } from '@angular/router';

import { downloadsRoutes } from '../downloads/downloads.routes';

/** The library search, also opened as a full-window dialog (Ctrl+F). */
export const loadSearchResults = () =>
  import('./search-results/search-results.component').then((m) => m.SearchResultsComponent);

/** The recently viewed list, a page of its own and a full-window dialog (Ctrl+R). */
export const loadRecentlyViewed = () =>
  import('./recently-viewed/recently-viewed.component').then((m) => m.RecentlyViewedComponent);

/** The library's child table; its one root entry carries the full path. */
export const xtreamRoutes: Routes = [
  {
    path: 'xtreams/:id',
    loadComponent: () => import('./xtream-shell/xtream-shell.component').then((m) => m.XtreamShellComponent),
    children: [
      { path: 'favorites', loadComponent: () => import('./favorites/favorites.component').then((m) => m.FavoritesComponent) },
      { path: 'search', loadComponent: loadSearchResults },
      { path: 'recent', loadComponent: loadRecentlyViewed },
      { path: 'vod/:categoryId/:vodId', loadComponent: () => import('./vod-details/vod-details.component').then((m) => m.VodDetailsComponent) },
      {
        path: 'series/:categoryId/:serialId',
        loadComponent: () => import('./serial-details/serial-details.component').then((m) => m.SerialDetailsComponent),
      },
      // The same page as the top-level "/downloads", inside the library's frame; nothing links here.
      ...downloadsRoutes,
    ],
  },
];

/** The recently viewed list outside any library shell. */
export const recentlyViewedRoutes: Routes = [{ path: 'recent', loadComponent: loadRecentlyViewed }];
