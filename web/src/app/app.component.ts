// Root component: router outlet, what's-new overlay, and the start sequence of the interface.
import { AsyncPipe, DOCUMENT } from '@angular/common';
import { ChangeDetectionStrategy, Component, DestroyRef, OnInit, inject } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { MatDialog } from '@angular/material/dialog';
import { MatSnackBar } from '@angular/material/snack-bar';
import { Router, RouterOutlet } from '@angular/router';
import { Store } from '@ngrx/store';
import { TranslateService } from '@ngx-translate/core';
import { firstValueFrom } from 'rxjs';
import { coerce, gt } from 'semver';

import { IpcCommand } from '../../shared/bus-messages';
import { AUTO_UPDATE_PLAYLISTS, ERROR, SETTINGS_UPDATE, SHOW_WHATS_NEW, VIEW_ADD_PLAYLIST, VIEW_SETTINGS } from '../../shared/ipc-commands';
import { IS_DESKTOP_HOST } from './desktop-host';
import { DataService, registerBusListeners } from './services/data.service';
import { EpgService } from './epg/epg.service';
import { PlaylistsService } from './services/playlists.service';
import { WhatsNewPage, WhatsNewService } from './services/whats-new.service';
import { Language, STORE_KEY, Settings, Theme } from './settings-store/settings.model';
import { SettingsService } from './settings-store/settings.service';
import { SettingsStore } from './settings-store/settings.store';
import { WhatsNewOverlayComponent } from './shared/components/whats-new-overlay/whats-new-overlay.component';
import { loadPlaylists } from './state';
import { GLOBAL_SEARCH_DIALOG } from './library/search-results/global-search-dialog';
import { loadRecentlyViewed, loadSearchResults } from './library/library-pages';

// The language codes whose file names are not the document's language tags.
const DOCUMENT_LANGUAGES: Readonly<Record<string, string>> = { by: 'be', zhtw: 'zh-TW' };

/** The document's language tag (read by screen readers and hyphenation) for an interface language. */
export function documentLanguage(code: string): string {
  return DOCUMENT_LANGUAGES[code] ?? code;
}

/** Options of the full-window history dialog (the search brings its own). */
const GLOBAL_DIALOG = { width: '100%', height: '100%', maxWidth: '100%', panelClass: 'global-search-overlay' };

@Component({
  selector: 'app-root',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [RouterOutlet, AsyncPipe, WhatsNewOverlayComponent],
  template: `
    <router-outlet />
    @if (isDialogVisible$ | async) {
      <app-whats-new-overlay [items]="modals" [options]="options" (closed)="setDialogVisibility(false)" />
    }
  `,
})
export class AppComponent implements OnInit {
  private readonly dataService = inject(DataService);
  private readonly store = inject(Store);
  private readonly translate = inject(TranslateService);
  private readonly settingsService = inject(SettingsService);
  private readonly whatsNewService = inject(WhatsNewService);
  private readonly playlistsService = inject(PlaylistsService);
  private readonly epgService = inject(EpgService);
  private readonly router = inject(Router);
  private readonly snackBar = inject(MatSnackBar);
  private readonly dialog = inject(MatDialog);
  private readonly document = inject(DOCUMENT);
  private readonly desktop = inject(IS_DESKTOP_HOST);
  private readonly destroyRef = inject(DestroyRef);

  readonly DEFAULT_LANG = Language.PORTUGUESE;

  /** The bus notices this component answers, in registration order. */
  readonly commandsList: IpcCommand[] = [
    { id: VIEW_ADD_PLAYLIST, callback: () => this.navigateToRoute('/') },
    { id: VIEW_SETTINGS, callback: () => this.navigateToRoute('/settings') },
    { id: SHOW_WHATS_NEW, callback: () => this.showWhatsNewDialog() },
    { id: ERROR, callback: (notice) => this.showErrorAsNotification(notice) },
  ];

  modals: WhatsNewPage[] = [];
  readonly options = this.whatsNewService.options;
  readonly isDialogVisible$ = this.whatsNewService.dialogState$;

  constructor() {
    // Started now, so screens that read the store later see the stored record.
    inject(SettingsStore);
    // Every switch of the interface language, at start or from the settings, names the document's.
    this.translate.onLangChange
      .pipe(takeUntilDestroyed())
      .subscribe(({ lang }) => (this.document.documentElement.lang = documentLanguage(lang)));
    if (this.desktop) {
      const onKeyDown = (event: KeyboardEvent) => this.onKeyDown(event);
      this.document.addEventListener('keydown', onKeyDown);
      this.destroyRef.onDestroy(() => this.document.removeEventListener('keydown', onKeyDown));
    }
  }

