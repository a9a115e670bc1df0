// Top bar of the home and settings pages: logo, titles, add/sort/settings controls and notices.
import { ChangeDetectionStrategy, Component, DestroyRef, OnInit, computed, inject, input, linkedSignal, signal } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { MatButtonModule } from '@angular/material/button';
import { MatDialog } from '@angular/material/dialog';
import { MatDividerModule } from '@angular/material/divider';
import { MatIconModule } from '@angular/material/icon';
import { MatMenuModule } from '@angular/material/menu';
import { MatToolbarModule } from '@angular/material/toolbar';
import { MatTooltipModule } from '@angular/material/tooltip';
import { ActivatedRoute, Router } from '@angular/router';
import { TranslatePipe } from '@ngx-translate/core';
import { firstValueFrom } from 'rxjs';
import semverGt from 'semver/functions/gt';
import semverValid from 'semver/functions/valid';

import { IS_DESKTOP_HOST } from '../../../desktop-host';
import { DataService } from '../../../services/data.service';
import { SortBy, SortOptions, SortOrder, SortService } from '../../../services/sort.service';
import { SettingsService } from '../../../settings-store/settings.service';
import { AboutDialogComponent } from '../about-dialog/about-dialog.component';
import { AddPlaylistDialogComponent } from '../add-playlist-dialog/add-playlist-dialog.component';
import { DOWNLOAD_PAGE_PATH, UPDATE_SERVICE_URL } from './update-host-operations';
import { UpdateInstallerService } from './update-installer.service';

export interface SortMenuEntry {
  icon: string;
  label: string;
  by: SortBy;
  order: SortOrder;
}

export const SORT_MENU: readonly SortMenuEntry[] = [
  { icon: 'sort_by_alpha', label: 'HOME.SORT_OPTIONS.NAME_ASC', by: SortBy.NAME, order: SortOrder.ASC },
  { icon: 'sort_by_alpha', label: 'HOME.SORT_OPTIONS.NAME_DESC', by: SortBy.NAME, order: SortOrder.DESC },
  { icon: 'date_range', label: 'HOME.SORT_OPTIONS.NEWEST', by: SortBy.DATE_ADDED, order: SortOrder.DESC },
  { icon: 'date_range', label: 'HOME.SORT_OPTIONS.OLDEST', by: SortBy.DATE_ADDED, order: SortOrder.ASC },
];

/** One recount of the outdated playlists; a new record each time, even when the count is the same. */
export interface PlaylistUpdateCount {
  count: number;
}

/** "⚠️ 3 playlists precisam ser atualizadas (mais de 7 dias)". */
export function playlistUpdateText(count: number): string {
  const plural = count > 1;
  return `⚠️ ${count} playlist${plural ? 's precisam' : ' precisa'} ser atualizada${plural ? 's' : ''} (mais de 7 dias)`;
}

/** Whether `latest` ranks above `current`; throws when either is not a version text. */
export function isNewerVersion(latest: unknown, current: string): boolean {
  if (typeof latest !== 'string') throw new Error('The answer carries no version text');
  const a = semverValid(latest.trim());
  const b = semverValid(current.trim());
  if (!a || !b) throw new Error(`Not a version: ${!a ? latest : current}`);
  return semverGt(a, b);
}

@Component({
  selector: 'app-header',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    MatToolbarModule,
    MatButtonModule,
    MatIconModule,
    MatTooltipModule,
    MatMenuModule,
    MatDividerModule,
    TranslatePipe,
  ],
  templateUrl: './header.component.html',
  styleUrl: './header.component.css',
})
export class HeaderComponent implements OnInit {
  private readonly dataService = inject(DataService);
  private readonly settingsService = inject(SettingsService);
  private readonly sortService = inject(SortService);
  private readonly router = inject(Router);
  private readonly route = inject(ActivatedRoute, { optional: true });
  private readonly dialog = inject(MatDialog);
  private readonly installer = inject(UpdateInstallerService);
  private readonly serviceUrl = inject(UPDATE_SERVICE_URL);
  private readonly destroyRef = inject(DestroyRef);

  /** First line of the bar. */
  readonly title = input<string>();
  /** Second line of the bar. */
  readonly subtitle = input<string>();
  /** The library's latest recount of outdated playlists; each new record shows the banner again while the count is above 0. */
  readonly playlistUpdate = input<PlaylistUpdateCount | null>(null);

  readonly sortMenu = SORT_MENU;
  /** Whether the page is the home page (the control area shows). */
  readonly isHome = signal(true);
  /** Whether the page runs inside the desktop host. */
  readonly isDesktopHost = inject(IS_DESKTOP_HOST);
  readonly showNewVersionBanner = signal(false);
  readonly latestVersion = signal('');
  readonly currentSortOptions = signal<SortOptions | undefined>(undefined);

  /** The count shown in the playlist-update banner. */
  readonly playlistsNeedingUpdate = computed(() => this.playlistUpdate()?.count ?? 0);
  /** Whether the playlist-update banner shows; closing it holds until the next recount. */
  readonly showPlaylistUpdateBanner = linkedSignal(() => (this.playlistUpdate()?.count ?? 0) > 0);

  constructor() {
    this.sortService
      .getSortOptions()
      .pipe(takeUntilDestroyed(this.destroyRef))
      .subscribe((options) => this.currentSortOptions.set(options));
  }

  readonly playlistUpdateText = playlistUpdateText;

  ngOnInit(): void {
    // The home page is the route table's entry with the empty path.
    const config = this.route?.snapshot?.routeConfig;
    this.isHome.set(!config || config.path === '');
    void this.checkForUpdates();
  }

  async checkForUpdates(): Promise<void> {
    try {
      const current = this.dataService.getAppVersion();
      const latest = await firstValueFrom(this.settingsService.getAppVersion());
      if (isNewerVersion(latest, current)) {
        this.latestVersion.set(latest);
        this.showNewVersionBanner.set(true);
      }
    } catch (error) {
      console.error('Header - Error checking for updates:', error);
    }
  }

  /** The "Baixar" button: the download page in a browser, the installer in the desktop host. */
  openDownloadUrl(): Promise<void> {
    if (!this.isDesktopHost) {
      this.openUrl(this.serviceUrl + DOWNLOAD_PAGE_PATH);
      return Promise.resolve();
    }
    return this.installer.install();
  }

  closeNewVersionBanner(): void {
    this.showNewVersionBanner.set(false);
  }

  closePlaylistUpdateBanner(): void {
    this.showPlaylistUpdateBanner.set(false);
  }

  openSettings(): void {
    void this.router.navigate(['/settings']);
  }

  openUrl(url: string): void {
    window.open(url, '_blank', 'noopener,noreferrer');
  }

  openAboutDialog(): void {
    this.dialog.open(AboutDialogComponent, {
      width: '600px',
      panelClass: 'about-dialog-overlay',
      data: this.dataService.getAppVersion(),
    });
  }

  opedAddPlaylistDialog(): void {
    // The first field takes the focus as the dialog is first drawn, not once its opening animation
    // ends: a user who has already clicked into the password field by then would type into the name.
    this.dialog.open(AddPlaylistDialogComponent, { width: '600px', data: { type: 'server-list' }, delayFocusTrap: false });
  }

  setSortOptions(by: SortBy, order: SortOrder): void {
    this.sortService.setSortOptions({ by, order });
  }

  isSortActive(by: SortBy, order: SortOrder): boolean {
    const current = this.currentSortOptions();
    return !!current && current.by === by && current.order === order;
  }
}
