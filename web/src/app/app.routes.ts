// The top-level route table; each feature contributes its routes file and every screen loads on demand.
import { Route, UrlMatcher, UrlSegment } from '@angular/router';

import { isUnderAutomation } from './automation';
import { isDesktopHost } from './desktop-host';
import { downloadsRoutes } from './downloads/downloads.routes';
import { homeRoutes } from './home/home.routes';
import { playCheckRoutes } from './play-check/play-check.routes';
import { playerCheckRoutes, playerRoutes } from './player/player.routes';
import { settingsRoutes } from './settings/settings.routes';
import { portalRoutes, stalkerRoutes } from './stalker/stalker.routes';
import { recentlyViewedRoutes, xtreamRoutes } from './xtream-library/xtream-library.routes';
import { xtreamBrowserRoutes } from './xtream/xtream.routes';

/**
 * Matches addresses whose first segment is `segment` without consuming anything, so a feature
 * table whose root entry carries the full path ("xtreams/:id") can be mounted here.
 */
function firstSegmentIs(segment: string): UrlMatcher {
  return (segments: UrlSegment[]) => (segments[0]?.path === segment ? { consumed: [] } : null);
}

/** "xtreams/:id": the local library inside the host, the browser-edition client elsewhere. */
function xtreamEntries(desktop: boolean): Route[] {
  // The downloads page also stands inside the library's frame; nothing links there.
  return desktop ? [{ matcher: firstSegmentIs('xtreams'), children: xtreamRoutes(downloadsRoutes) }] : xtreamBrowserRoutes;
}

export function buildRoutes(desktop: boolean, automation = false): Route[] {
  return [
    ...(automation ? playerCheckRoutes : []),
    ...(automation && desktop ? playCheckRoutes : []),
    ...homeRoutes,
    ...playerRoutes,
    ...settingsRoutes,
    ...downloadsRoutes,
    ...recentlyViewedRoutes,
    ...xtreamEntries(desktop),
    ...portalRoutes,
    { matcher: firstSegmentIs('stalker'), children: stalkerRoutes },
    // Anything unknown goes back to the library.
    { path: '**', redirectTo: '' },
  ];
}

/** Read once, when the table is built at script start. */
export const routes: Route[] = buildRoutes(isDesktopHost(), isUnderAutomation());
