// The bridge inside the desktop host: bus requests become host commands, host HTTP and file reads.

import { Injectable, inject } from '@angular/core';
import { MatSnackBar } from '@angular/material/snack-bar';

import {
  AutoUpdateResponse,
  BusErrorNotice,
  BusHandlers,
  ExternalPlayerPayload,
  getErrorMessageByStatusCode,
  ParsePlaylistByUrlPayload,
  PLAYLIST_UPDATED_MESSAGE,
  PLAYLISTS_UPDATED_MESSAGE,
  PlaylistUpdatePayload,
  requestKeys,
  StalkerRequestPayload,
  XtreamReply,
  XtreamRequestPayload,
} from '../../../shared/bus-messages';
import * as Bus from '../../../shared/ipc-commands';
import { Parser } from '../../../shared/m3u-parser';
import type { Playlist, PlaylistMeta } from '../../../shared/playlist.interface';
import { createPlaylistObject } from '../../../shared/playlist.utils';
import { APP_VERSION, AppEnvironment, DataService, IGNORED_BUS_REQUESTS, postToPage } from './data.service';
import { HostClient, HostHttpResponse, Unlisten } from './host-client';

export const HOST_EVENT_PREFIX = 'host:';
const TOAST = { action: 'Close', duration: 5000 };
export const HTML_INSTEAD_OF_JSON = 'API returned HTML instead of JSON. This usually indicates an authentication or server error.';

/** Error with the HTTP status that caused it. */
export class HttpStatusError extends Error {
  constructor(
    readonly status: number,
    readonly statusText: string,
  ) {
    super(`Error: ${statusText} (Status: ${status})`);
  }
}

/** `url` with every entry of `params` appended, in record order, form-encoded. */
export function appendQuery(url: string, params: Record<string, unknown> = {}): string {
  const address = new URL(url);
  for (const [key, value] of Object.entries(params)) address.searchParams.append(key, String(value));
  return address.toString();
}

