// One test bed for the Stalker screens: the real store, PlaylistsService on the page's IndexedDB, fakes at the edges.
import type { Provider } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { MatSnackBar } from '@angular/material/snack-bar';
import { provideRouter } from '@angular/router';
import { provideMockStore } from '@ngrx/store/testing';
import { firstValueFrom } from 'rxjs';

import type { Playlist, PlaylistMeta } from '../../../../shared/playlist.interface';
import { DataService } from '../../services/data.service';
import { PlayerService } from '../../media/player.service';
import { PlaylistsService } from '../../services/playlists.service';
import { provideTestTranslations } from '../../services/testing/translations';
import { PLAYLIST_STATE_KEY, initialPlaylistState, playlistsAdapter } from '../../state/playlists.state';
import { StalkerStore } from '../stalker.store';
import { FakePortalBus } from './fake-portal-bus';

export const TEST_PORTAL: PlaylistMeta = {
  _id: 'portal-1',
  title: 'Portal',
  portalUrl: 'http://p.tv/portal.php',
  macAddress: '00:1A:79:00:00:01',
};

/** Records what would have played or been announced. */
export class Recorder {
  readonly calls: unknown[][] = [];
  readonly record = (...args: unknown[]) => void this.calls.push(args);
}

export interface StalkerTestBed {
  bus: FakePortalBus;
  played: Recorder;
  toasts: Recorder;
  playlists: PlaylistsService;
  store: StalkerStore;
  /** The stored portal record. */
  stored(): Promise<Playlist>;
}

/** Call after setting `globalThis.indexedDB` to a fresh factory; `record` seeds the portal record's lists. */
export async function setUpStalkerTestBed(record: Partial<Playlist> = {}, providers: Provider[] = []): Promise<StalkerTestBed> {
  const bus = new FakePortalBus();
  const played = new Recorder();
  const toasts = new Recorder();
  TestBed.configureTestingModule({
    providers: [
      provideMockStore({
        initialState: {
          [PLAYLIST_STATE_KEY]: {
            ...initialPlaylistState,
            playlists: playlistsAdapter.setAll([TEST_PORTAL], initialPlaylistState.playlists),
            currentPlaylistId: TEST_PORTAL._id,
          },
        },
      }),
      provideRouter([]),
      provideTestTranslations('pt'),
      { provide: DataService, useValue: bus.dataService },
      { provide: PlayerService, useValue: { openPlayer: played.record } },
      { provide: MatSnackBar, useValue: { open: toasts.record } },
      ...providers,
    ],
  });
  const playlists = TestBed.inject(PlaylistsService);
  await firstValueFrom(playlists.addPlaylist({ ...TEST_PORTAL, ...record }));
  const store = TestBed.inject(StalkerStore);
  store.setCurrentPlaylist(TEST_PORTAL);
  return {
    bus,
    played,
    toasts,
    playlists,
    store,
    stored: async () => (await firstValueFrom(playlists.getPlaylist(TEST_PORTAL._id)))!,
  };
}

/** Flushes effects, change detection and the promise chains behind them. */
export async function settle(rounds = 4): Promise<void> {
  for (let i = 0; i < rounds; i++) {
    TestBed.tick();
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
}
