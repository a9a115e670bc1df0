// Frame of one account's library: its own store, the import on first sight of the account, the bar, the outlet.
import { ChangeDetectionStrategy, Component, OnInit, effect, inject, untracked } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { ActivatedRoute, NavigationEnd, Router, RouterOutlet } from '@angular/router';
import { Store } from '@ngrx/store';
import { filter } from 'rxjs';

import { CATEGORY_COUNT_SOURCE } from '../../shared/components/category-view/category-view.component';
import { setActivePlaylist } from '../../state';
import { LibraryContentType } from '../../library/library-rules';
import { LoadingOverlayComponent } from '../loading-overlay/loading-overlay.component';
import { provideLibraryErrorView } from '../playlist-error-view/library-playlist-error-actions';
import { LibraryPage, NavigationComponent, NavigationItem } from '../../library/navigation/navigation.component';
import { XtreamStore } from '../../library/xtream.store';

export const MAIN_NAVIGATION_ITEMS: NavigationItem[] = [
  { id: 'vod', icon: 'movie', labelKey: 'PORTALS.SIDEBAR.MOVIES' },
  { id: 'live', icon: 'live_tv', labelKey: 'PORTALS.SIDEBAR.LIVE_TV' },
  { id: 'series', icon: 'tv', labelKey: 'PORTALS.SIDEBAR.SERIES' },
];

const CONTENT_TYPES: readonly string[] = ['live', 'vod', 'series'];

/** The content type the first segment below the account names, if it names one. */
function namedContentType(segment: string | undefined): LibraryContentType | null {
  return segment && CONTENT_TYPES.includes(segment) ? (segment as LibraryContentType) : null;
}

/** The content type an address opens with: its first segment below the account, else films. */
export function contentTypeOfSegment(segment: string | undefined): LibraryContentType {
  return namedContentType(segment) ?? 'vod';
}

@Component({
  selector: 'app-xtream-shell',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [RouterOutlet, LoadingOverlayComponent, NavigationComponent],
  providers: [XtreamStore, { provide: CATEGORY_COUNT_SOURCE, useExisting: XtreamStore }, ...provideLibraryErrorView()],
  template: `
    @if (store.isImporting()) {
      <app-loading-overlay [current]="store.getImportCount()" [total]="store.itemsToImport()" [progress]="store.importProgress()" />
    }
    <section class="xtream-shell" data-screen="xtream-shell">
      <app-navigation
        class="navigation-bar"
        [portalStatus]="store.portalStatus()"
        [navigationItems]="navigationItems"
        [selectedContentType]="store.selectedContentType()"
        (categoryClick)="handleCategoryClick($event)"
        (pageClicked)="handlePageClick($event)"
      />
      <main class="shell-content"><router-outlet /></main>
    </section>
  `,
  styles: `
    :host { display: block; height: 100%; }
    .xtream-shell { display: flex; height: calc(100vh - var(--mpv-bar-space, 0px)); overflow: hidden; }
    .navigation-bar { width: 60px; min-width: 60px; flex: 0 0 60px; border-right: 1px solid #333; }
    .shell-content { flex: 1; min-width: 0; height: 100%; overflow: hidden; }
  `,
})
export class XtreamShellComponent implements OnInit {
  protected readonly store = inject(XtreamStore);
  private readonly route = inject(ActivatedRoute);
  private readonly router = inject(Router);
  private readonly ngrx = inject(Store);
  private importStarted = false;
  readonly navigationItems = MAIN_NAVIGATION_ITEMS;

  constructor() {
    // A deep link (global search, history) opens the kind its address names.
    this.store.setSelectedContentType(contentTypeOfSegment(this.firstSegment()));
    // Later deep links into this same account (global search, an address) name their kind too. Only a
    // change is set: setting the type clears the selected category.
    this.router.events
      .pipe(
        filter((event) => event instanceof NavigationEnd),
        takeUntilDestroyed(),
      )
      .subscribe(() => {
        const type = namedContentType(this.firstSegment());
        if (type && type !== this.store.selectedContentType()) this.store.setSelectedContentType(type);
      });
    // The current playlist is set once per store, so the import starts once per shell.
    effect(() => {
      if (!this.store.currentPlaylist() || this.importStarted) return;
      this.importStarted = true;
      untracked(() => void this.store.initializeContent());
    });
  }

  ngOnInit(): void {
    this.store.checkPortalStatus();
    const playlistId = this.route.snapshot.paramMap.get('id');
    if (playlistId) this.ngrx.dispatch(setActivePlaylist({ playlistId }));
  }

  handleCategoryClick(type: string): void {
    this.store.setSelectedContentType(type as LibraryContentType);
    void this.router.navigate([type], { relativeTo: this.route });
  }

  handlePageClick(page: LibraryPage): void {
    this.store.setSelectedContentType(null);
    void this.router.navigate([page], { relativeTo: this.route });
  }

  private firstSegment(): string | undefined {
    return this.route.snapshot.firstChild?.url[0]?.path;
  }
}
