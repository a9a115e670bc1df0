// The one client of the Xtream Codes player API; each request keeps the parameter order of its caller.

import { Injectable, inject } from '@angular/core';

import {
  GET_ACCOUNT_INFO,
  XtreamAccount,
  XtreamAccountInfo,
  XtreamCodeActions,
  XtreamId,
  XtreamSeriesInfo,
  XtreamVodInfo,
  playerApiUrl,
} from '../../../shared/xtream-codes';
import type { BusErrorNotice, XtreamReply } from '../../../shared/bus-messages';
import { XTREAM_REQUEST } from '../../../shared/ipc-commands';
import { DataService } from './data.service';

/** The six list actions of the import and the refresh. */
export type XtreamListAction =
  | XtreamCodeActions.GetLiveCategories
  | XtreamCodeActions.GetVodCategories
  | XtreamCodeActions.GetSeriesCategories
  | XtreamCodeActions.GetLiveStreams
  | XtreamCodeActions.GetVodStreams
  | XtreamCodeActions.GetSeries;

@Injectable({ providedIn: 'root' })
export class XtreamApiService {
  private readonly dataService = inject(DataService);

  /** A list as the server answered it: not necessarily an array, and null stays null. */
  getList(account: XtreamAccount, action: XtreamListAction, signal?: AbortSignal): Promise<unknown> {
    return this.get(account, { action, username: account.username, password: account.password }, signal);
  }

  /**
   * The same request as getList, its answer left with the host for the store to read there; resolves
   * with the body's request id, or null when the bridge keeps no bodies (then use getList).
   */
  getListBody(account: XtreamAccount, action: XtreamListAction): Promise<number> | null {
    if (!this.dataService.fetchHeldBody) return null;
    return this.dataService.fetchHeldBody(playerApiUrl(account.serverUrl), { action, username: account.username, password: account.password });
  }

  /** A list for the refresh of the playlist library, with the credentials first. */
  getListForRefresh(account: XtreamAccount, action: XtreamListAction): Promise<unknown> {
    return this.get(account, { username: account.username, password: account.password, action });
  }

  getVodInfo(account: XtreamAccount, vodId: XtreamId): Promise<XtreamVodInfo> {
    return this.get(account, { action: XtreamCodeActions.GetVodInfo, username: account.username, password: account.password, vod_id: vodId });
  }

  getSeriesInfo(account: XtreamAccount, seriesId: XtreamId): Promise<XtreamSeriesInfo> {
    return this.get(account, {
      action: XtreamCodeActions.GetSeriesInfo,
      username: account.username,
      password: account.password,
      series_id: seriesId,
    });
  }

  /** The short guide of one channel: an object whose `epg_listings` should be an array. */
  getShortEpg(account: XtreamAccount, streamId: XtreamId, limit: number): Promise<{ epg_listings?: unknown } | null> {
    return this.get(account, {
      action: XtreamCodeActions.GetShortEpg,
      username: account.username,
      password: account.password,
      stream_id: streamId,
      limit,
    });
  }

  getAccountInfo(account: XtreamAccount): Promise<XtreamAccountInfo | null> {
    return this.get(account, { username: account.username, password: account.password, action: GET_ACCOUNT_INFO });
  }

  /** The account information as the login's check asks for it, password first; `signal` cancels it. */
  checkAccount(account: XtreamAccount, signal?: AbortSignal): Promise<XtreamAccountInfo | null> {
    return this.get(account, { password: account.password, username: account.username, action: GET_ACCOUNT_INFO }, signal);
  }

  /**
   * The account information through the bus request "XTREAM_REQUEST", password first (the
   * status check on both editions, and the login's check in a browser, whose backend has no
   * cancel); the bridge also posts its reply or error notice to the page.
   */
  async requestAccountInfo(account: XtreamAccount): Promise<XtreamAccountInfo | undefined> {
    const params = { password: account.password, username: account.username, action: GET_ACCOUNT_INFO };
    const reply = await this.dataService.sendIpcEvent(XTREAM_REQUEST, { url: account.serverUrl, params });
    return payloadOf(reply);
  }

  private get<T>(account: XtreamAccount, params: Record<string, unknown>, signal?: AbortSignal): Promise<T> {
    const url = playerApiUrl(account.serverUrl);
    return signal ? this.dataService.fetchData<T>(url, params, signal) : this.dataService.fetchData<T>(url, params);
  }
}

/** The player API's answer inside a bus reply; an error notice or no reply carries none. */
function payloadOf(reply: XtreamReply | BusErrorNotice | undefined): XtreamAccountInfo | undefined {
  return reply && 'payload' in reply ? (reply.payload as XtreamAccountInfo) : undefined;
}
