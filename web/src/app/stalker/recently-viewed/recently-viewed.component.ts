// The portal's recently played titles in three tabs; a channel plays at once, a film or serial opens in place.
import { ChangeDetectionStrategy, Component } from '@angular/core';

import { PORTAL_LISTS, PORTAL_LIST_PAGE_IMPORTS, PortalListPage } from '../portal-list-page';

@Component({
  selector: 'app-stalker-recently-viewed',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: PORTAL_LIST_PAGE_IMPORTS,
  templateUrl: '../portal-list-page.html',
  styleUrl: '../portal-list-page.css',
})
export class RecentlyViewedComponent extends PortalListPage {
  protected readonly list = PORTAL_LISTS.recent;
}
