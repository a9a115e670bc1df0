// The playlist library: filtered, searched and sorted cards with shortcuts, opening, refresh and removal.
import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  OnInit,
  effect,
  inject,
  input,
  output,
  viewChild,
} from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { MatButtonModule } from '@angular/material/button';
import { MatDialog } from '@angular/material/dialog';
import { MatIconModule } from '@angular/material/icon';
import { MatSnackBar } from '@angular/material/snack-bar';
import { MatTooltipModule } from '@angular/material/tooltip';
import { Router } from '@angular/router';
import { Store } from '@ngrx/store';
import { TranslatePipe, TranslateService } from '@ngx-translate/core';
import { BehaviorSubject, combineLatest, map } from 'rxjs';

import type { IpcCommand } from '../../../shared/bus-messages';
import { AUTO_UPDATE_PLAYLISTS_RESPONSE, PLAYLIST_UPDATE_RESPONSE } from '../../../shared/ipc-commands';
import type { PlaylistMeta } from '../../../shared/playlist.interface';
import { DataService, registerBusListeners } from '../services/data.service';
import { DialogService } from '../shared/services/dialog.service';
import type { PlaylistUpdateCount } from '../shared/components/header/header.component';
import { SortService } from '../services/sort.service';
import { removePlaylist, updateManyPlaylists, updatePlaylist } from '../state/playlists.actions';
import {
  selectActiveTypeFilters,
  selectAllPlaylistsMeta,
  selectPlaylistsLoadingFlag,
} from '../state/playlists.selectors';
import { GLOBAL_SEARCH_DIALOG } from '../library/search-results/global-search-dialog';
import { countOutdated, filterPlaylists } from './playlist-library';
import { PlaylistItemComponent } from './playlist-item.component';
import { PlaylistRefreshService } from './playlist-refresh.service';

@Component({
  selector: 'app-recent-playlists',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [PlaylistItemComponent, MatIconModule, MatButtonModule, MatTooltipModule, TranslatePipe],
  templateUrl: './recent-playlists.component.html',
  styleUrl: './recent-playlists.component.css',
  host: { '(window:keydown)': 'onKeydown($event)' },
})
export class RecentPlaylistsComponent implements OnInit {
  private readonly store = inject(Store);
  private readonly dataService = inject(DataService);
  private readonly dialogService = inject(DialogService);
  private readonly sortService = inject(SortService);
  private readonly refreshService = inject(PlaylistRefreshService);
  private readonly router = inject(Router);
  private readonly dialog = inject(MatDialog);
  private readonly snackBar = inject(MatSnackBar);
  private readonly translate = inject(TranslateService);
  private readonly destroyRef = inject(DestroyRef);

  readonly sidebarMode = input(false);
  readonly playlistClicked = output<string>();
  /** A recount of the outdated playlists among the listed ones, after every change of the list. */
  readonly playlistUpdate = output<PlaylistUpdateCount>();

  readonly searchQuery = new BehaviorSubject<string>('');
  readonly playlists$ = combineLatest([
    this.store.select(selectAllPlaylistsMeta),
    this.searchQuery,
    this.store.select(selectActiveTypeFilters),
    this.sortService.getSortOptions(),
  ]).pipe(
    map(([items, query, kinds, options]) => this.sortService.sortPlaylists(filterPlaylists(items, query, kinds), options)),
  );
  readonly playlists = toSignal(this.playlists$, { initialValue: [] as PlaylistMeta[] });
  readonly allPlaylistsLoaded = toSignal(this.store.select(selectPlaylistsLoadingFlag), { initialValue: false });

  readonly skeletonRows = Array.from({ length: 10 });

  private readonly searchInput = viewChild<ElementRef<HTMLInputElement>>('searchInput');

  readonly commandsList: IpcCommand[] = [
    {
      id: PLAYLIST_UPDATE_RESPONSE,
      callback: (response) => {
        const { message, playlist } = response.payload;
        this.snackBar.open(message, undefined, { duration: 2000 });
        this.store.dispatch(updatePlaylist({ playlistId: playlist._id, playlist }));
      },
    },
    {
      id: AUTO_UPDATE_PLAYLISTS_RESPONSE,
      callback: (response) =>
        this.store.dispatch(updateManyPlaylists({ playlists: response.payload.playlists })),
    },
  ];

  constructor() {
    // Recount whenever the visible list changes (a keystroke in the search counts too).
    effect(() => this.checkPlaylistsForUpdates(this.playlists()));
  }

  ngOnInit(): void {
    const dispose = registerBusListeners(this.dataService, this.commandsList);
    this.destroyRef.onDestroy(dispose);
  }

  trackByFn(_index: number, item: PlaylistMeta): string {
    return item._id;
  }

  onSearchQueryUpdate(value: string): void {
    this.searchQuery.next(value);
  }

  onKeydown(event: KeyboardEvent): void {
    const key = event.key.toLowerCase();
    if (key === 'f' && (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey) this.onSearchHotkey(event);
  }

  onSearchHotkey(event: Event): void {
    event.preventDefault();
    this.searchInput()?.nativeElement.focus();
  }

  getPlaylist(item: PlaylistMeta): void {
    if (item.serverUrl) {
      void this.router.navigate(['xtreams', item._id]);
    } else if (item.macAddress) {
      void this.router.navigate(['stalker', item._id]);
    } else {
      void this.router.navigate(['playlists', item._id]);
      this.playlistClicked.emit(item._id);
    }
  }

  refreshPlaylist(item: PlaylistMeta): Promise<void> {
    return this.refreshService.refresh(item);
  }

  removeClicked(playlistId: string): void {
    this.dialogService.openConfirmDialog({
      title: this.translate.instant('HOME.PLAYLISTS.REMOVE_DIALOG.TITLE'),
      message: this.translate.instant('HOME.PLAYLISTS.REMOVE_DIALOG.MESSAGE'),
      onConfirm: () => void this.removePlaylist(playlistId),
    });
  }

  /** Shown at once; the store's effect deletes the stored rows and brings the entry back if that fails. */
  removePlaylist(playlistId: string): void {
    this.store.dispatch(removePlaylist({ playlistId }));
    this.snackBar.open(this.translate.instant('HOME.PLAYLISTS.REMOVE_DIALOG.SUCCESS'), undefined, { duration: 2000 });
  }

  checkPlaylistsForUpdates(visible = this.playlists()): void {
    this.playlistUpdate.emit({ count: countOutdated(visible, Date.now()) });
  }

  async openGlobalSearch(): Promise<void> {
    // Loaded on demand: the search belongs to the Xtream Codes library's bundle.
    const { SearchResultsComponent } = await import('../library/search-results/search-results.component');
    this.dialog.open(SearchResultsComponent, GLOBAL_SEARCH_DIALOG);
  }

  navigateToRecent(): void {
    void this.router.navigate(['/recent']);
  }

  navigateToGames(): void {
    void this.router.navigate(['/games']);
  }

  navigateToDownloads(): void {
    void this.router.navigate(['/downloads']);
  }
}
