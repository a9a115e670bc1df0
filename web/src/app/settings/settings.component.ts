// The settings screen, as the "settings" page and as a dialog: shows, saves and applies every user setting.
import { ChangeDetectionStrategy, ChangeDetectorRef, Component, DestroyRef, OnInit, inject, signal } from '@angular/core';
import { takeUntilDestroyed, toSignal } from '@angular/core/rxjs-interop';
import { FormArray, FormControl, FormGroup, ReactiveFormsModule, Validators } from '@angular/forms';
import { MatButtonModule } from '@angular/material/button';
import { MatCheckboxModule } from '@angular/material/checkbox';
import { MAT_DIALOG_DATA, MatDialog, MatDialogTitle } from '@angular/material/dialog';
import { MatDividerModule } from '@angular/material/divider';
import { MatFormFieldModule } from '@angular/material/form-field';
import { MatIconModule } from '@angular/material/icon';
import { MatInputModule } from '@angular/material/input';
import { MatSelectModule } from '@angular/material/select';
import { MatSnackBar } from '@angular/material/snack-bar';
import { MatTooltipModule } from '@angular/material/tooltip';
import { Router } from '@angular/router';
import { Store } from '@ngrx/store';
import { TranslatePipe, TranslateService } from '@ngx-translate/core';
import { firstValueFrom, take } from 'rxjs';

import { SET_MPV_PLAYER_PATH, SET_VLC_PLAYER_PATH, SETTINGS_UPDATE } from '../../../shared/ipc-commands';
import { RELEASES_PAGE_URL } from '../../environments/environment';
import { IS_DESKTOP_HOST } from '../desktop-host';
import { DataService } from '../services/data.service';
import { DialogService } from '../shared/services/dialog.service';
import { EpgService } from '../epg/epg.service';
import { HeaderComponent } from '../shared/components/header/header.component';
import { removeAllPlaylists } from '../state';
import {
  EPG_URL_PATTERN,
  LANGUAGE_OPTIONS,
  OS_PLAYERS,
  PLAYERS,
  STREAM_FORMAT_OPTIONS,
  THEME_OPTIONS,
  epgSourcesToFetch,
  epgUrlRows,
  portValidator,
  storedPort,
  versionStatus,
  type VersionStatus,
} from './settings-form';
import { DEFAULT_SETTINGS, Language, Settings, StreamFormat, Theme, VideoPlayer } from '../settings-store/settings.model';
import { SettingsService } from '../settings-store/settings.service';
import { SettingsStore } from '../settings-store/settings.store';

/** Data the openers of the settings dialog pass. */
export interface SettingsDialogData {
  isDialog?: boolean;
}

/** The form's controls, in the record's key order; the browser edition has no `epgUrl`. */
export interface SettingsControls {
  player: FormControl<VideoPlayer>;
  epgUrl?: FormArray<FormControl<string>>;
  streamFormat: FormControl<StreamFormat>;
  language: FormControl<Language>;
  showCaptions: FormControl<boolean>;
  theme: FormControl<Theme>;
  mpvPlayerPath: FormControl<string>;
  vlcPlayerPath: FormControl<string>;
  remoteControl: FormControl<boolean>;
  remoteControlPort: FormControl<number | null>;
}

const TOAST = { duration: 2000, horizontalPosition: 'start' } as const;
const UPDATE_NOTICE = 'Atualizações são instaladas automaticamente em background';

@Component({
  selector: 'app-settings',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    ReactiveFormsModule,
    MatButtonModule,
    MatCheckboxModule,
    MatDialogTitle,
    MatDividerModule,
    MatFormFieldModule,
    MatIconModule,
    MatInputModule,
    MatSelectModule,
    MatTooltipModule,
    TranslatePipe,
    HeaderComponent,
  ],
  templateUrl: './settings.component.html',
  styleUrl: './settings.component.css',
})
export class SettingsComponent implements OnInit {
  private readonly dataService = inject(DataService);
  private readonly settingsStore = inject(SettingsStore);
  private readonly settingsService = inject(SettingsService);
  private readonly epgService = inject(EpgService);
  private readonly dialogService = inject(DialogService);
  private readonly dialog = inject(MatDialog);
  private readonly snackBar = inject(MatSnackBar);
  private readonly translate = inject(TranslateService);
  private readonly router = inject(Router);
  private readonly store = inject(Store);
  private readonly changeDetector = inject(ChangeDetectorRef);
  private readonly destroyRef = inject(DestroyRef);
  private readonly dialogData = inject<SettingsDialogData | null>(MAT_DIALOG_DATA, { optional: true });

