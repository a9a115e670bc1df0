// Side effects of the central store: persistence, the SQL playlist row, navigation, external players.
import { ErrorHandler, Injectable, inject } from '@angular/core';
import { MatSnackBar } from '@angular/material/snack-bar';
import { Router } from '@angular/router';
import { Actions, createEffect, ofType } from '@ngrx/effects';
import { Action, Store } from '@ngrx/store';
import { TranslateService } from '@ngx-translate/core';
import { EMPTY, Observable, catchError, concatMap, filter, firstValueFrom, from, map, mergeMap, of, switchMap, tap, withLatestFrom } from 'rxjs';

import type { BusRequest, ReqArgs, Res } from '../../../shared/bus-messages';
import { CHANNEL_SET_USER_AGENT, EPG_GET_PROGRAM, OPEN_MPV_PLAYER, OPEN_VLC_PLAYER } from '../../../shared/ipc-commands';
import type { Channel, Playlist, PlaylistMeta } from '../../../shared/playlist.interface';
import { IS_DESKTOP_HOST } from '../desktop-host';
import { DataService } from '../services/data.service';
import { DatabaseService } from '../services/database.service';
import { PlaylistsService } from '../services/playlists.service';
import { STORE_KEY, Settings, VideoPlayer } from '../settings-store/settings.model';
import { SettingsService } from '../settings-store/settings.service';
import { withCatchupQuery } from './catchup-url';
import * as Actions_ from './playlists.actions';
import { selectActive, selectActivePlaylist, selectActivePlaylistId, selectChannels } from './playlists.selectors';

const TOAST_MS = 2000;
const FAILURE_TOAST_MS = 5000;

@Injectable()
export class PlaylistEffects {
  private readonly actions$ = inject(Actions);
  private readonly store = inject(Store);
  private readonly playlists = inject(PlaylistsService);
  private readonly database = inject(DatabaseService);
  private readonly dataService = inject(DataService);
  private readonly settingsService = inject(SettingsService);
  private readonly router = inject(Router);
  private readonly snackBar = inject(MatSnackBar);
  private readonly translate = inject(TranslateService);
  private readonly errorHandler = inject(ErrorHandler);
  private readonly desktop = inject(IS_DESKTOP_HOST);

  readonly loadPlaylists$ = createEffect(
    () =>
      this.actions$.pipe(
        ofType(Actions_.loadPlaylists),
        switchMap(() =>
          from(this.loadAll()).pipe(
            map((playlists) => Actions_.loadPlaylistsSuccess({ playlists })),
            catchError((error: unknown) => this.report(error)),
          ),
        ),
      ),
  );

  readonly addPlaylist$ = createEffect(
    () =>
      this.actions$.pipe(
        ofType(Actions_.addPlaylist),
        // Every added record gets stored and exactly one navigation; none may be dropped.
        mergeMap(({ playlist }) => from(this.add(playlist)).pipe(catchError((error: unknown) => this.report(error)))),
      ),
    { dispatch: false },
  );

  readonly parsePlaylist$ = createEffect(() =>
    this.actions$.pipe(
      ofType(Actions_.parsePlaylist),
      mergeMap(({ uploadType, playlist, title, path }) => {
        try {
          return of(Actions_.addPlaylist({ playlist: this.playlists.handlePlaylistParsing(uploadType, playlist, title, path) }));
        } catch (error) {
          // The parsing service has shown its toast already.
          return this.report(error);
        }
      }),
    ),
  );

  // The reducer has already dropped the record; this makes it so in storage, or brings it back.
  readonly removePlaylist$ = createEffect(() =>
    this.actions$.pipe(
      ofType(Actions_.removePlaylist),
      mergeMap(({ playlistId }) =>
        from(this.remove(playlistId)).pipe(
          map(() => Actions_.removePlaylistSuccess({ playlistId })),
          catchError((error: unknown) => from(this.removalFailed(playlistId, error))),
        ),
      ),
    ),
  );

  readonly removeAll$ = createEffect(
    () =>
      this.actions$.pipe(
        ofType(Actions_.removeAllPlaylists),
        concatMap(() =>
          this.persist(
            from(this.removeAll()).pipe(
              tap(() => this.toast('SETTINGS.PLAYLISTS_REMOVED')),
            ),
          ),
        ),
      ),
    { dispatch: false },
  );

  readonly updatePlaylist$ = createEffect(
    () =>
      this.actions$.pipe(
        ofType(Actions_.updatePlaylist),
        mergeMap(({ playlistId, playlist }) =>
          this.persist(this.playlists.updatePlaylist(playlistId, { ...playlist, _id: playlistId })),
        ),
      ),
    { dispatch: false },
  );

