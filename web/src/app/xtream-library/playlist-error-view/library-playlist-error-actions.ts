// The library's error view: its buttons act on the shell's playlist; home opens only once the deletion went through.
import { Injectable, Provider, computed, inject } from '@angular/core';
import { MatSnackBar } from '@angular/material/snack-bar';
import { ActivatedRoute, Router } from '@angular/router';
import { Actions, ofType } from '@ngrx/effects';
import { Store } from '@ngrx/store';
import { filter, firstValueFrom } from 'rxjs';

import type { PlaylistMeta } from '../../../../shared/playlist.interface';
import { PlaylistErrorActions } from '../../shared/components/playlist-error-view/playlist-error-actions';
import { removePlaylist, removePlaylistFailure, removePlaylistSuccess, selectCurrentPlaylist, selectPlaylistById } from '../../state';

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
  private readonly actions$ = inject(Actions);
  private readonly snackBar = inject(MatSnackBar);
  private readonly shellId = inject(ActivatedRoute, { optional: true })?.snapshot.paramMap.get('id') ?? null;
  private readonly ofShell = this.shellId ? this.store.selectSignal(selectPlaylistById(this.shellId)) : () => undefined;
  private readonly current = this.store.selectSignal(selectCurrentPlaylist);

  readonly librarySizes = true;
  readonly playlist = computed((): PlaylistMeta | undefined => this.ofShell() ?? this.current());

  canRemove(): boolean {
    return !!this.playlist();
  }

  /**
   * The central removal deletes the SQL rows (one transaction) before the stored record, and brings
   * the record back when that fails; this waits for its outcome so the user stays on a failure.
   */
  async remove(playlist: PlaylistMeta | null | undefined): Promise<void> {
    const playlistId = playlist?._id;
    if (!playlistId) return;
    const outcome = firstValueFrom(
      this.actions$.pipe(
        ofType(removePlaylistSuccess, removePlaylistFailure),
        filter((action) => action.playlistId === playlistId),
      ),
    );
    this.store.dispatch(removePlaylist({ playlistId }));
    if ((await outcome).type === removePlaylistFailure.type) {
      this.snackBar.open(REMOVE_PLAYLIST_ERROR_TOAST, undefined, { duration: 3000 });
      return;
    }
    void this.router.navigate(['/']);
  }
}

export function provideLibraryErrorView(): Provider[] {
  return [LibraryPlaylistErrorActions, { provide: PlaylistErrorActions, useExisting: LibraryPlaylistErrorActions }];
}