  /** Whether the screen is shown as a dialog rather than as the page. */
  readonly isDialog = this.dialogData?.isDialog === true;
  /** Whether the page runs inside the desktop host. */
  readonly isDesktopHost = inject(IS_DESKTOP_HOST);
  /** Whether the page runs in the browser edition. */
  readonly isPwa = !this.isDesktopHost;

  readonly players = this.isDesktopHost ? [...PLAYERS, ...OS_PLAYERS] : [...PLAYERS];
  readonly streamFormats = STREAM_FORMAT_OPTIONS;
  readonly languages = LANGUAGE_OPTIONS;
  readonly themes = THEME_OPTIONS;
  readonly releasesPageUrl = RELEASES_PAGE_URL;

  readonly settingsForm = new FormGroup<SettingsControls>(buildControls(this.isDesktopHost));
  /** The guide rows (desktop only). */
  readonly epgUrls = this.settingsForm.controls.epgUrl ?? new FormArray<FormControl<string>>([]);
  readonly player = toSignal(this.settingsForm.controls.player.valueChanges, { initialValue: DEFAULT_SETTINGS.player });

  /** Whether the stored record has been read into the form. */
  readonly filled = signal(false);
  /** Whether the loaded record turned the remote control on (the port row shows). */
  readonly showPort = signal(false);
  readonly version = signal('');
  /**
   * What the version message says, and the published version it names; the text itself is put in
   * the template, so it follows a change of language made on this screen.
   */
  readonly versionStatus = signal<VersionStatus | null>(null);
  readonly latestVersion = signal('');
  /** Whether the version-information button shows. */
  readonly isOutdated = signal(false);

  ngOnInit(): void {
    void this.setSettings();
    this.checkAppVersion();
  }

  /** Fills the form from the store once it has read the stored record. */
  async setSettings(): Promise<void> {
    await this.settingsStore.loadSettings();
    const settings = this.settingsStore.getSettings();
    const { epgUrl, ...rest } = settings;
    this.settingsForm.patchValue({ ...rest, remoteControlPort: storedPort(rest.remoteControlPort) as number });
    if (this.isDesktopHost) this.setEpgUrls(epgUrl);
    this.showPort.set(settings.remoteControl === true);
    // Only a port the user can see and edit may hold the form back.
    if (this.showPort()) {
      this.settingsForm.controls.remoteControlPort.setValidators(portValidator);
      this.settingsForm.controls.remoteControlPort.updateValueAndValidity();
    }
    this.settingsForm.markAsPristine();
    this.filled.set(true);
    this.changeDetector.markForCheck();
  }

  /** One guide row per stored source. */
  setEpgUrls(epgUrls: unknown): void {
    for (const url of epgUrlRows(epgUrls)) this.epgUrls.push(epgUrlControl(url));
  }

  /** Fills the version row from the first answer of the version service. */
  checkAppVersion(): void {
    this.settingsService
      .getAppVersion()
      .pipe(take(1), takeUntilDestroyed(this.destroyRef))
      .subscribe({
        next: (latest) => this.showVersionInformation(latest),
        // The service has logged it; the row stays empty.
        error: () => undefined,
      });
  }

  /** Sets the row's texts for the published version `latest`. */
  showVersionInformation(latest: unknown): void {
    const running = this.dataService.getAppVersion();
    this.version.set(running);
    const status = versionStatus(latest, running);
    this.isOutdated.set(status === 'newer');
    this.latestVersion.set(String(latest));
    this.versionStatus.set(status);
  }

  /** Whether the save button is enabled. */
  canSave(): boolean {
    return this.filled() && this.settingsForm.dirty && this.settingsForm.valid;
  }

