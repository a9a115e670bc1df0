// Routes of the Stalker portal client, mounted by the app's route table.
import { Routes } from '@angular/router';

const loadMainContainer = () =>
  import('./stalker-main-container/stalker-main-container.component').then((m) => m.StalkerMainContainerComponent);
// The library's poster grid serves the portal too; its route data names the store it works on.
const loadContentView = () =>
  import('../library/category-content-view/category-content-view.component').then((m) => m.CategoryContentViewComponent);

/** The screens below one portal's address. */
export const stalkerChildRoutes: Routes = [
  { path: '', pathMatch: 'full', redirectTo: 'vod' },
  {
    path: 'vod',
    loadComponent: loadMainContainer,
    children: [{ path: ':categoryId', loadComponent: loadContentView, data: { api: 'stalker', contentType: 'vod' } }],
  },
  { path: 'itv', loadComponent: loadMainContainer },
  {
    path: 'series',
    loadComponent: loadMainContainer,
    children: [{ path: ':categoryId', loadComponent: loadContentView, data: { api: 'stalker', contentType: 'series' } }],
  },
  {
    path: 'favorites',
    loadComponent: () => import('./stalker-favorites/stalker-favorites.component').then((m) => m.StalkerFavoritesComponent),
  },
  {
    path: 'recent',
    loadComponent: () => import('./recently-viewed/recently-viewed.component').then((m) => m.RecentlyViewedComponent),
  },
  {
    path: 'search',
    loadComponent: () => import('./stalker-search/stalker-search.component').then((m) => m.StalkerSearchComponent),
  },
];

/** The client's child table; its one root entry carries the full path. */
export const stalkerRoutes: Routes = [
  {
    path: 'stalker/:id',
    loadComponent: () => import('./stalker-shell/stalker-shell.component').then((m) => m.StalkerShellComponent),
    children: stalkerChildRoutes,
  },
];

/** The earlier address of a portal: the main container alone, on whatever portal the store holds. */
export const portalRoutes: Routes = [{ path: 'portals/:id', loadComponent: loadMainContainer }];
