// Modal that hosts one import form, chosen by the type it is opened with.
import { ChangeDetectionStrategy, Component, inject } from '@angular/core';
import { MAT_DIALOG_DATA, MatDialogModule, MatDialogRef } from '@angular/material/dialog';
import { MatSnackBar } from '@angular/material/snack-bar';
import { Store } from '@ngrx/store';
import { TranslateService } from '@ngx-translate/core';

import { PLAYLIST_PARSE_BY_URL } from '../../../../../shared/ipc-commands';
import { getFilenameFromUrl } from '../../../../../shared/playlist.utils';
import { DataService } from '../../../services/data.service';
import { parsePlaylist } from '../../../state';
import { FileSelectedEvent, FileUploadComponent } from '../import-forms/file-upload/file-upload.component';
import { StalkerPortalImportComponent } from '../import-forms/stalker-portal-import/stalker-portal-import.component';
import { TextImportComponent } from '../import-forms/text-import/text-import.component';
import { UrlUploadComponent } from '../import-forms/url-upload/url-upload.component';
import { XtreamCodeImportComponent } from '../import-forms/xtream-code-import/xtream-code-import.component';

export type PlaylistImportType = 'file' | 'url' | 'text' | 'stalker' | 'xtream' | 'server-list';

export interface AddPlaylistDialogData {
  type: PlaylistImportType | string;
  serverUrl?: string;
  serverName?: string;
}

@Component({
  selector: 'app-add-playlist',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    MatDialogModule,
    FileUploadComponent,
    UrlUploadComponent,
    TextImportComponent,
    StalkerPortalImportComponent,
    XtreamCodeImportComponent,
  ],
  template: `
    <h2 mat-dialog-title>Adicionar Lista</h2>
    <mat-dialog-content class="mat-typography">
      @switch (playlistType) {
        @case ('file') {
          <app-file-upload
            (fileRejected)="rejectFile($event)"
            (fileSelected)="handlePlaylist($event)"
            (closeDialog)="closeDialog()"
          />
        }
        @case ('url') {
          <app-url-upload (urlAdded)="sendPlaylistsUrl($event)" />
        }
        @case ('text') {
          <app-text-import (textAdded)="uploadAsText($event)" />
        }
        @case ('stalker') {
          <app-stalker-portal-import (addClicked)="closeDialog()" />
        }
        @case ('xtream') {
          <app-xtream-code-import
            [initialServerUrl]="serverUrl"
            [initialServerName]="serverName"
            (addClicked)="closeDialog()"
          />
        }
        @case ('server-list') {
          <app-xtream-code-import
            [initialServerUrl]="serverUrl"
            [initialServerName]="serverName"
            (addClicked)="closeDialog()"
          />
        }
      }
    </mat-dialog-content>
  `,
})
export class AddPlaylistDialogComponent {
  private readonly data = inject<AddPlaylistDialogData>(MAT_DIALOG_DATA);
  private readonly dialogRef = inject(MatDialogRef<AddPlaylistDialogComponent>);
  private readonly store = inject(Store);
  private readonly snackBar = inject(MatSnackBar);
  private readonly translate = inject(TranslateService);
  private readonly dataService = inject(DataService);

  readonly playlistType = this.data?.type;
  // A server name without an address is dropped.
  readonly serverUrl = this.data?.serverUrl ? this.data.serverUrl : undefined;
  readonly serverName = this.data?.serverUrl ? this.data.serverName : undefined;

  handlePlaylist({ uploadEvent, file }: FileSelectedEvent): void {
    const result = (uploadEvent.target as FileReader | null)?.result;
    this.store.dispatch(
      parsePlaylist({
        uploadType: 'FILE',
        playlist: typeof result === 'string' ? result : '',
        title: file.name,
        ...(typeof file.path === 'string' ? { path: file.path } : {}),
      }),
    );
    this.closeDialog();
  }

  rejectFile(filename: string): void {
    this.snackBar.open(this.translate.instant('HOME.FILE_UPLOAD.REJECTED', { filename }));
  }

  sendPlaylistsUrl(url: string): void {
    // The bridge reports a failed download as an "ERROR" notice; the promise is not awaited.
    this.dataService
      .sendIpcEvent(PLAYLIST_PARSE_BY_URL, { title: getFilenameFromUrl(url), url })
      .catch((error: unknown) => console.error(error));
    this.closeDialog();
  }

  uploadAsText(text: string): void {
    this.store.dispatch(
      parsePlaylist({ uploadType: 'TEXT', playlist: text, title: this.translate.instant('HOME.IMPORTED_AS_TEXT') }),
    );
    this.closeDialog();
  }

  closeDialog(): void {
    this.dialogRef.close();
  }
}
