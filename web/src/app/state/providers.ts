// Providers that set up the central store at bootstrap.

import { EnvironmentProviders, isDevMode, makeEnvironmentProviders } from '@angular/core';
import { provideRouterStore, routerReducer } from '@ngrx/router-store';
import { provideStore } from '@ngrx/store';
import { provideStoreDevtools } from '@ngrx/store-devtools';

import { playlistReducer } from './playlists.reducer';
import { PLAYLIST_STATE_KEY } from './playlists.state';

/** Root state `router` + `playlistState`; needs provideRouter() beside it. */
export function providePlaylistStore(): EnvironmentProviders {
  return makeEnvironmentProviders([
    provideStore({ router: routerReducer, [PLAYLIST_STATE_KEY]: playlistReducer }),
    provideRouterStore(),
    provideStoreDevtools({ maxAge: 25, logOnly: !isDevMode() }),
  ]);
}
