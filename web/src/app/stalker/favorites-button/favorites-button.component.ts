// The add/remove favourite toggle of a portal title; it reads the favourites, the page writes them.
import { ChangeDetectionStrategy, Component, computed, effect, inject, input, output, signal, untracked } from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MatIconModule } from '@angular/material/icon';
import { TranslatePipe } from '@ngx-translate/core';
import { firstValueFrom } from 'rxjs';

import type { PortalItem } from '../../../../shared/playlist.interface';
import { samePortalId } from '../../../../shared/playlist.utils';
import { PlaylistsService } from '../../services/playlists.service';
import { StalkerStore } from '../stalker.store';

/** Whether a favourite names the title through its `movie_id` or its own `id`. */
export function isPortalFavorite(favorites: readonly PortalItem[], itemId: unknown): boolean {
  return favorites.some((entry) => samePortalId(entry.movie_id, itemId) || samePortalId(entry.id, itemId));
}

@Component({
  selector: 'app-favorites-button',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatButtonModule, MatIconModule, TranslatePipe],
  template: `
    @if (showAdd()) {
      <button mat-flat-button color="accent" class="favorites-add" (click)="addToFavoritesClicked.emit()">
        <mat-icon>star_outline</mat-icon>{{ 'PORTALS.ADD_TO_FAVORITES' | translate }}
      </button>
    } @else {
      <button mat-stroked-button color="accent" class="favorites-remove" (click)="removeFromFavoritesClicked.emit()">
        <mat-icon>star</mat-icon>{{ 'PORTALS.REMOVE_FROM_FAVORITES' | translate }}
      </button>
    }
  `,
})
export class FavoritesButtonComponent {
  private readonly playlists = inject(PlaylistsService);
  private readonly store = inject(StalkerStore);

  /** The identifier to look for among the favourites. */
  readonly itemId = input.required<unknown>();
  readonly addToFavoritesClicked = output<void>();
  readonly removeFromFavoritesClicked = output<void>();

  /** The answer of the newest read; none before the first one. */
  private readonly found = signal<boolean | undefined>(undefined);
  /** Whether the add form shows: only once a read has found no matching entry. */
  readonly showAdd = computed(() => this.found() === false);

  constructor() {
    let reads = 0;
    // Reads at creation and after every completed favourites write the store announces.
    effect(() => {
      this.store.portalListsVersion();
      const read = ++reads;
      untracked(() => {
        firstValueFrom(this.playlists.getPortalFavorites()).then(
          (favorites) => {
            if (read === reads) this.found.set(isPortalFavorite(favorites, this.itemId()));
          },
          () => {
            if (read === reads) this.found.set(false);
          },
        );
      });
    });
  }
}
