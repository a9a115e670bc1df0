// The first screen: header, section label and the playlist library; answers two bus notices.
import { ChangeDetectionStrategy, Component, DestroyRef, OnInit, inject, signal } from '@angular/core';
import { MatSnackBar } from '@angular/material/snack-bar';
import { Store } from '@ngrx/store';
import { TranslatePipe } from '@ngx-translate/core';

import type { IpcCommand } from '../../../shared/bus-messages';
import { ERROR, PLAYLIST_PARSE_RESPONSE } from '../../../shared/ipc-commands';
import { DataService, registerBusListeners } from '../services/data.service';
import { HeaderComponent, PlaylistUpdateCount } from '../shared/components/header/header.component';
import { addPlaylist } from '../state/playlists.actions';
import { RecentPlaylistsComponent } from '../playlist-list/recent-playlists.component';

@Component({
  selector: 'app-home',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [HeaderComponent, RecentPlaylistsComponent, TranslatePipe],
  template: `
    <h1 id="app-title" class="visually-hidden">Corvane Player</h1>
    <app-header [title]="'HOME.TITLE' | translate" [subtitle]="'HOME.SUBTITLE' | translate" [playlistUpdate]="playlistUpdate()" />
    <div class="section-label"><span>Minha Biblioteca</span></div>
    <app-recent-playlists class="library" (playlistUpdate)="playlistUpdate.set($event)" />
  `,
  styles: `
    :host {
      display: flex;
      flex-direction: column;
      height: 100vh;
      overflow: hidden;
      background:
        radial-gradient(ellipse at top, rgba(124, 77, 255, 0.12), transparent 60%),
        radial-gradient(ellipse at bottom right, rgba(33, 150, 243, 0.08), transparent 55%),
        var(--surface-page);
      color: var(--surface-text);
    }
    .visually-hidden {
      position: absolute;
      width: 1px;
      height: 1px;
      overflow: hidden;
      clip: rect(0 0 0 0);
      white-space: nowrap;
    }
    .section-label {
      margin: 18px 24px 0;
      padding-left: 14px;
      position: relative;
      font-size: 0.7rem;
      font-weight: 700;
      letter-spacing: 1.8px;
      text-transform: uppercase;
      color: var(--surface-faint-text);
    }
    .section-label::before {
      content: '';
      position: absolute;
      left: 0;
      top: 50%;
      width: 3px;
      height: 14px;
      transform: translateY(-50%);
      border-radius: 2px;
      background: linear-gradient(#9b6bff, #6b3dcc);
    }
    .library {
      flex: 1 1 0;
      min-height: 0;
      overflow-y: auto;
      padding: 12px 28px 0;
    }
  `,
})
export class HomeComponent implements OnInit {
  private readonly store = inject(Store);
  private readonly dataService = inject(DataService);
  private readonly snackBar = inject(MatSnackBar);
  private readonly destroyRef = inject(DestroyRef);

  /** The library's latest recount, handed to the header's banner. */
  readonly playlistUpdate = signal<PlaylistUpdateCount | null>(null);

  readonly commandsList: IpcCommand[] = [
    {
      id: PLAYLIST_PARSE_RESPONSE,
      callback: (response) => this.store.dispatch(addPlaylist({ playlist: response.payload })),
    },
    {
      id: ERROR,
      callback: (notice) =>
        this.snackBar.open(`Error: ${notice.message || 'Something went wrong'}`, undefined, { duration: 2000 }),
    },
  ];

  ngOnInit(): void {
    const dispose = registerBusListeners(this.dataService, this.commandsList);
    this.destroyRef.onDestroy(dispose);
  }
}
