// Read-only facts of one playlist, with the M3U export of the stored playlist.
import { DatePipe } from '@angular/common';
import { ChangeDetectionStrategy, Component, OnInit, computed, inject, signal } from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MatCheckboxModule } from '@angular/material/checkbox';
import { MAT_DIALOG_DATA, MatDialogModule } from '@angular/material/dialog';
import { MatFormFieldModule } from '@angular/material/form-field';
import { MatIconModule } from '@angular/material/icon';
import { MatInputModule } from '@angular/material/input';
import { MatSnackBar } from '@angular/material/snack-bar';
import { TranslatePipe, TranslateService } from '@ngx-translate/core';
import { firstValueFrom } from 'rxjs';

import { PlaylistUpdateState, type PlaylistMeta } from '../../../../../shared/playlist.interface';
import { expirySeconds } from '../../../../../shared/xtream-codes';
import { IS_DESKTOP_HOST } from '../../../desktop-host';
import { HostClient } from '../../../services/host-client';
import { injectInterfaceLocale, shortLocalDate } from '../../../services/interface-locale';
import { PlaylistsService } from '../../../services/playlists.service';
import { XtreamApiService } from '../../../services/xtream-api.service';

@Component({
  selector: 'app-playlist-info',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    DatePipe,
    MatDialogModule,
    MatFormFieldModule,
    MatInputModule,
    MatCheckboxModule,
    MatButtonModule,
    MatIconModule,
    TranslatePipe,
  ],
  templateUrl: './playlist-info.component.html',
  styles: `
    .info-field {
      width: 100%;
    }
    .auto-update-description {
      font-size: 0.8rem;
      opacity: 0.7;
    }
    .actions-gap {
      flex: 1;
    }
  `,
})
export class PlaylistInfoComponent implements OnInit {
  private readonly xtreamApi = inject(XtreamApiService);
  private readonly playlistsService = inject(PlaylistsService);
  private readonly host = inject(HostClient);
  private readonly snackBar = inject(MatSnackBar);
  private readonly translate = inject(TranslateService);

  readonly playlist = inject<PlaylistMeta>(MAT_DIALOG_DATA);
  private readonly expiry = signal<Date | null>(null);
  private readonly locale = injectInterfaceLocale();
  readonly formattedExpDate = computed(() => {
    const expiry = this.expiry();
    return expiry ? shortLocalDate(expiry, this.locale()) : null;
  });
  readonly isDesktop = inject(IS_DESKTOP_HOST);
  readonly updateFailed = this.playlist.updateState === PlaylistUpdateState.NOT_UPDATED;
  /** Export exists only for M3U records. */
  readonly canExport = !this.playlist.serverUrl && !this.playlist.portalUrl;

  ngOnInit(): void {
    void this.loadExpirationDate();
  }

  async loadExpirationDate(): Promise<void> {
    const { serverUrl, username, password } = this.playlist;
    if (!serverUrl || !username || !password) return;
    try {
      const answer = await this.xtreamApi.getAccountInfo({ serverUrl, username, password });
      const seconds = expirySeconds(answer);
      if (seconds !== undefined) this.expiry.set(new Date(seconds * 1000));
    } catch (error) {
      console.error('Could not load the account expiry:', error);
    }
  }

  async exportPlaylist(): Promise<void> {
    let text: string;
    try {
      text = await firstValueFrom(this.playlistsService.getRawPlaylistById(this.playlist._id));
    } catch (error) {
      console.error('The stored playlist could not be read:', error);
      return;
    }
    const title = this.playlist.title;
    if (!this.isDesktop) {
      this.download(text, title || 'exported.m3u');
      return;
    }
    try {
      const path = await this.host.dialog.save({
        filters: [{ name: 'Playlist', extensions: ['m3u8'] }],
        defaultPath: `${title || 'exported'}.m3u8`,
      });
      if (!path) return;
      await this.host.fs.writeTextFile(path, text);
      this.toast('HOME.PLAYLISTS.INFO_DIALOG.PLAYLIST_EXPORT_SUCCESS');
    } catch (error) {
      console.error('Playlist export failed:', error);
      this.toast('HOME.PLAYLISTS.INFO_DIALOG.PLAYLIST_EXPORT_ERROR');
    }
  }

  private download(text: string, name: string): void {
    const link = document.createElement('a');
    link.href = 'data:text/plain;charset=utf-8,' + encodeURIComponent(text);
    link.download = name;
    link.style.display = 'none';
    document.body.appendChild(link);
    link.click();
    link.remove();
  }

  private toast(key: string): void {
    this.snackBar.open(this.translate.instant(key), this.translate.instant('CLOSE'), { duration: 3000 });
  }
}
