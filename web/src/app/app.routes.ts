// The top-level route table; feature tables are mounted here and every screen loads on demand.
import { Route, UrlMatcher, UrlSegment } from '@angular/router';

import { isDesktopHost } from './desktop-host';

const videoPlayer = () => import('./player/video-player.component').then((m) => m.VideoPlayerComponent);

/**
 * Matches addresses whose first segment is `segment` without consuming anything, so a feature
 * table whose root entry carries the full path ("xtreams/:id") can be mounted here.
 */
function firstSegmentIs(segment: string): UrlMatcher {
  return (segments: UrlSegment[]) => (segments[0]?.path === segment ? { consumed: [] } : null);
}

/** Entry 9: the local library inside the host, the browser-edition client elsewhere. */
function xtreamEntry(desktop: boolean): Route {
  return desktop
    ? { matcher: firstSegmentIs('xtreams'), loadChildren: () => import('./xtream-library/xtream.routes').then((m) => m.xtreamRoutes) }
    : {
        path: 'xtreams/:id',
        loadComponent: () =>
          import('./xtream/xtream-main-container/xtream-main-container.component').then((m) => m.XtreamMainContainerComponent),
      };
}

export function buildRoutes(desktop: boolean): Route[] {
  return [
    { path: '', pathMatch: 'full', loadComponent: () => import('./home/home.component').then((m) => m.HomeComponent) },
    { path: 'playlists', loadComponent: videoPlayer },
    { path: 'iptv', loadComponent: videoPlayer },
    { path: 'playlists/:id', loadComponent: videoPlayer },
    { path: 'settings', loadComponent: () => import('./settings/settings.component').then((m) => m.SettingsComponent) },
    { path: 'games', loadComponent: () => import('./home/games/games-of-the-day.component').then((m) => m.GamesOfTheDayComponent) },
    {
      path: 'downloads',
      loadComponent: () => import('./xtream-library/downloads/downloads.component').then((m) => m.DownloadsComponent),
    },
    {
      path: 'recent',
      loadComponent: () =>
        import('./xtream-library/recently-viewed/recently-viewed.component').then((m) => m.RecentlyViewedComponent),
    },
    xtreamEntry(desktop),
    // The earlier address of a portal: the main container without the shell.
    {
      path: 'portals/:id',
      loadComponent: () =>
        import('./stalker/stalker-main-container/stalker-main-container.component').then((m) => m.StalkerMainContainerComponent),
    },
    { matcher: firstSegmentIs('stalker'), loadChildren: () => import('./stalker/stalker.routes').then((m) => m.stalkerRoutes) },
    // Anything unknown goes back to the library.
    { path: '**', redirectTo: '' },
  ];
}

/** Read once, when the table is built at script start. */
export const routes: Route[] = buildRoutes(isDesktopHost());
