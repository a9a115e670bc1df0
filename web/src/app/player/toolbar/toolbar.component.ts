// The bar above the live-TV player: drawers, favourite star, channel name, settings and guide buttons.
import { ChangeDetectionStrategy, Component, computed, inject, input, output } from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { MatButton, MatIconButton } from '@angular/material/button';
import { MatDialog } from '@angular/material/dialog';
import { MatIcon } from '@angular/material/icon';
import { MatToolbar } from '@angular/material/toolbar';
import { MatTooltip } from '@angular/material/tooltip';
import { Store } from '@ngrx/store';
import { TranslatePipe } from '@ngx-translate/core';

import type { Channel } from '../../../../shared/playlist.interface';
import { SETTINGS_PAGE, openSettingsDialog } from '../../shared/settings-dialog';
import { updateFavorites } from '../../state/playlists.actions';
import { selectActivePlaylist, selectActivePlaylistId, selectFavorites, selectIsEpgAvailable } from '../../state/playlists.selectors';
import { GLOBAL_FAVORITES } from '../channel-list-container/channel-list';

@Component({
  selector: 'app-toolbar',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatButton, MatIcon, MatIconButton, MatToolbar, MatTooltip, TranslatePipe],
  template: `
    <mat-toolbar color="primary" class="toolbar">
      <button
        mat-icon-button
        class="drawer-button"
        [matTooltip]="'TOP_MENU.OPEN_CHANNELS_LIST' | translate"
        (click)="toggleLeftDrawerClicked.emit()"
      >
        <mat-icon>menu</mat-icon>
      </button>
      @if (canSaveFavorite()) {
        <button
          mat-icon-button
          class="favorite-button"
          [matTooltip]="'TOP_MENU.TOGGLE_FAVORITE_FLAG' | translate"
          (click)="updateFavoriteStatus(activeChannel())"
        >
          <mat-icon>{{ isFavorite() ? 'star' : 'star_outline' }}</mat-icon>
        </button>
      }
      <span class="channel-name">{{ activeChannel().name }}</span>
      <span class="spacer"></span>
      <button mat-icon-button class="settings-button" [matTooltip]="'MENU.SETTINGS' | translate" (click)="openSettings()">
        <mat-icon>settings</mat-icon>
      </button>
      <button
        mat-icon-button
        class="multi-epg-button"
        [matTooltip]="'TOP_MENU.OPEN_MULTI_EPG' | translate"
        (click)="multiEpgClicked.emit()"
      >
        <mat-icon>view_list</mat-icon>
      </button>
      @if (isEpgAvailable()) {
        <button
          mat-button
          class="epg-button"
          [matTooltip]="'TOP_MENU.OPEN_EPG_LIST' | translate"
          (click)="toggleRightDrawerClicked.emit()"
        >
          EPG
        </button>
      }
    </mat-toolbar>
  `,
  styles: `
    .spacer {
      flex: 1 1 auto;
    }
    .channel-name {
      overflow: hidden;
      text-overflow: ellipsis;
      white-space: nowrap;
    }
    @media (max-width: 599px) {
      .drawer-button {
        display: none;
      }
    }
  `,
})
export class ToolbarComponent {
  private readonly store = inject(Store);
  private readonly dialog = inject(MatDialog);
  private readonly loadSettingsPage = inject(SETTINGS_PAGE);

  /** The active channel; the page shows the bar only while there is one. */
  readonly activeChannel = input.required<Channel>();

  readonly toggleLeftDrawerClicked = output<void>();
  readonly toggleRightDrawerClicked = output<void>();
  readonly multiEpgClicked = output<void>();

  private readonly favorites = toSignal(this.store.select(selectFavorites), { initialValue: [] });
  private readonly playlistId = toSignal(this.store.select(selectActivePlaylistId), { initialValue: '' });
  private readonly activeRecord = toSignal(this.store.select(selectActivePlaylist), { initialValue: null });
  readonly isEpgAvailable = toSignal(this.store.select(selectIsEpgAvailable), { initialValue: false });

  /**
   * Whether a toggle can be saved: a stored record with a favourites list is active. The reserved
   * cross-playlist id and a temporary playlist have nowhere to keep one.
   */
  readonly canSaveFavorite = computed(
    () => this.playlistId() !== GLOBAL_FAVORITES && Array.isArray(this.activeRecord()?.favorites),
  );
  readonly isFavorite = computed(() => this.favorites().includes(this.activeChannel().id));

  updateFavoriteStatus(channel: Channel): void {
    this.store.dispatch(updateFavorites({ channel }));
  }

  async openSettings(): Promise<void> {
    await openSettingsDialog(this.dialog, this.loadSettingsPage);
  }
}
