// How the global search dialog opens; kept apart from the page so the openers don't load the page's bundle.
import type { MatDialogConfig } from '@angular/material/dialog';

import type { SearchDialogData } from './search-results.component';

export const GLOBAL_SEARCH_DIALOG: MatDialogConfig<SearchDialogData> = {
  width: '100%',
  height: '100%',
  maxWidth: '100%',
  panelClass: 'global-search-overlay',
  // The dialog's own default moves the focus to the close button once it has opened, losing keys typed at once.
  autoFocus: 'app-search-form input',
  data: { isGlobalSearch: true },
};
