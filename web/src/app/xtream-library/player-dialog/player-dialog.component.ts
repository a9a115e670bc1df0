// Stand-in for the embedded-player dialog of the title details: its data record and a heading.
import { ChangeDetectionStrategy, Component, inject } from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MAT_DIALOG_DATA, MatDialogModule } from '@angular/material/dialog';
import { TranslatePipe } from '@ngx-translate/core';

import type { XtreamEpisode } from '../../../../shared/xtream-codes';

/** One episode as the dialog reads it. */
export type PlayerDialogEpisode = XtreamEpisode;

/** The library playlist fields the dialog reads. */
export interface PlayerDialogPlaylist {
  id?: string | number;
  serverUrl?: string;
  username?: string;
  password?: string;
  [key: string]: unknown;
}

/** Data of the embedded-player dialog; everything but `streamUrl` may be absent. */
export interface PlayerDialogData {
  streamUrl: string;
  title?: string;
  currentEpisode?: PlayerDialogEpisode | null;
  episodes?: PlayerDialogEpisode[] | null;
  playlist?: PlayerDialogPlaylist | null;
  seriesId?: number | string | null;
  onEpisodeEnded?: (() => unknown) | null;
  movieId?: number | string | null;
}

/** Opened only as a dialog, by the player routing. */
@Component({
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatDialogModule, MatButtonModule, TranslatePipe],
  template: `
    <h2 mat-dialog-title class="player-dialog-title">{{ data.title }}</h2>
    <mat-dialog-actions align="end">
      <button mat-button class="player-dialog-close" mat-dialog-close (click)="onDialogClose()">{{ 'CLOSE' | translate }}</button>
    </mat-dialog-actions>
  `,
})
export class PlayerDialogComponent {
  readonly data = inject<PlayerDialogData>(MAT_DIALOG_DATA);

  /** Runs the opener's refresh, when given, and waits for it. */
  async onDialogClose(): Promise<void> {
    await this.data.onEpisodeEnded?.();
  }
}
