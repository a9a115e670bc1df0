// Requests of the Xtream Codes player API, each with its parameters in the order its caller sends them.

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
import { DataService } from '../services/data.service';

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

  private get<T>(account: XtreamAccount, params: Record<string, unknown>, signal?: AbortSignal): Promise<T> {
    return this.dataService.fetchData<T>(playerApiUrl(account.serverUrl), params, signal);
  }
}
