// The stored wish to skip the external-player information dialog, shared by the portal and library stores.

import { readLocalPreference, writeLocalPreference } from './key-value-store.service';

export const HIDE_EXTERNAL_INFO_DIALOG_KEY = 'hideExternalInfoDialog';

/** Whether local storage holds "true" under the key; false when it cannot be read. */
export function readHideExternalInfoDialog(): boolean {
  try {
    return readLocalPreference(HIDE_EXTERNAL_INFO_DIALOG_KEY) === 'true';
  } catch {
    return false;
  }
}

export function writeHideExternalInfoDialog(hide: boolean): void {
  writeLocalPreference(HIDE_EXTERNAL_INFO_DIALOG_KEY, String(hide));
}
