// Left drawer of the live-TV page: the open playlist's channels, or the library to open another.
import { ChangeDetectionStrategy, Component, inject, input, signal } from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { MatIconButton } from '@angular/material/button';
import { MatIcon } from '@angular/material/icon';
import { MatTooltip } from '@angular/material/tooltip';
import { Router } from '@angular/router';
import { Store } from '@ngrx/store';
import { TranslatePipe } from '@ngx-translate/core';

import type { Channel } from '../../../../shared/playlist.interface';
import { RecentPlaylistsComponent } from '../../playlist-list/recent-playlists.component';
import { resetActiveChannel, setChannels } from '../../state/playlists.actions';
import { selectActivePlaylistId, selectPlaylistTitle } from '../../state/playlists.selectors';
import { ChannelListContainerComponent } from '../channel-list-container/channel-list-container.component';

export type SidebarView = 'CHANNELS' | 'PLAYLISTS';

@Component({
  selector: 'app-sidebar',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [ChannelListContainerComponent, MatIcon, MatIconButton, MatTooltip, RecentPlaylistsComponent, TranslatePipe],
  template: `
    <div class="sidebar-header">
      <div class="start">
        <button mat-icon-button class="back-button" [matTooltip]="'SETTINGS.BACK_TO_HOME' | translate" (click)="goBack()">
          <mat-icon>arrow_back_ios</mat-icon>
        </button>
        <div class="title-block">
          @if (sidebarView() === 'CHANNELS') {
            <div class="name">{{ playlistTitle() }}</div>
            <div class="sub">{{ channels().length }} {{ 'HOME.PLAYLISTS.CHANNELS' | translate }}</div>
          } @else {
            <div class="name">{{ 'HOME.PLAYLISTS.MY_PLAYLISTS' | translate }}</div>
            <div class="sub">{{ 'HOME.PLAYLISTS.MY_PLAYLISTS_SUBTITLE' | translate }}</div>
          }
        </div>
      </div>
      @if (sidebarView() === 'CHANNELS') {
        <button
          mat-icon-button
          class="home-button"
          [matTooltip]="'CHANNELS.UPLOAD_OR_SELECT_OTHER_PLAYLIST' | translate"
          (click)="goHome()"
        >
          <mat-icon>playlist_add</mat-icon>
        </button>
      }
    </div>
    @if (sidebarView() === 'CHANNELS') {
      <app-channel-list-container [channelList]="channels()" />
    } @else {
      <app-recent-playlists class="library" [sidebarMode]="true" (playlistClicked)="selectPlaylist($event)" />
    }
  `,
  styles: `
    :host {
      display: block;
    }
    .sidebar-header {
      display: flex;
      align-items: center;
      justify-content: space-between;
      padding: 8px;
    }
    .start {
      display: flex;
      align-items: center;
      gap: 5px;
      flex: 1;
      min-width: 0;
    }
    .title-block {
      flex: 1;
      min-width: 0;
      max-width: 300px;
    }
    .name {
      font-size: 1.1em;
      white-space: nowrap;
      overflow: hidden;
      text-overflow: ellipsis;
    }
    .sub {
      font-size: 0.8em;
    }
    @media (max-width: 480px) {
      .name {
        max-width: 105px;
      }
    }
    .library {
      display: block;
      width: 100%;
      height: calc(100vh - 60px);
      overflow-y: auto;
    }
  `,
})
export class SidebarComponent {
  private readonly store = inject(Store);
  private readonly router = inject(Router);

  /** The open playlist's channels; none while it loads. */
  readonly channels = input<Channel[], Channel[] | null | undefined>([], { transform: (list) => list ?? [] });

  readonly sidebarView = signal<SidebarView>('CHANNELS');
  readonly playlistTitle = toSignal(this.store.select(selectPlaylistTitle), { initialValue: 'Untitled playlist' });
  private readonly activePlaylistId = toSignal(this.store.select(selectActivePlaylistId), { initialValue: '' });

  /** Channel view → library view; library view → home with no active channel. */
  goBack(): void {
    if (this.sidebarView() === 'CHANNELS') {
      this.sidebarView.set('PLAYLISTS');
      return;
    }
    this.store.dispatch(resetActiveChannel());
    void this.router.navigate(['/']);
  }

  goHome(): void {
    void this.router.navigate(['/']);
  }

  /** An M3U playlist was chosen in the library: back to the channel view. */
  selectPlaylist(playlistId: string): void {
    // The address does not change for the open playlist, so the page loads nothing: the list the
    // channel view emptied on its way out goes back into the store here.
    if (playlistId === this.activePlaylistId()) this.store.dispatch(setChannels({ channels: this.channels() }));
    this.sidebarView.set('CHANNELS');
  }
}
