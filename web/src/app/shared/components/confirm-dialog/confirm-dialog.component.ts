// The single yes/no question of the program.
import { ChangeDetectionStrategy, Component, inject } from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MAT_DIALOG_DATA, MatDialogModule } from '@angular/material/dialog';
import { TranslatePipe } from '@ngx-translate/core';

/** Data of one confirm dialog; `title` and `message` arrive already translated. */
export interface ConfirmDialogData {
  title: string;
  message: string;
  /** Translation key of the cancel button; "NO" when absent or empty. */
  cancelLabel?: string;
  /** Translation key of the confirm button; "YES" when absent or empty. */
  confirmLabel?: string;
  /** The caller's action; the opener runs it, never the dialog. */
  onConfirm: () => void;
}

/** Shown only as dialog content (see `DialogService.openConfirmDialog`). */
@Component({
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatDialogModule, MatButtonModule, TranslatePipe],
  template: `
    <h2 mat-dialog-title>{{ dialogData.title }}</h2>
    <mat-dialog-content class="mat-body">{{ dialogData.message }}</mat-dialog-content>
    <mat-dialog-actions align="end">
      <button mat-button color="accent" class="confirm-dialog-cancel" mat-dialog-close cdkFocusInitial>
        {{ cancelLabel | translate }}
      </button>
      <button mat-flat-button color="accent" class="confirm-dialog-confirm" [mat-dialog-close]="true">
        {{ confirmLabel | translate }}
      </button>
    </mat-dialog-actions>
  `,
})
export class ConfirmDialogComponent {
  readonly dialogData = inject<ConfirmDialogData>(MAT_DIALOG_DATA);

  protected readonly cancelLabel = this.dialogData.cancelLabel || 'NO';
  protected readonly confirmLabel = this.dialogData.confirmLabel || 'YES';
}
