import { TestBed } from '@angular/core/testing';
import { ActivatedRouteSnapshot, Router, provideRouter } from '@angular/router';

import { buildRoutes } from './app.routes';

/** Navigates without an outlet (screens are resolved, not rendered) and names what was reached. */
async function reach(url: string, desktop: boolean, automation = false): Promise<{ url: string; screen: string | undefined; params: Record<string, string> }> {
  TestBed.resetTestingModule();
  TestBed.configureTestingModule({ providers: [provideRouter(buildRoutes(desktop, automation))] });
  const router = TestBed.inject(Router);
  await router.navigateByUrl(url);
  let route: ActivatedRouteSnapshot = router.routerState.snapshot.root;
  while (route.firstChild) route = route.firstChild;
  const component = route.component as { name?: string } | null;
  return { url: router.url, screen: component?.name?.replace(/^_+/, ''), params: route.params };
}

describe('route table', () => {
  it.each<[string, boolean, string, string, Record<string, string>]>([
    ['/', true, '/', 'HomeComponent', {}],
    ['/playlists/abc', true, '/playlists/abc', 'VideoPlayerComponent', { id: 'abc' }],
    ['/playlists', true, '/playlists', 'VideoPlayerComponent', {}],
    ['/iptv', false, '/iptv', 'VideoPlayerComponent', {}],
    ['/settings', true, '/settings', 'SettingsComponent', {}],
    ['/games', true, '/games', 'GamesOfTheDayComponent', {}],
    ['/downloads', true, '/downloads', 'DownloadsComponent', {}],
    ['/recent', true, '/recent', 'RecentlyViewedComponent', {}],
    ['/xtreams/abc', true, '/xtreams/abc/vod', 'XtreamMainContainerComponent', {}],
    ['/xtreams/abc/vod/7', true, '/xtreams/abc/vod/7', 'CategoryContentViewComponent', { categoryId: '7' }],
    ['/xtreams/abc/vod/-1/99', true, '/xtreams/abc/vod/-1/99', 'VodDetailsComponent', { categoryId: '-1', vodId: '99' }],
    ['/xtreams/abc/series/3', true, '/xtreams/abc/series/3', 'CategoryContentViewComponent', { categoryId: '3' }],
    ['/xtreams/abc/series/3/8', true, '/xtreams/abc/series/3/8', 'SerialDetailsComponent', { categoryId: '3', serialId: '8' }],
    ['/xtreams/abc/live', true, '/xtreams/abc/live', 'LiveStreamLayoutComponent', {}],
    ['/xtreams/abc/live/4?streamId=9', true, '/xtreams/abc/live/4?streamId=9', 'LiveStreamLayoutComponent', { categoryId: '4' }],
    ['/xtreams/abc/favorites', true, '/xtreams/abc/favorites', 'FavoritesComponent', {}],
    ['/xtreams/abc/recent', true, '/xtreams/abc/recent', 'RecentlyViewedComponent', {}],
    ['/xtreams/abc/search', true, '/xtreams/abc/search', 'SearchResultsComponent', {}],
    ['/xtreams/abc/downloads', true, '/xtreams/abc/downloads', 'DownloadsComponent', {}],
    ['/xtreams/abc/favorites', true, '/xtreams/abc/favorites', 'FavoritesComponent', {}],
    ['/xtreams/abc/search', true, '/xtreams/abc/search', 'SearchResultsComponent', {}],
    ['/xtreams/abc/recent', true, '/xtreams/abc/recent', 'RecentlyViewedComponent', {}],
    ['/xtreams/abc', false, '/xtreams/abc', 'XtreamMainContainerComponent', { id: 'abc' }],
    ['/stalker/abc', true, '/stalker/abc/vod', 'StalkerMainContainerComponent', {}],
    ['/stalker/abc/itv', false, '/stalker/abc/itv', 'StalkerMainContainerComponent', {}],
    ['/stalker/abc/series/c%201', true, '/stalker/abc/series/c%201', 'CategoryContentViewComponent', { categoryId: 'c 1' }],
    ['/stalker/abc/vod/7', true, '/stalker/abc/vod/7', 'CategoryContentViewComponent', { categoryId: '7' }],
    ['/stalker/abc/favorites', true, '/stalker/abc/favorites', 'StalkerFavoritesComponent', {}],
    ['/stalker/abc/recent', true, '/stalker/abc/recent', 'RecentlyViewedComponent', {}],
    ['/stalker/abc/search', true, '/stalker/abc/search', 'StalkerSearchComponent', {}],
    ['/stalker/abc/itv/5', true, '/', 'HomeComponent', {}],
    ['/portals/abc', true, '/portals/abc', 'StalkerMainContainerComponent', { id: 'abc' }],
    ['/portals/abc/vod/1', true, '/', 'HomeComponent', {}],
    ['/nothing-here', true, '/', 'HomeComponent', {}],
    ['/settings/x', true, '/', 'HomeComponent', {}],
    ['/xtreams', true, '/', 'HomeComponent', {}],
    ['/xtreams', false, '/', 'HomeComponent', {}],
    ['/stalker', true, '/', 'HomeComponent', {}],
  ])('%s (desktop %s) ends on %s with %s', async (url, desktop, finalUrl, screen, params) => {
    const reached = await reach(url, desktop);
    expect(reached).toEqual({ url: finalUrl, screen, params });
  });
});

describe('automation pages', () => {
  it.each<[boolean, boolean, string]>([
    [true, true, 'PlayCheckComponent'],
    [true, false, 'HomeComponent'],
    [false, true, 'HomeComponent'],
  ])('desktop %s, under WebDriver %s: the play check reaches %s', async (desktop, automation, screen) => {
    expect((await reach('/__play-check', desktop, automation)).screen).toBe(screen);
  });

});
