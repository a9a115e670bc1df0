// The portal's recently played titles in three tabs; a channel plays at once, a film or serial opens in place.
import { ChangeDetectionStrategy, Component, inject } from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MatIconModule } from '@angular/material/icon';
import { TranslatePipe } from '@ngx-translate/core';

import { PlaylistsService } from '../../services/playlists.service';
import { FavoritesLayoutComponent } from '../../shared/components/favorites-layout/favorites-layout.component';
import { VodDetailsComponent } from '../../xtream/vod-details/vod-details.component';
import { PortalListPage } from '../portal-list-page';
import type { StalkerId } from '../stalker-requests';
import { StalkerSeriesViewComponent } from '../stalker-series-view/stalker-series-view.component';

@Component({
  selector: 'app-stalker-recently-viewed',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatButtonModule, MatIconModule, TranslatePipe, FavoritesLayoutComponent, VodDetailsComponent, StalkerSeriesViewComponent],
  templateUrl: '../portal-list-page.html',
  styles: `:host { display: block; height: 100%; overflow-y: auto; }`,
})
export class RecentlyViewedComponent extends PortalListPage {
  private readonly playlists = inject(PlaylistsService);
  readonly titleTranslationString = 'PORTALS.SIDEBAR.RECENT';

  protected readEntries() {
    return this.playlists.getPortalRecentlyViewed();
  }

  protected removeEntry(id: StalkerId): Promise<void> {
    return this.store.removeFromRecentlyViewed(id);
  }
}
