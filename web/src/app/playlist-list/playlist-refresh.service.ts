// Reads a listed playlist again from its source: M3U over the bus, Xtream Codes list by list.
import { Injectable, inject } from '@angular/core';
import { MatDialog, MatDialogRef } from '@angular/material/dialog';
import { MatSnackBar } from '@angular/material/snack-bar';
import { Router } from '@angular/router';
import { Store } from '@ngrx/store';
import { TranslateService } from '@ngx-translate/core';

import { PLAYLIST_UPDATE } from '../../../shared/ipc-commands';
import type { PlaylistMeta } from '../../../shared/playlist.interface';
import { DataService } from '../services/data.service';
import { updatePlaylistMeta } from '../state/playlists.actions';
import { updateRequest } from './playlist-library';
import { RefreshProgressDialogComponent } from './refresh-progress-dialog.component';
import { DatabaseService, XtreamLists } from '../services/database.service';
import { XtreamCodeActions } from '../../../shared/xtream-codes';
import { XtreamApiService, type XtreamListAction } from '../services/xtream-api.service';

interface FetchStep {
  progress: number;
  message: string;
  action: XtreamListAction;
  into: 'categories' | 'content';
  key: keyof XtreamLists;
}

export const XTREAM_FETCH_STEPS: readonly FetchStep[] = [
  { progress: 5, message: 'Buscando categorias ao vivo...', action: XtreamCodeActions.GetLiveCategories, into: 'categories', key: 'live' },
  { progress: 15, message: 'Buscando categorias de filmes...', action: XtreamCodeActions.GetVodCategories, into: 'categories', key: 'movies' },
  { progress: 25, message: 'Buscando categorias de séries...', action: XtreamCodeActions.GetSeriesCategories, into: 'categories', key: 'series' },
  { progress: 35, message: 'Buscando canais ao vivo...', action: XtreamCodeActions.GetLiveStreams, into: 'content', key: 'live' },
  { progress: 50, message: 'Buscando filmes...', action: XtreamCodeActions.GetVodStreams, into: 'content', key: 'movies' },
  { progress: 70, message: 'Buscando séries...', action: XtreamCodeActions.GetSeries, into: 'content', key: 'series' },
];

export const XTREAM_REFRESH_ERROR = 'Erro ao atualizar playlist Xtream';

/** Bar position while saving: 85 to 100 by the share of content rows stored. */
export function savingProgress(saved: number, total: number): number {
  return Math.min(85 + (saved / total) * 15, 100);
}

@Injectable({ providedIn: 'root' })
export class PlaylistRefreshService {
  private readonly dataService = inject(DataService);
  private readonly xtreamApi = inject(XtreamApiService);
  private readonly database = inject(DatabaseService);
  private readonly dialog = inject(MatDialog);
  private readonly snackBar = inject(MatSnackBar);
  private readonly router = inject(Router);
  private readonly store = inject(Store);
  private readonly translate = inject(TranslateService);

  /** Chooses the refresh by the record's fields; resolves when the refresh has been started or finished. */
  async refresh(item: PlaylistMeta): Promise<void> {
    if (item.url || item.filePath) return this.refreshM3u(item);
    if (item.serverUrl) return this.refreshXtream(item);
    if (item.macAddress) {
      const opened = await this.router.navigate(['stalker', item._id]);
      if (opened) this.toast('Portal Stalker verificado com sucesso', 2000);
      return;
    }
    this.toast('Tipo de playlist não suportado para atualização', 2000);
  }

  /** Not awaited: the reply arrives as "PLAYLIST:UPDATE_RESPONSE"; a failure keeps the old record. */
  private refreshM3u(item: PlaylistMeta): void {
    this.dataService.sendIpcEvent(PLAYLIST_UPDATE, updateRequest(item)).catch((error: unknown) => {
      console.error('Playlist refresh failed:', error);
      this.toast(this.translate.instant('HOME.PLAYLISTS.PLAYLIST_UPDATE_ERROR'), 3000);
    });
  }

  private async refreshXtream(item: PlaylistMeta): Promise<void> {
    const dialogRef: MatDialogRef<RefreshProgressDialogComponent> = this.dialog.open(RefreshProgressDialogComponent, {
      data: { progress: 0 },
      disableClose: true,
    });
    let open = true;
    dialogRef.afterClosed().subscribe(() => (open = false));
    const report = (progress: number, message: string) => {
      if (open) dialogRef.componentInstance?.updateProgress(progress, message);
    };

    try {
      const lists: Record<FetchStep['into'], XtreamLists> = {
        categories: { live: [], movies: [], series: [] },
        content: { live: [], movies: [], series: [] },
      };
      for (const step of XTREAM_FETCH_STEPS) {
        report(step.progress, step.message);
        const answer = await this.xtreamApi.getListForRefresh(
          { serverUrl: item.serverUrl ?? '', username: item.username ?? '', password: item.password ?? '' },
          step.action,
        );
        // As it came: the rebuild keeps a kind whose answer is not a list, and [] empties it.
        lists[step.into][step.key] = answer;
      }

      report(85, 'Salvando dados no banco...');
      const { content } = lists;
      const total = [content.live, content.movies, content.series].reduce<number>(
        (sum, list) => sum + (Array.isArray(list) ? list.length : 0),
        0,
      );
      await this.database.refreshXtreamData(item._id, lists.categories, content, (saved) => {
        if (total > 0) report(savingProgress(saved, total), 'Salvando dados...');
      });

      report(100, 'Atualização concluída!');
      this.store.dispatch(updatePlaylistMeta({ playlist: { ...item, updateDate: Date.now() } }));
      this.toast(`Playlist ${item.title ?? ''} atualizada com sucesso!`, 3000);
    } catch (error) {
      console.error('Xtream refresh failed:', error);
      dialogRef.close();
      this.toast(XTREAM_REFRESH_ERROR, 3000);
    }
  }

  private toast(text: string, duration: number): void {
    this.snackBar.open(text, undefined, { duration });
  }
}