  ngOnInit(): void {
    this.store.dispatch(loadPlaylists());
    this.translate.setFallbackLang(this.DEFAULT_LANG);
    this.destroyRef.onDestroy(registerBusListeners(this.dataService, this.commandsList));
    void this.initSettings();
    void this.handleWhatsNewDialog();
    if (this.desktop) void this.triggerAutoUpdateMechanism();
  }

  /** Applies language, guide sources and theme of the stored record, or the dark theme. */
  async initSettings(): Promise<void> {
    const settings = await firstValueFrom(
      this.settingsService.getValueFromKeyValueStore<Partial<Settings>>(STORE_KEY.Settings),
    );
    if (settings && typeof settings === 'object' && Object.keys(settings).length > 0) {
      // Neither bridge acts on it; a refusal must not surface as an unhandled rejection.
      this.dataService.sendIpcEvent(SETTINGS_UPDATE, settings).catch(() => undefined);
      this.translate.use(settings.language ?? this.DEFAULT_LANG);
      const sources = settings.epgUrl;
      if (this.desktop && Array.isArray(sources) && sources.some((url) => url !== '')) this.epgService.fetchEpg(sources);
      // A record without a theme gets the dark theme applied but is left as stored.
      this.settingsService.changeTheme(settings.theme || Theme.DarkTheme);
    } else {
      this.settingsService.changeTheme(Theme.DarkTheme);
      this.settingsService.setValueInKeyValueStore(STORE_KEY.Settings, { theme: Theme.DarkTheme });
    }
  }

  /** Shows the running version's pages once after an update; always records the running version. */
  async handleWhatsNewDialog(): Promise<void> {
    const stored = await firstValueFrom(this.settingsService.getValueFromKeyValueStore<string>(STORE_KEY.Version));
    const running = this.dataService.getAppVersion();
    if (!stored || isNewer(running, stored)) this.showPagesOf(running);
    this.settingsService.setValueInKeyValueStore(STORE_KEY.Version, running);
  }

  async triggerAutoUpdateMechanism(): Promise<void> {
    const playlists = await firstValueFrom(this.playlistsService.getPlaylistsForAutoUpdate());
    if (playlists.length > 0) this.dataService.sendIpcEvent(AUTO_UPDATE_PLAYLISTS, playlists).catch(() => undefined);
  }

  setDialogVisibility(visible: boolean): void {
    if (this.modals.length > 0) this.whatsNewService.changeDialogVisibleState(visible);
  }

  navigateToRoute(route: string): void {
    void this.router.navigateByUrl(route);
  }

  showWhatsNewDialog(): void {
    this.showPagesOf(this.dataService.getAppVersion());
  }

  showErrorAsNotification(notice: { message?: string; status?: number }): void {
    const message = notice.message || 'Something went wrong';
    this.snackBar.open(`Error: ${message} (Status: ${notice.status ?? 0})`, undefined, { duration: 4000 });
  }

  openGlobalSearch(): void {
    void loadSearchResults().then((component) =>
      this.dialog.open(component, GLOBAL_SEARCH_DIALOG),
    );
  }

  openGlobalRecent(): void {
    void loadRecentlyViewed().then((component) =>
      this.dialog.open(component, { ...GLOBAL_DIALOG, data: { isGlobal: true }, hasBackdrop: true, disableClose: false }),
    );
  }

  private showPagesOf(version: string): void {
    this.modals = this.whatsNewService.getModalsByVersion(version);
    if (this.modals.length > 0) this.whatsNewService.changeDialogVisibleState(true);
  }

  private onKeyDown(event: KeyboardEvent): void {
    if (!event.ctrlKey && !event.metaKey) return;
    if (event.key === 'f') {
      event.preventDefault();
      this.openGlobalSearch();
    } else if (event.key === 'r') {
      // Ctrl+R would reload the page.
      event.preventDefault();
      this.openGlobalRecent();
    }
  }
}

/** Semantic-version "greater than"; an unreadable stored version counts as older. */
function isNewer(running: string, stored: string): boolean {
  const previous = coerce(stored)?.version ?? '0.0.0';
  return gt(running, previous);
}
