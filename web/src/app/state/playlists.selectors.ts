// Selectors of the central store, including the router connector's branch.

import { getRouterSelectors } from '@ngrx/router-store';
import { createFeatureSelector, createSelector } from '@ngrx/store';

import type { PlaylistMeta } from '../../../shared/playlist.interface';
import { PLAYLIST_STATE_KEY, PlaylistState, playlistsAdapter } from './playlists.state';

export const {
  selectCurrentRoute,
  selectFragment,
  selectQueryParams,
  selectQueryParam,
  selectRouteParams,
  selectRouteParam,
  selectRouteData,
  selectRouteDataParam,
  selectUrl,
  selectTitle,
} = getRouterSelectors();

const { selectAll } = playlistsAdapter.getSelectors();

export const selectPlaylistState = createFeatureSelector<PlaylistState>(PLAYLIST_STATE_KEY);
export const selectIsEpgAvailable = createSelector(selectPlaylistState, (state) => state.epgAvailable);
export const selectActive = createSelector(selectPlaylistState, (state) => state.active);
export const selectCurrentEpgProgram = createSelector(selectPlaylistState, (state) => state.currentEpgProgram);
export const selectChannels = createSelector(selectPlaylistState, (state) => state.channels);

const selectCollection = createSelector(selectPlaylistState, (state) => state.playlists);
const selectEntities = createSelector(selectCollection, (collection) => collection.entities);

export const selectPlaylistsLoadingFlag = createSelector(selectCollection, (c) => c.allPlaylistsLoaded);
export const selectAllPlaylistsMeta = createSelector(selectCollection, (c) => selectAll(c));
export const selectActiveTypeFilters = createSelector(selectCollection, (c) => c.selectedFilters);
export const selectActivePlaylistId = createSelector(selectCollection, (c) => c.selectedId);

export const selectActivePlaylist = createSelector(selectEntities, selectActivePlaylistId, (entities, id) =>
  id ? (entities[id] ?? null) : null,
);

export const selectPlaylistTitle = createSelector(selectActivePlaylist, (entry) =>
  entry ? entry.title || entry.filename || 'Untitled playlist' : 'Untitled playlist',
);

export const selectFavorites = createSelector(selectActivePlaylist, (entry) => entry?.favorites ?? []);

export const selectPlaylistById = (id: string) =>
  createSelector(selectEntities, (entities): PlaylistMeta | undefined => entities[id]);

const selectCurrentPlaylistId = createSelector(selectPlaylistState, (state) => state.currentPlaylistId);

export const selectCurrentPlaylist = createSelector(
  selectEntities,
  selectRouteParam('id'),
  selectCurrentPlaylistId,
  (entities, routeId, currentId): PlaylistMeta | undefined =>
    (routeId ? entities[routeId] : undefined) ?? (currentId ? entities[currentId] : undefined),
);