  readonly updatePlaylistMeta$ = createEffect(
    () =>
      this.actions$.pipe(
        ofType(Actions_.updatePlaylistMeta),
        mergeMap(({ playlist }) => this.persist(from(this.updateMeta(playlist)))),
      ),
    { dispatch: false },
  );

  readonly updatePlaylistPositions$ = createEffect(
    () =>
      this.actions$.pipe(
        ofType(Actions_.updatePlaylistPositions),
        mergeMap(({ positionUpdates }) => this.persist(this.playlists.updatePlaylistPositions(positionUpdates))),
      ),
    { dispatch: false },
  );

  readonly addManyPlaylists$ = createEffect(
    () =>
      this.actions$.pipe(
        ofType(Actions_.addManyPlaylists),
        mergeMap(({ playlists }) =>
          this.persist(this.playlists.addManyPlaylists(playlists.filter((playlist) => !playlist.isTemporary))),
        ),
      ),
    { dispatch: false },
  );

  readonly updateManyPlaylists$ = createEffect(
    () =>
      this.actions$.pipe(
        ofType(Actions_.updateManyPlaylists),
        mergeMap(({ playlists }) => this.persist(this.playlists.updateManyPlaylists(playlists))),
      ),
    { dispatch: false },
  );

  readonly updateFavorites$ = createEffect(
    () =>
      this.actions$.pipe(
        ofType(Actions_.updateFavorites),
        withLatestFrom(this.store.select(selectActivePlaylist)),
        // One write after the other: each carries the whole list, so the last one stays, and a
        // write for another playlist is never dropped. A record without a favourites list was
        // left unchanged by the reducer: nothing to save, nothing to confirm.
        concatMap(([, record]) =>
          record && Array.isArray(record.favorites)
            ? this.persist(
                this.playlists
                  .updateFavorites(record._id, record.favorites as string[])
                  .pipe(tap(() => this.toast('CHANNELS.FAVORITES_UPDATED'))),
              )
            : EMPTY,
        ),
      ),
    { dispatch: false },
  );

  readonly setFavorites$ = createEffect(
    () =>
      this.actions$.pipe(
        ofType(Actions_.setFavorites),
        withLatestFrom(this.store.select(selectActivePlaylistId)),
        concatMap(([{ channelIds }, playlistId]) => this.persist(this.playlists.setFavorites(playlistId, channelIds))),
      ),
    { dispatch: false },
  );

  readonly setActiveChannel$ = createEffect(() =>
    this.actions$.pipe(
      ofType(Actions_.setActiveChannel),
      tap(({ channel }) => {
        void this.send(EPG_GET_PROGRAM, { channel });
        if (userAgentOf(channel)) void this.send(CHANNEL_SET_USER_AGENT, requestHeaders(channel));
        void this.openExternally(channel).catch((error: unknown) => this.errorHandler.handleError(error));
      }),
      map(({ channel }) => Actions_.setActiveChannelSuccess({ channel })),
    ),
  );

  readonly setActiveEpgProgram$ = createEffect(
    () =>
      this.actions$.pipe(
        ofType(Actions_.setActiveEpgProgram),
        withLatestFrom(this.store.select(selectActive)),
        mergeMap(([, active]) => this.persist(from(this.openCatchup(active)))),
      ),
    { dispatch: false },
  );

  readonly setAdjacentChannelAsActive$ = createEffect(() =>
    this.actions$.pipe(
      ofType(Actions_.setAdjacentChannelAsActive),
      withLatestFrom(this.store.select(selectChannels), this.store.select(selectActive)),
      // Without a list or an active channel there is no neighbour, and nothing may become active.
      filter(([, channels, active]) => channels.length > 0 && !!active),
      map(([{ direction }, channels, active]) =>
        Actions_.setActiveChannelSuccess({ channel: adjacentChannel(channels, active as Channel, direction) }),
      ),
    ),
  );

  /** Records without parsed entries; on the desktop with `updateDate` from the SQL row. */
  private async loadAll(): Promise<PlaylistMeta[]> {
    const records = await firstValueFrom(this.playlists.getAllPlaylists());
    if (!this.desktop) return records;
    const updated = await this.database.getXtreamUpdateDates();
    return records.map((record) => (updated.has(record._id) ? { ...record, updateDate: updated.get(record._id) } : record));
  }

  private async add(playlist: Playlist): Promise<void> {
    // A temporary playlist is only looked at, never kept.
    if (playlist.isTemporary) return;
    const stored = await firstValueFrom(this.playlists.addPlaylist(playlist));
    if (stored.serverUrl) {
      if (this.desktop) await this.database.createPlaylist(stored);
      await this.router.navigate(['/xtreams', stored._id]);
    } else if (stored.macAddress) {
      await this.router.navigate(['/stalker', stored._id]);
    } else {
      await this.router.navigate(['/playlists', stored._id]);
    }
  }

