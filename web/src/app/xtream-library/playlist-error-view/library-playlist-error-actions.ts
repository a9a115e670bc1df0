// The library's error view: its buttons act on the shell's playlist, and deleting also clears the SQL library.
import { Injectable, Provider, computed, inject } from '@angular/core';
import { MatSnackBar } from '@angular/material/snack-bar';
import { ActivatedRoute, Router } from '@angular/router';
import { Store } from '@ngrx/store';

import type { PlaylistMeta } from '../../../../shared/playlist.interface';
import { DatabaseService } from '../../services/database.service';
import { PlaylistErrorActions } from '../../shared/components/playlist-error-view/playlist-error-actions';
import { removePlaylist, selectCurrentPlaylist, selectPlaylistById } from '../../state';

export const REMOVE_PLAYLIST_ERROR_TOAST = 'Erro ao remover playlist';

/**
 * Provided by the library shell, so every error view inside it (the category lists, the poster
 * grid) uses it. The shell's own address names the playlist, since the innermost route's `id`
 * that the central selector reads belongs to no library screen.
 */
@Injectable()
export class LibraryPlaylistErrorActions extends PlaylistErrorActions {
  private readonly store = inject(Store);
  private readonly router = inject(Router);
  private readonly db = inject(DatabaseService);
  private readonly snackBar = inject(MatSnackBar);
  private readonly shellId = inject(ActivatedRoute, { optional: true })?.snapshot.paramMap.get('id') ?? null;
  private readonly ofShell = this.shellId ? this.store.selectSignal(selectPlaylistById(this.shellId)) : () => undefined;
  private readonly current = this.store.selectSignal(selectCurrentPlaylist);

  readonly librarySizes = true;
  readonly playlist = computed((): PlaylistMeta | undefined => this.ofShell() ?? this.current());

  canRemove(): boolean {
    return !!this.playlist();
  }

  /** The record leaves the store only once SQL has let go of the library; otherwise the user stays. */
  async remove(playlist: PlaylistMeta | null | undefined): Promise<void> {
    if (!playlist?._id) return;
    const deleted = await this.db.deletePlaylist(playlist._id);
    if (!deleted) {
      this.snackBar.open(REMOVE_PLAYLIST_ERROR_TOAST, undefined, { duration: 3000 });
      return;
    }
    this.store.dispatch(removePlaylist({ playlistId: playlist._id }));
    void this.router.navigate(['/']);
  }
}

export function provideLibraryErrorView(): Provider[] {
  return [LibraryPlaylistErrorActions, { provide: PlaylistErrorActions, useExisting: LibraryPlaylistErrorActions }];
}
