// What the error view's buttons act on and how a confirmed deletion runs; screens may provide their own.
import { Injectable, Signal, inject } from '@angular/core';
import { Router } from '@angular/router';
import { Store } from '@ngrx/store';

import type { PlaylistMeta } from '../../../../../shared/playlist.interface';
import { removePlaylist, selectCurrentPlaylist } from '../../../state';

/**
 * The error view's playlist and deletion. The default leaves the SQL library alone; the local
 * library provides its own, which deletes the playlist's SQL rows first.
 */
// The factory runs at injection time, when the default class below exists.
@Injectable({ providedIn: 'root', useFactory: () => inject(DefaultPlaylistErrorActions) })
export abstract class PlaylistErrorActions {
  /** Whether the view takes the library's picture sizes. */
  abstract readonly librarySizes: boolean;
  /** The playlist that the settings and delete buttons act on. */
  abstract readonly playlist: Signal<PlaylistMeta | null | undefined>;
  /** Whether the delete button asks at all (false: the click does nothing). */
  abstract canRemove(): boolean;
  /** Runs once the user has confirmed, with the playlist read at that moment. */
  abstract remove(playlist: PlaylistMeta | null | undefined): void | Promise<void>;
}

/** Removes the playlist from the central store (and so the browser database), then opens home. */
@Injectable({ providedIn: 'root' })
export class DefaultPlaylistErrorActions extends PlaylistErrorActions {
  private readonly store = inject(Store);
  private readonly router = inject(Router);

  readonly librarySizes = false;
  readonly playlist = this.store.selectSignal(selectCurrentPlaylist);

  canRemove(): boolean {
    return true;
  }

  remove(playlist: PlaylistMeta | null | undefined): void {
    if (playlist?._id) this.store.dispatch(removePlaylist({ playlistId: playlist._id }));
    void this.router.navigate(['/']);
  }
}