  /**
   * On the desktop the SQL rows first, so no library or password stays behind: their delete is
   * one transaction, and when it fails the browser-database record is still there to restore.
   */
  private async remove(id: string): Promise<void> {
    await this.removeSqlRows([id]);
    await firstValueFrom(this.playlists.deletePlaylist(id));
  }

  private async removalFailed(playlistId: string, error: unknown): Promise<Action> {
    this.errorHandler.handleError(error);
    this.snackBar.open(this.translate.instant('HOME.PLAYLISTS.REMOVE_DIALOG.FAILURE'), undefined, { duration: FAILURE_TOAST_MS });
    const stored = await this.loadAll().catch(() => []);
    return Actions_.removePlaylistFailure({ playlistId, playlist: stored.find((record) => record._id === playlistId) });
  }

  private async removeAll(): Promise<void> {
    const ids = (await firstValueFrom(this.playlists.getAllPlaylists())).map((record) => record._id);
    await firstValueFrom(this.playlists.removeAll());
    await this.removeSqlRows(ids);
  }

  private async removeSqlRows(ids: string[]): Promise<void> {
    if (!this.desktop) return;
    for (const id of ids) {
      if (!(await this.database.deletePlaylist(id))) throw new Error(`SQL rows of playlist ${id} were not deleted`);
    }
  }

  private async updateMeta(playlist: PlaylistMeta): Promise<void> {
    await firstValueFrom(this.playlists.updatePlaylistMeta(playlist));
    if (playlist.serverUrl && this.desktop) {
      await this.database.setPlaylistLastUpdated(playlist._id, playlist.updateDate ?? Date.now());
    }
  }

  private async openExternally(channel: Channel): Promise<void> {
    const settings = await this.storedSettings();
    if (!settings || channel.radio === 'true') return;
    // An entry without an address still goes out; the host refuses it with its own text.
    const url = channel.url as string;
    if (settings.player === VideoPlayer.MPV) {
      await this.send(OPEN_MPV_PLAYER, { url, mpvPlayerPath: settings.mpvPlayerPath, ...requestHeaders(channel) });
    } else if (settings.player === VideoPlayer.VLC) {
      await this.send(OPEN_VLC_PLAYER, { url, vlcPlayerPath: settings.vlcPlayerPath });
    }
  }

  private async openCatchup(active: { url?: string; epgParams?: string } | undefined): Promise<void> {
    const settings = await this.storedSettings();
    if (!settings) return;
    const url = withCatchupQuery(active?.url ?? '', active?.epgParams);
    if (settings.player === VideoPlayer.MPV) await this.send(OPEN_MPV_PLAYER, { url, mpvPlayerPath: settings.mpvPlayerPath });
    else if (settings.player === VideoPlayer.VLC) await this.send(OPEN_VLC_PLAYER, { url, vlcPlayerPath: settings.vlcPlayerPath });
  }

  /** The record as stored (no defaults, no legacy mapping); absent when there is none with a field. */
  private async storedSettings(): Promise<Partial<Settings> | undefined> {
    const stored = await firstValueFrom(this.settingsService.getValueFromKeyValueStore<Partial<Settings>>(STORE_KEY.Settings));
    return stored && typeof stored === 'object' && Object.keys(stored).length > 0 ? stored : undefined;
  }

  /** Sends a bus request without waiting for its outcome; the bridge reports failed launches. */
  private send<K extends BusRequest>(type: K, ...payload: ReqArgs<K>): Promise<Res<K> | undefined> {
    return this.dataService.sendIpcEvent(type, ...payload).catch(() => undefined);
  }

  private toast(key: string): void {
    this.snackBar.open(this.translate.instant(key), undefined, { duration: TOAST_MS });
  }

  /** Runs a persistence step; a failure goes to the global error handler and the effect lives on. */
  private persist(work: Observable<unknown>): Observable<never> {
    return work.pipe(
      mergeMap(() => EMPTY),
      catchError((error: unknown) => this.report(error)),
    );
  }

  private report(error: unknown): Observable<never> {
    this.errorHandler.handleError(error);
    return EMPTY;
  }
}

function userAgentOf(channel: Channel): string {
  return channel.http?.['user-agent'] ?? '';
}

function requestHeaders(channel: Channel): { referer?: string; userAgent: string; origin?: string } {
  return { referer: channel.http?.referrer, userAgent: userAgentOf(channel), origin: channel.http?.origin };
}

/** The neighbour of the active channel; the active one stays at either end. */
export function adjacentChannel(channels: Channel[], active: Channel, direction: 'next' | 'previous'): Channel {
  const index = channels.findIndex((channel) => channel.id === active.id);
  if (direction === 'next') return index === channels.length - 1 ? active : channels[index + 1];
  return index <= 0 ? active : channels[index - 1];
}
