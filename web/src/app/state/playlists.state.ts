// Shape and initial value of the central store's feature branch.

import { createEntityAdapter, EntityState } from '@ngrx/entity';

import type { Channel, PlaylistMeta } from '../../../shared/playlist.interface';
import type { EpgProgram } from './playlists.actions';

export const PLAYLIST_STATE_KEY = 'playlistState';

export type ActiveChannel = Partial<Channel> & { epgParams: string };

export interface PlaylistsCollection extends EntityState<PlaylistMeta> {
  selectedId: string;
  allPlaylistsLoaded: boolean;
  selectedFilters: string[];
}

export interface PlaylistState {
  active?: ActiveChannel;
  currentEpgProgram?: EpgProgram;
  epgAvailable: boolean;
  channels: Channel[];
  playlists: PlaylistsCollection;
  currentPlaylistId?: string;
}

export const playlistsAdapter = createEntityAdapter<PlaylistMeta>({ selectId: (playlist) => playlist._id });

export const initialPlaylistState: PlaylistState = {
  active: undefined,
  currentEpgProgram: undefined,
  epgAvailable: false,
  channels: [],
  playlists: playlistsAdapter.getInitialState({
    selectedId: '',
    allPlaylistsLoaded: false,
    selectedFilters: ['m3u', 'xtream', 'stalker'],
  }),
  currentPlaylistId: undefined,
};
