// Actions of the central store: the playlist list and the global (player) state.

import { createAction, props } from '@ngrx/store';

import type { EpgProgram } from '../../../shared/host-commands';
import type { Channel, Playlist, PlaylistMeta, UploadType } from '../../../shared/playlist.interface';

export type { EpgProgram };

export interface PositionUpdate {
  id: string;
  changes: { position: number };
}

// The type texts are fixed (other tools and logs know them), and several differ from
// what createActionGroup would derive from the creator names, so each is spelled out.
const PLAYLISTS = '[PLAYLISTS STORE]';
const GLOBAL = '[GLOBAL STORE]';

export const loadPlaylists = createAction(`${PLAYLISTS} Load playlists from db`);
export const loadPlaylistsSuccess = createAction(
  `${PLAYLISTS} Successfully loaded playlists from db`,
  props<{ playlists: PlaylistMeta[] }>(),
);
export const addPlaylist = createAction(`${PLAYLISTS} Add new playlist`, props<{ playlist: Playlist }>());
export const addManyPlaylists = createAction(`${PLAYLISTS} Add many playlists`, props<{ playlists: Playlist[] }>());
export const removePlaylist = createAction(`${PLAYLISTS} Remove playlist by id`, props<{ playlistId: string }>());
export const removePlaylistSuccess = createAction(`${PLAYLISTS} Playlist removed`, props<{ playlistId: string }>());
/** The removal failed; `playlist` is the record as it is still stored, absent when none is left. */
export const removePlaylistFailure = createAction(
  `${PLAYLISTS} Playlist removal failed`,
  props<{ playlistId: string; playlist?: PlaylistMeta }>(),
);
export const updatePlaylistMeta = createAction(
  `${PLAYLISTS} update playlist meta`,
  props<{ playlist: PlaylistMeta }>(),
);
export const updatePlaylist = createAction(
  `${PLAYLISTS} update playlist`,
  props<{ playlistId: string; playlist: Playlist }>(),
);
export const updateManyPlaylists = createAction(
  `${PLAYLISTS} Update many playlists (auto-update mechanism)`,
  props<{ playlists: Playlist[] }>(),
);
export const parsePlaylist = createAction(
  `${PLAYLISTS} parse playlist`,
  props<{ uploadType: UploadType; playlist: string; title: string; path?: string }>(),
);
export const setActivePlaylist = createAction(`${PLAYLISTS} set active playlist`, props<{ playlistId: string }>());

export const updateFavorites = createAction(
  `${GLOBAL} Add/remove provided channel to the favorites`,
  props<{ channel: Channel }>(),
);
export const setFavorites = createAction(`${GLOBAL} Set favorites`, props<{ channelIds: string[] }>());
export const setActiveChannel = createAction(`${GLOBAL} Set active channel`, props<{ channel: Channel }>());
export const resetActiveChannel = createAction(`${GLOBAL} Reset active channel`);
export const setActiveChannelSuccess = createAction(
  `${GLOBAL} Set active channel success`,
  props<{ channel: Channel }>(),
);
export const setActiveEpgProgram = createAction(
  `${GLOBAL} Sets the given timestamp for the epg program`,
  props<{ program: EpgProgram }>(),
);
export const setCurrentEpgProgram = createAction(
  `${GLOBAL} Updates the active epg program for the active channel`,
  props<{ program?: EpgProgram }>(),
);
export const resetActiveEpgProgram = createAction(`${GLOBAL} Reset active epg program`);
export const setEpgAvailableFlag = createAction(
  `${GLOBAL} Set whether guide data exists for the active channel`,
  props<{ value: boolean }>(),
);
export const setChannels = createAction(`${GLOBAL} Set channels`, props<{ channels: Channel[] }>());
export const updatePlaylistPositions = createAction(
  `${GLOBAL} Update playlist positions`,
  props<{ positionUpdates: PositionUpdate[] }>(),
);
export const removeAllPlaylists = createAction(`${GLOBAL} Remove all playlists`);
export const setAdjacentChannelAsActive = createAction(
  `${GLOBAL} Set adjacent channel as active`,
  props<{ direction: 'next' | 'previous' }>(),
);
export const setSelectedFilters = createAction(`${GLOBAL} Set selected filters`, props<{ selectedFilters: string[] }>());
export const setCurrentPlaylistId = createAction(`${GLOBAL} Set current playlist id`, props<{ playlistId: string }>());

/** The playlist-list actions ("[PLAYLISTS STORE] …"). */
export const PlaylistActions = {
  loadPlaylists,
  loadPlaylistsSuccess,
  addPlaylist,
  addManyPlaylists,
  removePlaylist,
  removePlaylistSuccess,
  removePlaylistFailure,
  updatePlaylistMeta,
  updatePlaylist,
  updateManyPlaylists,
  parsePlaylist,
  setActivePlaylist,
};

/** The player and library-wide actions ("[GLOBAL STORE] …"). */
export const GlobalActions = {
  updateFavorites,
  setFavorites,
  setActiveChannel,
  resetActiveChannel,
  setActiveChannelSuccess,
  setActiveEpgProgram,
  setCurrentEpgProgram,
  resetActiveEpgProgram,
  setEpgAvailableFlag,
  setChannels,
  updatePlaylistPositions,
  removeAllPlaylists,
  setAdjacentChannelAsActive,
  setSelectedFilters,
  setCurrentPlaylistId,
};
