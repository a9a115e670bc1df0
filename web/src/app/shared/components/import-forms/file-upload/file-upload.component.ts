// Playlist file import: a drop zone, the page's file picker, or the host's open dialog on the desktop.
import { ChangeDetectionStrategy, Component, ElementRef, inject, output, viewChild } from '@angular/core';
import { MatIconModule } from '@angular/material/icon';
import { Store } from '@ngrx/store';
import { TranslatePipe } from '@ngx-translate/core';

import { IS_DESKTOP_HOST } from '../../../../desktop-host';
import { HostClient } from '../../../../services/host-client';
import { parsePlaylist } from '../../../../state';
import { DragDropFileUploadDirective } from './drag-drop-file-upload.directive';

export const ACCEPTED_MIME_TYPES: readonly string[] = [
  'application/mpegurl',
  'application/x-mpegurl',
  'application/octet-stream',
  'application/vnd.apple.mpegurl',
  'application/vnd.apple.mpegurl.audio',
  'audio/x-mpegurl',
  'audio/mpegurl',
];

export const PLAYLIST_DIALOG_OPTIONS = {
  multiple: false,
  directory: false,
  filters: [{ name: 'Playlist files', extensions: ['m3u', 'm3u8'] }],
};

export interface FileSelectedEvent {
  uploadEvent: ProgressEvent<FileReader>;
  file: File & { path?: string };
}

/** The last component of a path, for both separators. */
export function fileNameOf(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1];
}

@Component({
  selector: 'app-file-upload',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [DragDropFileUploadDirective, MatIconModule, TranslatePipe],
  styles: `
    .drop-zone { display: flex; flex-direction: column; align-items: center; justify-content: center; gap: 8px;
      min-height: 180px; padding: 16px; border: 2px dashed rgb(255 255 255 / 40%); border-radius: 8px;
      cursor: pointer; text-align: center; }
    .drop-zone mat-icon { font-size: 48px; width: 48px; height: 48px; }
    input[type='file'] { display: none; }
  `,
  template: `
    <div class="drop-zone" appDragDropFileUpload data-test="drop-zone" (click)="onZoneClick()" (fileDropped)="handleFiles($event)">
      <mat-icon>upload_file</mat-icon>
      <div>
        {{ 'HOME.FILE_UPLOAD.DRAG_DROP' | translate }} {{ 'HOME.FILE_UPLOAD.OR' | translate }}<br />
        {{ 'HOME.FILE_UPLOAD.CHOOSE_PLAYLIST' | translate }}
      </div>
      <input #fileInput type="file" name="playlist" accept=".m3u,.m3u8" multiple
        (click)="$event.stopPropagation()" (change)="onPicked($event)" />
    </div>
  `,
})
export class FileUploadComponent {
  private readonly desktop = inject(IS_DESKTOP_HOST);
  private readonly host = inject(HostClient);
  private readonly store = inject(Store);
  private readonly fileInput = viewChild.required<ElementRef<HTMLInputElement>>('fileInput');

  readonly fileSelected = output<FileSelectedEvent>();
  readonly fileRejected = output<string>();
  readonly addClicked = output<void>();
  readonly closeDialog = output<void>();

  onZoneClick(): void {
    if (this.desktop) void this.openHostDialog();
    else this.fileInput().nativeElement.click();
  }

  onPicked(event: Event): void {
    const input = event.target as HTMLInputElement;
    if (input.files) this.handleFiles(input.files);
    // The same file may be picked again after a refusal.
    input.value = '';
  }

  /** Only the first file counts. */
  handleFiles(files: FileList | File[]): void {
    const file = files[0];
    if (!file) return;
    if (!ACCEPTED_MIME_TYPES.includes(file.type)) {
      this.fileRejected.emit(file.name);
      return;
    }
    const reader = new FileReader();
    reader.onload = (uploadEvent) => this.fileSelected.emit({ uploadEvent, file });
    reader.readAsText(file, 'utf-8');
    this.addClicked.emit();
  }

  private async openHostDialog(): Promise<void> {
    let path: string | null;
    let text: string;
    try {
      path = await this.host.dialog.open(PLAYLIST_DIALOG_OPTIONS);
      if (typeof path !== 'string' || path === '') return;
      text = await this.host.fs.readTextFile(path);
    } catch (error) {
      // A file that cannot be read leaves the form open.
      console.error('Could not read the playlist file:', error);
      return;
    }
    this.store.dispatch(parsePlaylist({ uploadType: 'FILE', playlist: text, title: fileNameOf(path), path }));
    this.closeDialog.emit();
  }
}
