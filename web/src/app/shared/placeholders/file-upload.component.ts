// Stand-in for the playlist file import form.
import { ChangeDetectionStrategy, Component, output } from '@angular/core';

export interface FileSelectedEvent {
  uploadEvent: ProgressEvent<FileReader>;
  file: File & { path?: string };
}

@Component({
  selector: 'app-file-upload',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<div class="placeholder-form">File import</div>`,
})
export class FileUploadComponent {
  readonly fileRejected = output<string>();
  readonly fileSelected = output<FileSelectedEvent>();
  readonly closeDialog = output<void>();
  readonly addClicked = output<void>();
}
