// The settings page opened as a dialog from other screens. The page belongs to the settings
// feature; the app lends its loader here, so no screen imports that feature.
import { InjectionToken, type Type } from '@angular/core';
import type { MatDialog, MatDialogConfig } from '@angular/material/dialog';

export type SettingsPageLoader = () => Promise<Type<unknown>>;

/** Loads the settings page component; bound once, in the application's providers. */
export const SETTINGS_PAGE = new InjectionToken<SettingsPageLoader>('SETTINGS_PAGE');

/**
 * The size most screens give the dialog. Without a maximum width Material caps the panel at
 * 560px and the rows spill out of it; 95vw keeps 1000px where the window has room.
 */
export const SETTINGS_DIALOG_SIZE = { width: '1000px', maxWidth: '95vw', height: '90%' } as const;

/** Opens the settings page as a dialog of the given size. */
export async function openSettingsDialog(
  dialog: MatDialog,
  loadPage: SettingsPageLoader,
  size: MatDialogConfig = SETTINGS_DIALOG_SIZE,
): Promise<void> {
  dialog.open(await loadPage(), { ...size, data: { isDialog: true } });
}
