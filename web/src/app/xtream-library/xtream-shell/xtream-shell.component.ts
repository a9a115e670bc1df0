// Frame of one account's library: its own store, the import on first sight of the account, the outlet.
import { ChangeDetectionStrategy, Component, OnInit, effect, inject, untracked } from '@angular/core';
import { ActivatedRoute, RouterOutlet } from '@angular/router';
import { Store } from '@ngrx/store';

import { setActivePlaylist } from '../../state';
import { LoadingOverlayComponent } from '../loading-overlay/loading-overlay.component';
import { provideLibraryErrorView } from '../playlist-error-view/library-playlist-error-actions';
import { XtreamStore } from '../xtream.store';

@Component({
  selector: 'app-xtream-shell',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [RouterOutlet, LoadingOverlayComponent],
  providers: [XtreamStore, ...provideLibraryErrorView()],
  template: `
    @if (store.isImporting()) {
      <app-loading-overlay [current]="store.getImportCount()" [total]="store.itemsToImport()" />
    }
    <section class="xtream-shell" data-screen="xtream-shell"><router-outlet /></section>
  `,
})
export class XtreamShellComponent implements OnInit {
  protected readonly store = inject(XtreamStore);
  private readonly route = inject(ActivatedRoute);
  private readonly ngrx = inject(Store);
  private importStarted = false;

  constructor() {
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
}