/** Error notice of a failed playlist download; an HTTP status is named, transport failures carry none. */
export function downloadErrorNotice(error: unknown): BusErrorNotice {
  if (!(error instanceof HttpStatusError)) return { type: Bus.ERROR, message: getErrorMessageByStatusCode(undefined) };
  const message =
    error.status === 413
      ? getErrorMessageByStatusCode(413)
      : `The playlist download failed with HTTP status ${error.status}${error.statusText ? ' ' + error.statusText : ''}`;
  return { type: Bus.ERROR, message, status: error.status };
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

@Injectable()
export class DesktopService extends DataService {
  private readonly host = inject(HostClient);
  private readonly snackBar = inject(MatSnackBar);
  /** Ending functions of host-event subscriptions, by subscription key. */
  readonly eventListeners = new Map<string, Unlisten>();

  constructor() {
    super();
    this.subscribeHostEvent('player-error', (payload) =>
      this.snackBar.open(`Player Error: ${String(payload)}`, TOAST.action, { duration: TOAST.duration }),
    );
  }

  getAppVersion(): string {
    return APP_VERSION;
  }

  getAppEnvironment(): AppEnvironment {
    return 'desktop';
  }

  listenOn(command: string, callback: (event: any) => void): void {
    if (command.startsWith(HOST_EVENT_PREFIX)) {
      this.subscribeHostEvent(command.slice(HOST_EVENT_PREFIX.length), callback, command, true);
      return;
    }
    window.addEventListener('message', callback);
  }

  removeAllListeners(type: string): void {
    if (type === 'all') {
      for (const stop of this.eventListeners.values()) void Promise.resolve(stop()).catch(() => undefined);
      this.eventListeners.clear();
      return;
    }
    const stop = this.eventListeners.get(type);
    if (stop) {
      this.eventListeners.delete(type);
      void Promise.resolve(stop()).catch(() => undefined);
    }
  }

  protected readonly busHandlers: BusHandlers = {
    ...IGNORED_BUS_REQUESTS,
    // The reply arrives as a window message; the caller is not kept waiting.
    [Bus.PLAYLIST_PARSE_BY_URL]: (request) => void this.parsePlaylistByUrl(request),
    [Bus.PLAYLIST_UPDATE]: (request) => this.updatePlaylist(request),
    [Bus.AUTO_UPDATE_PLAYLISTS]: (records) => this.autoUpdate(records ?? []),
    [Bus.XTREAM_REQUEST]: (request) => this.xtreamRequest(request),
    [Bus.STALKER_REQUEST]: (request) => this.stalkerRequest(request),
    [Bus.OPEN_MPV_PLAYER]: (request) => this.openMpv(request),
    [Bus.OPEN_VLC_PLAYER]: (request) => this.openVlc(request),
    [Bus.CHECK_PLAYER_INSTALLED]: ({ player, path }) => this.host.invoke('check_player_installed', path ? { player, path } : { player }),
    [Bus.DOWNLOAD_PLAYER]: ({ player }) => this.host.invoke('download_player', { player }),
    [Bus.SET_FULLSCREEN]: (request) => this.setFullscreen(request.fullscreen),
  };

  async fetchData<T = unknown>(url: string, queryParams: Record<string, unknown>, signal?: AbortSignal): Promise<T> {
    const response = await this.host.http.request({ method: 'GET', url: appendQuery(url, queryParams) }, signal);
    if (!response.ok) throw new HttpStatusError(response.status, response.statusText);
    const text = response.text();
    try {
      return JSON.parse(text) as T;
    } catch (error) {
      if (text.includes('<html') || text.includes('<!DOCTYPE')) throw new Error(HTML_INSTEAD_OF_JSON);
      throw new Error(`Failed to parse API response as JSON: ${errorText(error)}`);
    }
  }

  override async fetchHeldBody(url: string, queryParams: Record<string, unknown>): Promise<number> {
    const head = await this.host.http.send({ method: 'GET', url: appendQuery(url, queryParams) });
    if (head.status < 200 || head.status > 299) {
      await this.host.http.discard(head.rid);
      throw new HttpStatusError(head.status, head.statusText);
    }
    return head.rid;
  }

  private subscribeHostEvent(
    event: string,
    callback: (value: any) => void,
    key: string = event,
    wholeEvent = false,
  ): void {
    this.host
      .listen(event, (record) => callback(wholeEvent ? record : record.payload))
      .then((stop) => {
        const previous = this.eventListeners.get(key);
        this.eventListeners.set(key, stop);
        if (previous) void Promise.resolve(previous()).catch(() => undefined);
      })
      .catch((error) => console.error(`Could not subscribe to host event ${event}:`, errorText(error)));
  }

  /** GET as text; a status outside 2xx is an error naming it, never read as a playlist. */
  private async downloadText(url: string): Promise<string> {
    const response = await this.host.http.request({ method: 'GET', url });
    if (!response.ok) throw new HttpStatusError(response.status, response.statusText);
    return response.text();
  }

  private async parsePlaylistByUrl(request: ParsePlaylistByUrlPayload): Promise<void> {
    try {
      const text = await this.downloadText(request.url);
      const record = createPlaylistObject(request.title, Parser.parse(text), request.url, 'URL');
      postToPage({ type: Bus.PLAYLIST_PARSE_RESPONSE, payload: { ...record, isTemporary: request.isTemporary } });
    } catch (error) {
      console.error('Playlist download failed:', errorText(error));
      postToPage(downloadErrorNotice(error));
    }
  }

  private async rebuild(record: { _id: string; title?: string }, text: string, source: string, kind: 'FILE' | 'URL') {
    const playlist = createPlaylistObject(record.title, Parser.parse(text), source, kind);
    return { ...playlist, _id: record._id };
  }

  private async updatePlaylist(request: PlaylistUpdatePayload): Promise<void> {
    const playlist = request.filePath
      ? await this.rebuild({ _id: request.id, title: request.title }, await this.host.fs.readTextFile(request.filePath), request.filePath, 'FILE')
      : await this.rebuild({ _id: request.id, title: request.title }, await this.downloadText(request.url ?? ''), request.url ?? '', 'URL');
    postToPage({ type: Bus.PLAYLIST_UPDATE_RESPONSE, payload: { message: PLAYLIST_UPDATED_MESSAGE, playlist } });
  }

  private async autoUpdate(records: PlaylistMeta[]): Promise<void> {
    const playlists: Playlist[] = [];
    for (const record of records) {
      if (!record.filePath) continue;
      const text = await this.host.fs.readTextFile(record.filePath);
      playlists.push(await this.rebuild(record, text, record.filePath, 'FILE'));
    }
    const payload: AutoUpdateResponse = { message: PLAYLISTS_UPDATED_MESSAGE, playlists };
    postToPage({ type: Bus.AUTO_UPDATE_PLAYLISTS_RESPONSE, payload });
  }

  private async xtreamRequest(request: XtreamRequestPayload): Promise<XtreamReply | BusErrorNotice> {
    const response: HostHttpResponse = await this.host.http.request({
      method: 'GET',
      url: appendQuery(`${request.url}/player_api.php`, request.params),
    });
    if (!response.ok) throw new HttpStatusError(response.status, response.statusText);
    const answer: unknown = response.json();
    const reply: XtreamReply | BusErrorNotice = answer
      ? { type: Bus.XTREAM_RESPONSE, payload: answer, action: request.params?.['action'], params: requestKeys(request.params) }
      : { type: Bus.ERROR, status: response.status, message: 'Unknown error' };
    postToPage(reply);
    return reply;
  }

  private async stalkerRequest(request: StalkerRequestPayload): Promise<unknown> {
    try {
      const response = await this.host.http.request({
        method: 'GET',
        url: appendQuery(request.url, request.params),
        headers: { Cookie: `mac=${request.macAddress}` },
      });
      if (!response.ok) throw new HttpStatusError(response.status, response.statusText);
      return response.json();
    } catch (error) {
      const message = errorText(error) || 'Error: not found';
      postToPage({ type: Bus.ERROR, message, status: 404 } satisfies BusErrorNotice);
      return undefined;
    }
  }

  private async setFullscreen(fullscreen: boolean): Promise<void> {
    try {
      await this.host.invoke('set_fullscreen', { fullscreen: Boolean(fullscreen) });
    } catch (error) {
      console.error('Error setting fullscreen:', errorText(error));
      throw error;
    }
  }

  private async openMpv(request: ExternalPlayerPayload): Promise<number | null> {
    try {
      return await this.host.invoke('open_in_mpv', {
        url: request.url,
        path: request.mpvPlayerPath || '',
        title: request.title ?? '',
        thumbnail: request.thumbnail ?? '',
        ...this.playerHeaders(request),
      });
    } catch (error) {
      this.snackBar.open(`Error launching MPV: ${errorText(error)}`, TOAST.action, { duration: TOAST.duration });
      throw error;
    }
  }

  private async openVlc(request: ExternalPlayerPayload): Promise<null> {
    try {
      return await this.host.invoke('open_in_vlc', {
        url: request.url,
        path: request.vlcPlayerPath || '',
        ...this.playerHeaders(request),
      });
    } catch (error) {
      this.snackBar.open(`Error launching VLC: ${errorText(error)}`, TOAST.action, { duration: TOAST.duration });
      throw error;
    }
  }

  private playerHeaders(request: ExternalPlayerPayload): { userAgent?: string; referer?: string; origin?: string } {
    const headers: { userAgent?: string; referer?: string; origin?: string } = {};
    if ('userAgent' in request && request.userAgent !== undefined) headers.userAgent = request.userAgent;
    if ('referer' in request && request.referer !== undefined) headers.referer = request.referer;
    if ('origin' in request && request.origin !== undefined) headers.origin = request.origin;
    return headers;
  }
}
