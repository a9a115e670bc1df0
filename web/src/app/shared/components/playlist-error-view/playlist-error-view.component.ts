// Fills a playlist view that has nothing to show, with ways out: home, details, delete.
import { ChangeDetectionStrategy, Component, inject, input } from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MatDialog } from '@angular/material/dialog';
import { MatIconModule } from '@angular/material/icon';
import { Router } from '@angular/router';
import { TranslatePipe, TranslateService } from '@ngx-translate/core';

import { DialogService } from '../../services/dialog.service';
import { PlaylistInfoComponent } from '../playlist-info/playlist-info.component';
import { PlaylistErrorActions } from './playlist-error-actions';

export type ErrorViewType = 'ERROR' | 'EMPTY_CATEGORY' | 'NO_SEARCH_RESULTS';

/**
 * One view for every screen; what its buttons act on, and whether a deletion also clears the
 * SQL library, comes from the `PlaylistErrorActions` the screen's injector provides.
 */
@Component({
  selector: 'app-playlist-error-view',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatButtonModule, MatIconModule, TranslatePipe],
  templateUrl: './playlist-error-view.component.html',
  styleUrl: './playlist-error-view.component.css',
  host: { '[class.library-sizes]': 'actions.librarySizes' },
})
export class PlaylistErrorViewComponent {
  protected readonly actions = inject(PlaylistErrorActions);
  private readonly router = inject(Router);
  private readonly dialog = inject(MatDialog);
  private readonly dialogService = inject(DialogService);
  private readonly translate = inject(TranslateService);

  /** Heading, already translated by the caller. */
  readonly title = input('');
  /** Text under the heading, already translated. */
  readonly description = input('');
  /** Whether the home, settings and delete buttons show. */
  readonly showActionButtons = input(true);
  readonly viewType = input<ErrorViewType | string>('ERROR');

  readonly currentPlaylist = this.actions.playlist;

  goHome(): void {
    void this.router.navigate(['/']);
  }

  openPlaylistDetails(): void {
    const playlist = this.currentPlaylist();
    // Without a current playlist there are no details to show.
    if (!playlist) return;
    this.dialog.open(PlaylistInfoComponent, { data: playlist });
  }

  removeClicked(): void {
    if (!this.actions.canRemove()) return;
    this.dialogService.openConfirmDialog({
      title: this.translate.instant('HOME.PLAYLISTS.REMOVE_DIALOG.TITLE'),
      message: this.translate.instant('HOME.PLAYLISTS.REMOVE_DIALOG.MESSAGE'),
      // Read at confirmation time, not when the question opened.
      onConfirm: () => void this.actions.remove(this.currentPlaylist()),
    });
  }
}
