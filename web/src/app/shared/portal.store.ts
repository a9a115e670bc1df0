// View settings shared by the portal screens; only the external-player wish survives a restart.
import { patchState, signalStore, withMethods, withState } from '@ngrx/signals';

import { readHideExternalInfoDialog, writeHideExternalInfoDialog } from '../services/hide-external-info-dialog';

export { ContentType } from './content-type.enum';

export { HIDE_EXTERNAL_INFO_DIALOG_KEY } from '../services/hide-external-info-dialog';

export type PortalSortType = 'date' | 'rating' | 'alpha';

interface PortalState {
  searchPhrase: string;
  hideExternalInfoDialog: boolean;
  sortType: PortalSortType | undefined;
}


export const PortalStore = signalStore(
  { providedIn: 'root' },
  withState<PortalState>(() => ({
    searchPhrase: '',
    hideExternalInfoDialog: readHideExternalInfoDialog(),
    sortType: undefined,
  })),
  withMethods((store) => ({
    setSearchPhrase(searchPhrase: string): void {
      patchState(store, { searchPhrase });
    },
    setSortType(sortType: PortalSortType): void {
      patchState(store, { sortType });
    },
    /** Stores the wish first, then shows it in the state. */
    setHideExternalInfoDialog(hide: boolean): void {
      writeHideExternalInfoDialog(hide);
      patchState(store, { hideExternalInfoDialog: hide });
    },
  })),
);

export type PortalStore = InstanceType<typeof PortalStore>;
