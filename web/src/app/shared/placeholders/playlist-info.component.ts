// Stand-in for the playlist information dialog.
import { ChangeDetectionStrategy, Component, inject } from '@angular/core';
import { MAT_DIALOG_DATA, MatDialogModule } from '@angular/material/dialog';

@Component({
  selector: 'app-playlist-info',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatDialogModule],
  template: `<mat-dialog-content>{{ playlist?.title }}</mat-dialog-content>`,
})
export class PlaylistInfoComponent {
  readonly playlist = inject<{ title?: string } | undefined>(MAT_DIALOG_DATA, { optional: true });
}
