// Records posted to the page's own window by the bridges, and the shared error texts.

import * as Bus from './ipc-commands';
import type { Channel, Playlist, PlaylistMeta } from './playlist.interface';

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
  /** The request's own keys (`vod_id`, `category_id`, ...): a details answer names no title, its request does. */
  params?: Record<string, unknown>;
}

const NOT_CARRIED_BACK: ReadonlySet<string> = new Set(['username', 'password', 'action']);

/** A player-API request's parameters as its answer carries them back: without the credentials and the action. */
export function requestKeys(params: Record<string, unknown> | undefined): Record<string, unknown> {
  return Object.fromEntries(Object.entries(params ?? {}).filter(([key]) => !NOT_CARRIED_BACK.has(key)));
}

export type BusMessage = BusReply | BusErrorNotice | XtreamReply;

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

/** Request headers a stream needs; each may be absent or empty. */
export interface ChannelHeadersPayload {
  referer?: string;
  userAgent?: string;
  origin?: string;
}

export type ExternalPlayer = 'mpv' | 'vlc';

/**
 * Bus request name → [payload, answer]. Every bridge handles every name (see `BusHandlers`);
 * an answer includes `undefined` where a bridge accepts the request and does nothing.
 */
export interface BusRequestMap {
  // Accepted and ignored by both bridges; the senders stay because the names are fixed.
  [Bus.EPG_GET_PROGRAM]: [{ channel: Channel }, void];
  [Bus.CHANNEL_SET_USER_AGENT]: [ChannelHeadersPayload, void];
  [Bus.SETTINGS_UPDATE]: [object, void];
  [Bus.SET_MPV_PLAYER_PATH]: [string, void];
  [Bus.SET_VLC_PLAYER_PATH]: [string, void];
  [Bus.OPEN_FILE]: [void, void];
  [Bus.MIGRATE_PLAYLISTS]: [void, void];
  [Bus.DELETE_ALL_PLAYLISTS]: [void, void];

  [Bus.PLAYLIST_PARSE_BY_URL]: [ParsePlaylistByUrlPayload, void];
  [Bus.PLAYLIST_UPDATE]: [PlaylistUpdatePayload, void];
  [Bus.AUTO_UPDATE_PLAYLISTS]: [PlaylistMeta[], void];
  [Bus.XTREAM_REQUEST]: [XtreamRequestPayload, XtreamReply | BusErrorNotice | undefined];
  [Bus.STALKER_REQUEST]: [StalkerRequestPayload, unknown];
  [Bus.OPEN_MPV_PLAYER]: [ExternalPlayerPayload, number | null | undefined];
  [Bus.OPEN_VLC_PLAYER]: [ExternalPlayerPayload, null | undefined];
  [Bus.CHECK_PLAYER_INSTALLED]: [{ player: ExternalPlayer; path?: string }, boolean | undefined];
  [Bus.DOWNLOAD_PLAYER]: [{ player: ExternalPlayer }, boolean | undefined];
  [Bus.SET_FULLSCREEN]: [{ fullscreen: boolean }, void];
}

export type BusRequest = keyof BusRequestMap;
export type Req<K extends BusRequest> = BusRequestMap[K][0];
export type Res<K extends BusRequest> = BusRequestMap[K][1];
/** The payload argument of a request: omitted for names that carry none. */
export type ReqArgs<K extends BusRequest> = Req<K> extends void ? [] : [payload: Req<K>];

/** What a bridge does for each request; the compiler checks that no name is left out. */
export type BusHandlers = { [K in BusRequest]: (payload: Req<K>) => Promise<Res<K>> | Res<K> };

/** A notice that carries nothing but its name. */
export interface BusSignal<T extends string = string> {
  type: T;
}

/** Notice name → the record posted to the page's window. */
export interface BusNoticeMap {
  [Bus.PLAYLIST_PARSE_RESPONSE]: BusReply<Playlist & { isTemporary?: boolean }>;
  [Bus.PLAYLIST_UPDATE_RESPONSE]: BusReply<PlaylistUpdateResponse>;
  [Bus.AUTO_UPDATE_PLAYLISTS_RESPONSE]: BusReply<AutoUpdateResponse>;
  [Bus.XTREAM_RESPONSE]: XtreamReply;
  [Bus.ERROR]: BusErrorNotice;
  [Bus.SHOW_WHATS_NEW]: BusSignal;
  [Bus.VIEW_SETTINGS]: BusSignal;
  [Bus.VIEW_ADD_PLAYLIST]: BusSignal;
  [Bus.REMOTE_CONTROL_CHANGE_CHANNEL]: BusSignal & { payload?: unknown };
  [Bus.EPG_GET_PROGRAM_DONE]: BusSignal;
}

export type BusNotice = keyof BusNoticeMap;

/** One bus notice that a component answers, its handler typed by the notice's record. */
export type IpcCommand<K extends BusNotice = BusNotice> = {
  [N in K]: { id: N; callback: (data: BusNoticeMap[N]) => void };
}[K];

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
