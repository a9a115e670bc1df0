// Records posted to the page's own window by the bridges, and the shared error texts.

import type { Playlist } from './playlist.interface';

/** A reply to a bus request. */
export interface BusReply<P = unknown> {
  type: string;
  payload: P;
}

/** Every failure a bridge reports to the screens. */
export interface BusErrorNotice {
  /** Always "ERROR". */
  type: string;
  message?: string;
  status?: number;
}

/** Answer to "XTREAM_REQUEST". */
export interface XtreamReply<P = unknown> {
  type: 'XTREAM_RESPONSE';
  payload: P;
  action: unknown;
}

export type BusMessage = BusReply | BusErrorNotice | XtreamReply;

/** One bus notice that a component answers. */
export interface IpcCommand {
  id: string;
  callback: (data: any) => void;
}

export interface ParsePlaylistByUrlPayload {
  url: string;
  title?: string;
  isTemporary?: boolean;
}

export interface PlaylistUpdatePayload {
  id: string;
  title: string;
  url?: string;
  filePath?: string;
}

export interface PlaylistUpdateResponse {
  message: string;
  playlist: Playlist;
}

export interface AutoUpdateResponse {
  message: string;
  playlists: Playlist[];
}

export interface XtreamRequestPayload {
  url: string;
  params: Record<string, unknown>;
}

export interface StalkerRequestPayload {
  url: string;
  params: Record<string, unknown>;
  macAddress: string;
}

export interface ExternalPlayerPayload {
  url: string;
  mpvPlayerPath?: string;
  vlcPlayerPath?: string;
  title?: string;
  thumbnail?: string;
  userAgent?: string;
  referer?: string;
  origin?: string;
}

export const PLAYLIST_UPDATED_MESSAGE = 'Success! The playlist was successfully updated';
export const PLAYLISTS_UPDATED_MESSAGE = 'Success! The playlists were successfully updated';

/** The error-notice text of a failed playlist download, chosen by its status. */
export function getErrorMessageByStatusCode(status?: number): string {
  switch (status) {
    case 0:
      return 'The backend is not reachable';
    case 413:
      return 'This file is too big. Use standalone or self-hosted version of the app.';
    default:
      return 'Something went wrong';
  }
}

/** Whether a posted message's data is a bus record (an object with a text `type`). */
export function isBusMessage(data: unknown): data is BusMessage {
  return typeof data === 'object' && data !== null && typeof (data as { type?: unknown }).type === 'string';
}
