// Frame of one portal: the navigation bar beside the routed screen; it points the Stalker store at the portal.
import { ChangeDetectionStrategy, Component, DestroyRef, inject } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { ActivatedRoute, Router, RouterOutlet } from '@angular/router';
import { Store } from '@ngrx/store';

import { PORTAL_CATALOG_STORE, PORTAL_SERIES_VIEW } from '../../shared/portal-catalog-store';
import { StalkerSeriesViewComponent } from '../stalker-series-view/stalker-series-view.component';
import { selectPlaylistById, setCurrentPlaylistId } from '../../state';
import { NavigationComponent, NavigationItem } from '../../library/navigation/navigation.component';
import type { StalkerContentType } from '../stalker-content-types';
import { StalkerStore } from '../stalker.store';

export const mainNavigationItems: NavigationItem[] = [
  { id: 'vod', icon: 'movie', labelKey: 'PORTALS.SIDEBAR.MOVIES' },
  { id: 'itv', icon: 'live_tv', labelKey: 'PORTALS.SIDEBAR.LIVE_TV' },
  { id: 'series', icon: 'tv', labelKey: 'PORTALS.SIDEBAR.SERIES' },
];

@Component({
  selector: 'app-stalker-shell',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [RouterOutlet, NavigationComponent],
  // The shared category grid below reads the portal's store and serial details through these tokens.
  providers: [
    { provide: PORTAL_CATALOG_STORE, useExisting: StalkerStore },
    { provide: PORTAL_SERIES_VIEW, useValue: StalkerSeriesViewComponent },
  ],
  template: `
    <div class="stalker-shell">
      <div class="shell-row">
        <app-navigation
          class="shell-navigation"
          [navigationItems]="navigationItems"
          [selectedContentType]="store.selectedContentType()"
          (categoryClick)="setContentType($any($event))"
          (pageClicked)="handlePageClick()"
        />
        <div class="shell-screen"><router-outlet /></div>
      </div>
    </div>
  `,
  styles: `
    :host { display: block; height: calc(100vh - var(--mpv-bar-space, 0px)); }
    .stalker-shell { display: flex; flex-direction: column; height: 100%; }
    .shell-row { display: flex; flex: 1; min-height: 0; }
    .shell-navigation { width: 200px; flex: none; border-right: 1px solid #333; overflow: hidden; }
    .shell-screen { flex: 1; min-width: 0; overflow: hidden; }
  `,
})
export class StalkerShellComponent {
  protected readonly store = inject(StalkerStore);
  private readonly route = inject(ActivatedRoute);
  private readonly router = inject(Router);
  protected readonly navigationItems = mainNavigationItems;

  constructor() {
    const ngrx = inject(Store);
    const playlistId = this.route.snapshot.paramMap.get('id') ?? '';
    ngrx.dispatch(setCurrentPlaylistId({ playlistId }));
    this.store.setSelectedContentType('vod');
    this.store.setSelectedCategory(null);
    ngrx
      .select(selectPlaylistById(playlistId))
      .pipe(takeUntilDestroyed())
      .subscribe((playlist) => this.store.setCurrentPlaylist(playlist));
    inject(DestroyRef).onDestroy(() => this.store.resetCategories());
  }

  /** A content type from the navigation: its screen, with no category selected. */
  setContentType(type: StalkerContentType): void {
    this.store.setSelectedContentType(type);
    this.store.setSelectedCategory(null);
    void this.router.navigate([type], { relativeTo: this.route });
  }

  /** Search, recently viewed and favourites show no content type. */
  handlePageClick(): void {
    this.store.setSelectedContentType(null);
  }
}
