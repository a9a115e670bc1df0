// The portal's favourites in three tabs; a channel plays at once, a film or serial opens in place.
import { ChangeDetectionStrategy, Component } from '@angular/core';

import type { PortalItem } from '../../../../shared/playlist.interface';
import { PORTAL_LISTS, PORTAL_LIST_PAGE_IMPORTS, PortalListPage } from '../portal-list-page';

@Component({
  selector: 'app-stalker-favorites',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: PORTAL_LIST_PAGE_IMPORTS,
  templateUrl: '../portal-list-page.html',
  styleUrl: '../portal-list-page.css',
})
export class StalkerFavoritesComponent extends PortalListPage {
  protected readonly list = PORTAL_LISTS.favorites;

  override openItem(entry: PortalItem): void {
    console.debug('Open item', entry);
    super.openItem(entry);
  }
}
