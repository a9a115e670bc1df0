// Tells the user that the title plays in an external player window; can be switched off for good.
import { ChangeDetectionStrategy, Component, inject } from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MatCheckboxChange, MatCheckboxModule } from '@angular/material/checkbox';
import { MatDialogModule } from '@angular/material/dialog';
import { MatIconModule } from '@angular/material/icon';
import { TranslatePipe } from '@ngx-translate/core';

import { MPV_INSTALLATION_URL } from '../../../../environments/environment';
import { PortalStore } from '../../portal.store';

/** Opened only as a dialog, without data; closes with no value. */
@Component({
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatDialogModule, MatButtonModule, MatCheckboxModule, MatIconModule, TranslatePipe],
  template: `
    <h2 mat-dialog-title>{{ 'INFORMATION' | translate }}</h2>
    <mat-dialog-content>
      <div class="text">
        <mat-icon class="tv">live_tv</mat-icon><br />
        {{ 'PLAYER.EXTERNAL_PLAYER_INFO_MESSAGE' | translate }}<br />
        {{ 'PLAYER.EXTERNAL_PLAYER_INFO_INSTALLATION' | translate }}<br />
        {{ 'PLAYER.EXTERNAL_PLAYER_INFO_SEE' | translate }}
        <a class="help-link" [href]="helpUrl" (click)="openHelp($event)">{{ 'PLAYER.EXTERNAL_PLAYER_INFO_INSTRUCTIONS' | translate }}</a>
        {{ 'PLAYER.EXTERNAL_PLAYER_INFO_DETAILS' | translate }}
      </div>
    </mat-dialog-content>
    <mat-dialog-actions class="actions">
      <mat-checkbox class="dont-show" (change)="hideFromNowOn($event)">
        {{ 'PLAYER.EXTERNAL_PLAYER_INFO_DONT_SHOW' | translate }}
      </mat-checkbox>
      <button mat-button color="accent" class="close" [mat-dialog-close]="undefined" cdkFocusInitial>{{ 'CLOSE' | translate }}</button>
    </mat-dialog-actions>
  `,
  styles: `
    .text { text-align: center; line-height: 24px; margin: 20px; }
    .tv { font-size: 64px; width: 64px; height: 64px; }
    .actions { justify-content: space-between; }
  `,
})
export class ExternalPlayerInfoDialogComponent {
  private readonly portalStore = inject(PortalStore);

  protected readonly helpUrl = MPV_INSTALLATION_URL;

  /** Called for every change of the box, so unticking it again stores "false". */
  protected hideFromNowOn(change: MatCheckboxChange): void {
    this.portalStore.setHideExternalInfoDialog(change.checked);
  }

  /** The page opens in a new window, which the desktop host hands to the default browser. */
  protected openHelp(event: Event): void {
    event.preventDefault();
    window.open(this.helpUrl, '_blank', 'noopener,noreferrer');
  }
}
