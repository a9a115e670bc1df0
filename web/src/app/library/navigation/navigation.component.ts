// The narrow bar at the left of an opened account: status, shortcuts, content types, library pages, settings.
import { ChangeDetectionStrategy, Component, computed, inject, input, output, signal } from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { MatButtonModule } from '@angular/material/button';
import { MatDialog } from '@angular/material/dialog';
import { MatIconModule } from '@angular/material/icon';
import { MatTooltipModule } from '@angular/material/tooltip';
import { ActivatedRoute, RouterLink, RouterLinkActive } from '@angular/router';
import { Store } from '@ngrx/store';
import { TranslatePipe } from '@ngx-translate/core';
import { filter, firstValueFrom } from 'rxjs';

import type { PlaylistMeta } from '../../../../shared/playlist.interface';
import { injectInterfaceLocale } from '../../services/interface-locale';
import type { PortalStatus } from '../../services/portal-status.service';
import { XtreamApiService } from '../../services/xtream-api.service';
import { PlaylistInfoComponent } from '../../shared/components/playlist-info/playlist-info.component';
import { SETTINGS_PAGE, openSettingsDialog } from '../../shared/settings-dialog';
import { selectPlaylistById } from '../../state';
import { formatUnixDate, statusKey } from '../library-rules';
import { XtreamStore } from '../xtream.store';

export interface NavigationItem {
  id: string;
  icon: string;
  labelKey: string;
}

export type LibraryPage = 'search' | 'recent' | 'favorites';

interface StatusLook {
  cssClass: string;
  icon: string;
}

const STATUS_LOOKS: Record<string, StatusLook> = {
  active: { cssClass: 'status-active', icon: 'check_circle' },
  inactive: { cssClass: 'status-inactive', icon: 'cancel' },
  expired: { cssClass: 'status-expired', icon: 'warning' },
};
const UNAVAILABLE_LOOK: StatusLook = { cssClass: 'status-unavailable', icon: 'error' };
const STALKER_LOOK: StatusLook = { cssClass: 'status-active', icon: 'play_circle' };

/** The status tile of a record: a Stalker portal always plays; an account shows its state. */
export function statusLook(isStalker: boolean, status: PortalStatus | string | null | undefined): StatusLook {
  if (isStalker) return STALKER_LOOK;
  return STATUS_LOOKS[status ?? ''] ?? UNAVAILABLE_LOOK;
}

const DIALOG_SIZE = { width: '80%', maxWidth: '1200px', maxHeight: '90vh' } as const;

@Component({
  selector: 'app-navigation',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatButtonModule, MatIconModule, MatTooltipModule, RouterLink, RouterLinkActive, TranslatePipe],
  templateUrl: './navigation.component.html',
  styleUrl: './navigation.component.css',
})
export class NavigationComponent {
  readonly portalStatus = input<PortalStatus | null | undefined>();
  readonly selectedContentType = input<string | null | undefined>();
  readonly navigationItems = input<NavigationItem[]>([]);
  readonly categoryClick = output<string>();
  readonly pageClicked = output<LibraryPage>();

  private readonly dialog = inject(MatDialog);
  private readonly loadSettingsPage = inject(SETTINGS_PAGE);
  private readonly api = inject(XtreamApiService);
  private readonly store = inject(XtreamStore);
  private readonly playlistId = inject(ActivatedRoute).snapshot.paramMap.get('id') ?? '';
  private readonly currentPlaylist$ = inject(Store).select(selectPlaylistById(this.playlistId));

  readonly currentPlaylist = toSignal(this.currentPlaylist$, { initialValue: undefined as PlaylistMeta | undefined });
  readonly isStalkerPlaylist = computed(() => !!this.currentPlaylist()?.macAddress);
  readonly look = computed(() => statusLook(this.isStalkerPlaylist(), this.portalStatus()));
  private readonly expDate = signal<unknown>(null);
  private readonly locale = injectInterfaceLocale();
  readonly formattedExpDate = computed(() => formatUnixDate(this.expDate(), this.locale()));
  readonly statusKey = computed(() => statusKey(this.store.portalStatus()));

  constructor() {
    void this.loadExpirationDate();
  }

  /** Once, for an Xtream Codes account: its expiry for the status area. */
  async loadExpirationDate(): Promise<void> {
    // The central records may still be loading when the bar is created at a deep address.
    const playlist = await firstValueFrom(this.currentPlaylist$.pipe(filter((record) => !!record)));
    if (!playlist?.serverUrl || !playlist.username || !playlist.password) return;
    try {
      const answer = await this.api.getAccountInfo({ serverUrl: playlist.serverUrl, username: playlist.username, password: playlist.password });
      this.expDate.set(answer?.user_info?.exp_date ?? null);
    } catch (error) {
      console.error('Failed to fetch expiration date:', error);
    }
  }

  async openAccountInfo(): Promise<void> {
    const { AccountInfoComponent } = await import('../account-info/account-info.component');
    this.dialog.open(AccountInfoComponent, {
      ...DIALOG_SIZE,
      data: {
        vodStreamsCount: this.store.vodStreams().length,
        liveStreamsCount: this.store.liveStreams().length,
        seriesCount: this.store.serialStreams().length,
      },
    });
  }

  openPlaylistInfo(): void {
    this.dialog.open(PlaylistInfoComponent, { data: this.currentPlaylist() });
  }

  async openSettings(): Promise<void> {
    await openSettingsDialog(this.dialog, this.loadSettingsPage, DIALOG_SIZE);
  }

  pageSwitch(page: LibraryPage): void {
    this.pageClicked.emit(page);
    this.store.setSelectedContentType(null);
  }
}
