// The bridge in an ordinary browser: the outside world is reached through the companion backend.
import { HttpClient, HttpErrorResponse } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { MatSnackBar } from '@angular/material/snack-bar';
import { Store } from '@ngrx/store';
import { TranslateService } from '@ngx-translate/core';
import { firstValueFrom } from 'rxjs';

import {
  BusErrorNotice,
  BusHandlers,
  getErrorMessageByStatusCode,
  ParsePlaylistByUrlPayload,
  PlaylistUpdatePayload,
  requestKeys,
  StalkerRequestPayload,
  XtreamReply,
  XtreamRequestPayload,
} from '../../../shared/bus-messages';
import * as Bus from '../../../shared/ipc-commands';
import type { Playlist } from '../../../shared/playlist.interface';
import { AppConfig } from '../../environments/environment';
import { updatePlaylist } from '../state';
import { AppEnvironment, DataService, IGNORED_BUS_REQUESTS, postToPage } from './data.service';

const ACCOUNT_INFO_ACTION = 'get_account_info';
const UNKNOWN_ERROR = 'Unknown error';

const ignore = (): undefined => undefined;

/** What the backend's "/xtream" and "/stalker" answer: the upstream answer, or why there is none. */
interface BackendReply {
  payload?: unknown;
  status?: number;
  message?: string;
}

/** `path` on the backend with the parameters appended in the given order, URL-encoded. */
export function backendAddress(path: string, params: [string, unknown][], base = AppConfig.BACKEND_URL): string {
  const query = params.map(([key, value]) => `${encodeURIComponent(key)}=${encodeURIComponent(String(value))}`);
  return `${base}${path}?${query.join('&')}`;
}

@Injectable()
export class PwaService extends DataService {
  private readonly http = inject(HttpClient);
  private readonly store = inject(Store);
  private readonly snackBar = inject(MatSnackBar);
  private readonly translate = inject(TranslateService);

  getAppVersion(): string {
    return AppConfig.version;
  }

  getAppEnvironment(): AppEnvironment {
    return 'pwa';
  }

  protected readonly busHandlers: BusHandlers = {
    ...IGNORED_BUS_REQUESTS,
    // No file playlists, external players or window in a browser.
    [Bus.AUTO_UPDATE_PLAYLISTS]: ignore,
    [Bus.OPEN_MPV_PLAYER]: ignore,
    [Bus.OPEN_VLC_PLAYER]: ignore,
    [Bus.CHECK_PLAYER_INSTALLED]: ignore,
    [Bus.DOWNLOAD_PLAYER]: ignore,
    [Bus.SET_FULLSCREEN]: ignore,
    // The replies arrive as window messages; the caller is not kept waiting.
    [Bus.PLAYLIST_PARSE_BY_URL]: (request) => void this.parsePlaylist(request),
    [Bus.PLAYLIST_UPDATE]: (request) => void this.refreshPlaylist(request),
    [Bus.XTREAM_REQUEST]: (request) => this.xtreamRequest(request),
    [Bus.STALKER_REQUEST]: (request) => this.stalkerRequest(request),
  };

  listenOn(_command: string, callback: (event: MessageEvent) => void): void {
    window.addEventListener('message', callback);
  }

  removeAllListeners(_type: string): void {
    // No host events in a browser.
  }

  fetchData<T = unknown>(): Promise<T> {
    // The local library that needs it is loaded only inside the desktop host.
    return Promise.resolve(undefined as T);
  }

  private get<T>(path: string, params: [string, unknown][]): Promise<T> {
    return firstValueFrom(this.http.get<T>(backendAddress(path, params)));
  }

  private async parsePlaylist({ url, isTemporary }: ParsePlaylistByUrlPayload): Promise<void> {
    try {
      const playlist = await this.get<Playlist>('/parse', [['url', url]]);
      postToPage({ type: Bus.PLAYLIST_PARSE_RESPONSE, payload: { ...playlist, isTemporary } });
    } catch (error) {
      const status = error instanceof HttpErrorResponse ? error.status : 0;
      postToPage({ type: Bus.ERROR, message: getErrorMessageByStatusCode(status), status } satisfies BusErrorNotice);
    }
  }

  private async refreshPlaylist({ id, url }: PlaylistUpdatePayload): Promise<void> {
    let playlist: Playlist;
    try {
      playlist = await this.get<Playlist>('/parse', [['url', url]]);
    } catch {
      postToPage({ type: Bus.ERROR } satisfies BusErrorNotice);
      return;
    }
    this.store.dispatch(updatePlaylist({ playlistId: id, playlist }));
    this.snackBar.open(this.translate.instant('HOME.PLAYLISTS.PLAYLIST_UPDATE_SUCCESS'), undefined, { duration: 2000 });
  }

  private async xtreamRequest({ url, params }: XtreamRequestPayload): Promise<XtreamReply | BusErrorNotice | undefined> {
    const action = params['action'];
    // The account check reads a missing answer as "unavailable"; it wants no notice.
    const silent = action === ACCOUNT_INFO_ACTION;
    try {
      const reply = await this.get<BackendReply | null>('/xtream', [['url', url], ...Object.entries(params)]);
      if (reply && 'payload' in reply && reply.payload !== undefined) {
        const record: XtreamReply = { type: Bus.XTREAM_RESPONSE, payload: reply.payload, action, params: requestKeys(params) };
        postToPage(record);
        return record;
      }
      if (silent) return undefined;
      const notice: BusErrorNotice = { type: Bus.ERROR, status: reply?.status, message: reply?.message || UNKNOWN_ERROR };
      postToPage(notice);
      return notice;
    } catch (error) {
      if (silent) return undefined;
      const body = (error instanceof HttpErrorResponse ? error.error : undefined) as BackendReply | undefined;
      const notice: BusErrorNotice = { type: Bus.ERROR, status: body?.status, message: body?.message || UNKNOWN_ERROR };
      postToPage(notice);
      return undefined;
    }
  }

  private async stalkerRequest({ url, params, macAddress }: StalkerRequestPayload): Promise<unknown> {
    try {
      const reply = await this.get<BackendReply>('/stalker', [['url', url], ...Object.entries(params), ['macAddress', macAddress]]);
      return reply?.payload;
    } catch (error) {
      const message = failureText(error);
      postToPage({ type: Bus.ERROR, message: message || 'Error: not found', status: 404 } satisfies BusErrorNotice);
      throw new Error(message || 'Error: not found', { cause: error });
    }
  }
}

/** The text of a failed backend call: the status line for an HTTP error status, else the error's own text. */
function failureText(error: unknown): string {
  if (error instanceof HttpErrorResponse) {
    const failedStatus = error.status !== 0 && (error.status < 200 || error.status > 299);
    return failedStatus ? `Error: ${error.statusText} (Status: ${error.status})` : error.message;
  }
  return error instanceof Error ? error.message : String(error ?? '');
}
