// The one way a title reaches a player: the embedded-player dialog, mpv or VLC.
import { Injectable, inject } from '@angular/core';
import { MatDialog } from '@angular/material/dialog';
import { MatSnackBar } from '@angular/material/snack-bar';

import type { ExternalPlayerPayload } from '../../../shared/bus-messages';
import * as Bus from '../../../shared/ipc-commands';
import { ONLINE_SERVICE_URL } from '../../environments/environment';
import { IS_DESKTOP_HOST } from '../desktop-host';
import { VideoPlayer } from '../settings-store/settings.model';
import { SettingsStore } from '../settings-store/settings.store';
import { ExternalPlayerInfoDialogComponent } from '../shared/components/external-player-info-dialog/external-player-info-dialog.component';
import type {
  PlayerDialogData,
  PlayerDialogEpisode,
  PlayerDialogPlaylist,
} from './player-dialog/player-dialog.component';
import { PLAYER_DIALOG_FOCUS } from './player-focus';
import { DataService } from '../services/data.service';
import { errorText, type ExternalPlayer, PlayerDetectionService } from '../shared/services/player-detection.service';

export const VLC_DOWNLOAD_PAGE = `${ONLINE_SERVICE_URL}/vlc`;
export const VLC_NOT_FOUND_TEXT = 'VLC não encontrado. Página de download aberta no navegador.';
export const mpvNotFoundText = (player: string) => `Falha ao abrir ${player}. Verifique se está instalado.`;

/** The host's rejections that mean the player is not on this machine. */
const NOT_FOUND: Record<ExternalPlayer, string> = {
  mpv: 'Failed to launch MPV: program not found',
  vlc: 'Failed to launch VLC: program not found',
};
const NOT_FOUND_TOAST_MS = 5000;

export const PLAYER_DIALOG_SIZE = { width: '80%', maxWidth: '1200px', maxHeight: '90vh' } as const;

@Injectable({ providedIn: 'root' })
export class PlayerService {
  private readonly dataService = inject(DataService);
  private readonly settings = inject(SettingsStore);
  private readonly detection = inject(PlayerDetectionService);
  private readonly dialog = inject(MatDialog);
  private readonly snackBar = inject(MatSnackBar);
  private readonly desktop = inject(IS_DESKTOP_HOST);

  /**
   * Routes one title. Inside the desktop host the quality check may hand it to an external
   * player first; then the player setting decides. In a browser there is no external player:
   * every title that is not live opens the embedded-player dialog. Live titles with an embedded
   * setting are shown by the caller itself.
   */
  async openPlayer(
    streamUrl: string,
    title?: string | null,
    thumbnail?: string | null,
    hideExternalInfoDialog = true,
    isLiveContent = false,
    currentEpisode?: PlayerDialogEpisode | null,
    episodes?: PlayerDialogEpisode[] | null,
    playlist?: PlayerDialogPlaylist | null,
    seriesId?: number | string | null,
    onEpisodeEnded?: (() => unknown) | null,
    movieId?: number | string | null,
  ): Promise<void> {
    // A portal answer without a link plays nothing and says nothing.
    if (!streamUrl) return;
    const embedded = () =>
      this.openEmbeddedPlayer({ streamUrl, title: title ?? undefined, currentEpisode, episodes, playlist, seriesId, onEpisodeEnded, movieId });
    if (!this.desktop) {
      if (!isLiveContent) await embedded();
      return;
    }
    const setting = this.detection.playerSetting();
    if (!isLiveContent) {
      const decision = await this.detection.handleContentPlayback(streamUrl, title);
      if (decision === 'nothing') return;
      if (decision === 'embedded') return embedded();
      if (decision === 'mpv' || decision === 'vlc') {
        void this.openExternalPlayer(decision, streamUrl, title, thumbnail, hideExternalInfoDialog);
        return;
      }
    }
    if (setting === VideoPlayer.MPV || setting === VideoPlayer.VLC) {
      // Launch failures report themselves; the routing does not wait for them.
      void this.openExternalPlayer(setting, streamUrl, title, thumbnail, hideExternalInfoDialog);
      return;
    }
    if (!isLiveContent) await embedded();
  }

  /** Hands the title to mpv or VLC through the bridge, with the configured program path. */
  async openExternalPlayer(
    player: ExternalPlayer,
    streamUrl: string,
    title?: string | null,
    thumbnail?: string | null,
    hideExternalInfoDialog = true,
  ): Promise<void> {
    if (!hideExternalInfoDialog) this.dialog.open(ExternalPlayerInfoDialogComponent);
    const common = { url: streamUrl, title: title ?? undefined, thumbnail: thumbnail ?? undefined };
    try {
      if (player === 'mpv') {
        await this.dataService.sendIpcEvent(Bus.OPEN_MPV_PLAYER, {
          ...common,
          mpvPlayerPath: this.settings.mpvPlayerPath(),
        } satisfies ExternalPlayerPayload);
      } else {
        await this.dataService.sendIpcEvent(Bus.OPEN_VLC_PLAYER, {
          ...common,
          vlcPlayerPath: this.settings.vlcPlayerPath(),
        } satisfies ExternalPlayerPayload);
      }
    } catch (error) {
      // The bridge has shown the host's text already; only a missing program earns more.
      if (errorText(error) !== NOT_FOUND[player]) return;
      if (player === 'vlc') {
        window.open(VLC_DOWNLOAD_PAGE, '_blank', `noopener,left=0,top=0,width=${screen.width},height=${screen.height},resizable=yes`);
        this.snackBar.open(VLC_NOT_FOUND_TEXT, undefined, { duration: NOT_FOUND_TOAST_MS });
      } else {
        this.snackBar.open(mpvNotFoundText(player), undefined, { duration: NOT_FOUND_TOAST_MS });
      }
    }
  }

  private async openEmbeddedPlayer(data: PlayerDialogData): Promise<void> {
    // The dialog brings the embedded players with it: load it only when a title plays there.
    const { PlayerDialogComponent } = await import('./player-dialog/player-dialog.component');
    this.dialog.open(PlayerDialogComponent, { ...PLAYER_DIALOG_SIZE, ...PLAYER_DIALOG_FOCUS, data });
  }
}
