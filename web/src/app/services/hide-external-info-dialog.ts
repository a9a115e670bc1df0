// The stored wish to skip the external-player information dialog, shared by the portal and library stores.

export const HIDE_EXTERNAL_INFO_DIALOG_KEY = 'hideExternalInfoDialog';

/** Whether local storage holds "true" under the key; false when it cannot be read. */
export function readHideExternalInfoDialog(): boolean {
  try {
    return localStorage.getItem(HIDE_EXTERNAL_INFO_DIALOG_KEY) === 'true';
  } catch {
    return false;
  }
}

export function writeHideExternalInfoDialog(hide: boolean): void {
  localStorage.setItem(HIDE_EXTERNAL_INFO_DIALOG_KEY, String(hide));
}
