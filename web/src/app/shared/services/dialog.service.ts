// Asks a yes/no question and runs the caller's action on yes.
import { Injectable, inject } from '@angular/core';
import { MatDialog } from '@angular/material/dialog';

import {
  ConfirmDialogComponent,
  type ConfirmDialogData,
} from '../components/confirm-dialog/confirm-dialog.component';

@Injectable({ providedIn: 'root' })
export class DialogService {
  private readonly dialog = inject(MatDialog);

  /** Opens the confirm dialog; `onConfirm` runs once, after it closed through its confirm button. */
  openConfirmDialog(data: ConfirmDialogData): void {
    this.dialog
      // Cancel takes the focus, so Enter straight after opening never confirms.
      .open(ConfirmDialogComponent, { width: '300px', data, autoFocus: '.confirm-dialog-cancel' })
      .afterClosed()
      .subscribe((confirmed: unknown) => {
        if (confirmed) data.onConfirm();
      });
  }
}
