// Program icon, name, description and version; opened from the browser menu.
import { ChangeDetectionStrategy, Component, inject } from '@angular/core';
import { MAT_DIALOG_DATA, MatDialogModule } from '@angular/material/dialog';
import { TranslatePipe } from '@ngx-translate/core';

@Component({
  selector: 'app-about-dialog',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatDialogModule, TranslatePipe],
  template: `
    <mat-dialog-content>
      <img src="./assets/icons/icon-tv-256.png" width="128" alt="" /><br />
      <h2 mat-dialog-title>{{ 'ABOUT.TITLE' | translate }}</h2>
      <p>{{ 'ABOUT.DESCRIPTION' | translate }}</p>
      <p class="about-version">{{ 'ABOUT.VERSION' | translate }}: {{ appVersion }}</p>
    </mat-dialog-content>
  `,
})
export class AboutDialogComponent {
  /** The running version, as the opener passes it. */
  readonly appVersion = inject<string>(MAT_DIALOG_DATA);
}
