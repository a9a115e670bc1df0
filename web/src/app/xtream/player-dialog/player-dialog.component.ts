// The embedded player of the browser edition in a dialog: heading, the player, a close button.
import { ChangeDetectionStrategy, Component, ElementRef, ViewEncapsulation, inject, viewChild } from '@angular/core';
import { MAT_DIALOG_DATA, MatDialogModule } from '@angular/material/dialog';
import { MatButtonModule } from '@angular/material/button';
import { TranslatePipe } from '@ngx-translate/core';

import { FocusablePlayer, focusPlayerOnOpen } from '../../media/player-focus';
import { WebPlayerViewComponent } from '../../media/web-player-view/web-player-view.component';

export interface BrowserPlayerDialogData {
  streamUrl: string;
  title?: string;
}

@Component({
  changeDetection: ChangeDetectionStrategy.OnPush,
  // The player view's box is set from here, inside the dialog's own elements.
  encapsulation: ViewEncapsulation.None,
  imports: [MatDialogModule, MatButtonModule, TranslatePipe, WebPlayerViewComponent],
  template: `
    <h2 mat-dialog-title>{{ data.title }}</h2>
    <mat-dialog-content class="browser-player-dialog-content">
      <app-web-player-view #player [streamUrl]="data.streamUrl" />
    </mat-dialog-content>
    <mat-dialog-actions class="browser-player-dialog-actions">
      <button mat-button color="accent" mat-dialog-close>{{ 'CLOSE' | translate }}</button>
    </mat-dialog-actions>
  `,
  styles: `
    .browser-player-dialog-content {
      padding: 10px;
      overflow: hidden;
    }
    .browser-player-dialog-actions {
      justify-content: space-between;
    }
    .browser-player-dialog-content app-web-player-view {
      height: 500px;
    }
  `,
})
export class PlayerDialogComponent {
  readonly data = inject<BrowserPlayerDialogData>(MAT_DIALOG_DATA);
  private readonly player = viewChild<FocusablePlayer>('player');

  constructor() {
    focusPlayerOnOpen(this.player, inject(ElementRef));
  }
}
