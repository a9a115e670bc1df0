// Pure reducer of the central store's feature branch.

import { createReducer, on } from '@ngrx/store';

import type { PlaylistMeta } from '../../../shared/playlist.interface';
import * as Actions from './playlists.actions';
import { initialPlaylistState, PlaylistState, playlistsAdapter } from './playlists.state';

const NULLABLE_META_FIELDS = ['serverUrl', 'username', 'password', 'macAddress', 'portalUrl'] as const;

/** Unix seconds of the catch-up start (read to the minute) and of now, as the player query. */
export function catchupQuery(start: string, now: number = Date.now()): string {
  const from = Math.floor(Date.parse(start) / 60_000) * 60;
  return `?utc=${from}&lutc=${Math.floor(now / 1000)}`;
}

function metaChanges(stored: PlaylistMeta, given: PlaylistMeta): Partial<PlaylistMeta> {
  const changes: Partial<PlaylistMeta> = {
    title: given.title,
    autoRefresh: given.autoRefresh ? given.autoRefresh : false,
    userAgent: given.userAgent,
    updateDate: given.updateDate,
  };
  for (const field of NULLABLE_META_FIELDS) {
    // null keeps the stored value; a field left out keeps it too.
    const value = given[field];
    changes[field] = value === null || value === undefined ? stored[field] : value;
  }
  return changes;
}

function updateSelected(state: PlaylistState, change: (entry: PlaylistMeta) => Partial<PlaylistMeta> | null): PlaylistState {
  const id = state.playlists.selectedId;
  const entry = id ? state.playlists.entities[id] : undefined;
  if (!entry) return state;
  const changes = change(entry);
  if (!changes) return state;
  return { ...state, playlists: playlistsAdapter.updateOne({ id, changes }, state.playlists) };
}

export const playlistReducer = createReducer(
  initialPlaylistState,
  on(Actions.loadPlaylistsSuccess, (state, { playlists }) => ({
    ...state,
    playlists: { ...playlistsAdapter.addMany(playlists, state.playlists), allPlaylistsLoaded: true },
  })),
  // A temporary playlist is only looked at; it never joins the library.
  on(Actions.addPlaylist, (state, { playlist }) =>
    playlist.isTemporary ? state : { ...state, playlists: playlistsAdapter.addOne(playlist, state.playlists) },
  ),
  on(Actions.addManyPlaylists, (state, { playlists }) => ({
    ...state,
    playlists: playlistsAdapter.addMany(playlists, state.playlists),
  })),
  on(Actions.removePlaylist, (state, { playlistId }) => ({
    ...state,
    playlists: playlistsAdapter.removeOne(playlistId, state.playlists),
  })),
  // The removal was shown at once; a failed one brings back what is still stored.
  on(Actions.removePlaylistFailure, (state, { playlist }) =>
    playlist ? { ...state, playlists: playlistsAdapter.upsertOne(playlist, state.playlists) } : state,
  ),
  on(Actions.removeAllPlaylists, (state) => ({
    ...state,
    playlists: playlistsAdapter.removeAll(state.playlists),
  })),
  on(Actions.updatePlaylistMeta, (state, { playlist }) => {
    const stored = state.playlists.entities[playlist._id];
    if (!stored) return state;
    return {
      ...state,
      playlists: playlistsAdapter.updateOne({ id: playlist._id, changes: metaChanges(stored, playlist) }, state.playlists),
    };
  }),
  on(Actions.updatePlaylist, (state, { playlistId, playlist }) => {
    if (!state.playlists.entities[playlistId]) return state;
    const changes: Partial<PlaylistMeta> = {
      ...playlist,
      _id: playlistId,
      updateDate: Date.now(),
      favorites: [],
      count: playlist.playlist?.items?.length ?? 0,
      userAgent: playlist.userAgent,
    };
    return { ...state, playlists: playlistsAdapter.updateOne({ id: playlistId, changes }, state.playlists) };
  }),
  on(Actions.updateManyPlaylists, (state, { playlists }) => {
    const now = Date.now();
    const updates = playlists.map((playlist) => ({ id: playlist._id, changes: { ...playlist, updateDate: now } }));
    return { ...state, playlists: playlistsAdapter.updateMany(updates, state.playlists) };
  }),
  on(Actions.updatePlaylistPositions, (state, { positionUpdates }) => ({
    ...state,
    playlists: playlistsAdapter.updateMany(positionUpdates, state.playlists),
  })),
  on(Actions.setActivePlaylist, (state, { playlistId }) => ({
    ...state,
    playlists: { ...state.playlists, selectedId: playlistId },
  })),
  on(Actions.setSelectedFilters, (state, { selectedFilters }) => ({
    ...state,
    playlists: { ...state.playlists, selectedFilters },
  })),
  on(Actions.setCurrentPlaylistId, (state, { playlistId }) => ({ ...state, currentPlaylistId: playlistId })),
  on(Actions.updateFavorites, (state, { channel }) =>
    updateSelected(state, (entry) => {
      if (!Array.isArray(entry.favorites)) return null;
      const favorites = entry.favorites.includes(channel.id)
        ? entry.favorites.filter((id) => id !== channel.id)
        : [...entry.favorites, channel.id];
      return { favorites };
    }),
  ),
  on(Actions.setFavorites, (state, { channelIds }) => updateSelected(state, () => ({ favorites: [...channelIds] }))),
  on(Actions.setActiveChannelSuccess, (state, { channel }) => ({ ...state, active: { ...channel, epgParams: '' } })),
  on(Actions.resetActiveChannel, (state) => ({ ...state, active: undefined })),
  on(Actions.setActiveEpgProgram, (state, { program }) => ({
    ...state,
    active: { ...state.active, epgParams: catchupQuery(program.start) },
  })),
  on(Actions.resetActiveEpgProgram, (state) => ({ ...state, active: { ...state.active, epgParams: '' } })),
  on(Actions.setCurrentEpgProgram, (state, { program }) => ({ ...state, currentEpgProgram: program })),
  on(Actions.setEpgAvailableFlag, (state, { value }) => ({ ...state, epgAvailable: value })),
  on(Actions.setChannels, (state, { channels }) => ({ ...state, channels })),
);