  /**
   * Saves the form's value and applies it once the write has completed; a failed write leaves
   * the form changed (and a dialog open), so nothing unsaved looks saved.
   */
  async onSubmit(): Promise<void> {
    if (!this.canSave()) return;
    const value = this.settingsForm.getRawValue() as Partial<Settings>;
    try {
      await this.settingsStore.updateSettings(value);
    } catch (error) {
      console.error('Settings could not be saved:', error);
      this.snackBar.open(this.translate.instant('SETTINGS.SAVE_ERROR'), undefined, TOAST);
      return;
    }
    if (this.isDialog) this.dialog.closeAll();
    this.settingsForm.markAsPristine();
    this.changeDetector.markForCheck();
    await this.applyChangedSettings(value);
    this.sendBusNotices(value);
  }

  /**
   * Applies a saved record: guide sources (desktop), language, theme, then the saved toast, which
   * waits for the new language's texts to have loaded so that it is written in that language.
   */
  async applyChangedSettings(saved: Partial<Settings>): Promise<void> {
    if (this.isDesktopHost) {
      const sources = epgSourcesToFetch(saved.epgUrl);
      if (sources.length > 0) this.epgService.fetchEpg(sources);
    }
    const language = saved.language
      ? firstValueFrom(this.translate.use(saved.language)).catch((error: unknown) => {
          // The texts stay in the language in use; the settings are saved all the same.
          console.error('The language could not be loaded:', error);
        })
      : undefined;
    this.settingsService.changeTheme(saved.theme);
    await language;
    this.snackBar.open(this.translate.instant('SETTINGS.SETTINGS_SAVED'), undefined, TOAST);
  }

  /** Drops unsaved edits and leaves: dialogs close, the page goes Home. */
  backToHome(): void {
    this.settingsForm.reset();
    if (this.isDialog) this.dialog.closeAll();
    else void this.router.navigateByUrl('/');
  }

  /** Fetches one row's address as typed, without saving or validating it. */
  refreshEpg(url: string): void {
    this.epgService.fetchEpg([url]);
  }

  /** Appends an empty row; adding alone does not enable saving. */
  addEpgSource(): void {
    this.epgUrls.push(epgUrlControl(''));
  }

  removeEpgSource(index: number): void {
    this.epgUrls.removeAt(index);
    this.settingsForm.markAsDirty();
  }

  /** Asks, then removes every playlist; the settings and this screen stay. */
  removeAll(): void {
    this.dialogService.openConfirmDialog({
      title: this.translate.instant('SETTINGS.REMOVE_DIALOG.TITLE'),
      message: this.translate.instant('SETTINGS.REMOVE_DIALOG.MESSAGE'),
      onConfirm: () => this.store.dispatch(removeAllPlaylists()),
    });
  }

  openDownloadUrl(): void {
    this.snackBar.open(UPDATE_NOTICE, 'OK', { duration: 3000 });
  }

  private sendBusNotices(saved: Partial<Settings>): void {
    // Neither bridge acts on these; a refusal must not surface as an unhandled rejection.
    const ignore = () => undefined;
    this.dataService.sendIpcEvent(SETTINGS_UPDATE, saved).catch(ignore);
    this.dataService.sendIpcEvent(SET_MPV_PLAYER_PATH, saved.mpvPlayerPath ?? '').catch(ignore);
    this.dataService.sendIpcEvent(SET_VLC_PLAYER_PATH, saved.vlcPlayerPath ?? '').catch(ignore);
  }
}

function epgUrlControl(url: string): FormControl<string> {
  return new FormControl(url, { nonNullable: true, validators: Validators.pattern(EPG_URL_PATTERN) });
}

/** Controls in the record's key order, starting from the defaults. */
function buildControls(desktop: boolean): SettingsControls {
  const d = DEFAULT_SETTINGS;
  const nn = { nonNullable: true } as const;
  return {
    player: new FormControl(d.player, nn),
    ...(desktop ? { epgUrl: new FormArray<FormControl<string>>([]) } : {}),
    streamFormat: new FormControl(d.streamFormat, nn),
    language: new FormControl(d.language, nn),
    showCaptions: new FormControl(d.showCaptions, nn),
    theme: new FormControl(d.theme, nn),
    mpvPlayerPath: new FormControl(d.mpvPlayerPath, nn),
    vlcPlayerPath: new FormControl(d.vlcPlayerPath, nn),
    remoteControl: new FormControl(d.remoteControl, nn),
    remoteControlPort: new FormControl<number | null>(d.remoteControlPort),
  };
}
