// Decides whether a title should leave the embedded player: quality keywords, the suggestion
// dialog, and making sure the external player is there.
import { Injectable, inject } from '@angular/core';
import { MatDialog } from '@angular/material/dialog';
import { MatSnackBar } from '@angular/material/snack-bar';
import { TranslateService } from '@ngx-translate/core';
import { firstValueFrom } from 'rxjs';

import * as Bus from '../../../../shared/ipc-commands';
import { VideoPlayer } from '../../settings-store/settings.model';
import { SettingsStore } from '../../settings-store/settings.store';
import {
  ExternalPlayerDialogComponent,
  type ExternalPlayerDialogData,
} from '../components/external-player-dialog/external-player-dialog.component';
import { DataService } from '../../services/data.service';
import type { ContentQualityInfo } from '../content-quality';

export type ExternalPlayer = 'mpv' | 'vlc';

/**
 * What the check decided for one title: an external player now, the embedded-player dialog
 * whatever the setting, nothing at all, or no decision (the player setting routes).
 */
export type PlaybackDecision = ExternalPlayer | 'embedded' | 'nothing' | 'setting';

export const UHD_KEYWORDS: readonly string[] = ['4k', 'uhd', '2160p', '3840x2160', 'hevc', 'h265', 'x265'];
export const HIGH_QUALITY_KEYWORDS: readonly string[] = ['1080p', 'fullhd', 'fhd', 'bluray', 'bdrip'];

/** Host outcomes of an installation that ended by handing over to the user: news, not failures. */
const HANDED_OVER_ENDINGS: readonly string[] = [
  'download page opened in browser. Please complete the installation manually.',
  'installer downloaded and started automatically.',
];

const SHORT_TOAST_MS = 3000;
const FAILED_TOAST_MS = 8000;
const UNANSWERED_TOAST_MS = 10000;

/**
 * The part of a stream address that names the title: its last path segment, decoded. Host,
 * user info, other segments and the query are left out, because an account's server name,
 * user name or password would otherwise mark every title of the account.
 */
export function streamFileName(streamUrl: string): string {
  const withoutQuery = streamUrl.split(/[?#]/, 1)[0];
  const afterScheme = withoutQuery.replace(/^[a-z][a-z0-9+.-]*:\/\/[^/]*/i, '');
  const last = afterScheme.slice(afterScheme.lastIndexOf('/') + 1);
  try {
    return decodeURIComponent(last);
  } catch {
    return last;
  }
}

/** Plain substring tests (no word boundaries) in the title and the address's file name. */
export function detectContentQuality(streamUrl: string, title?: string | null): ContentQualityInfo {
  const texts = [streamFileName(streamUrl ?? '').toLowerCase(), (title || '').toLowerCase()];
  const contains = (keywords: readonly string[]) => keywords.some((word) => texts.some((text) => text.includes(word)));
  const is4K = contains(UHD_KEYWORDS);
  return { is4K, isHighQuality: is4K || contains(HIGH_QUALITY_KEYWORDS) };
}

/** The external player a title goes to: the user's own when it is one, else VLC. */
export function externalPlayerFor(setting: string | null | undefined): ExternalPlayer {
  return setting === VideoPlayer.MPV ? 'mpv' : 'vlc';
}

/** The text of a bridge rejection: an error's message, else the value itself. */
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

@Injectable({ providedIn: 'root' })
export class PlayerDetectionService {
  private readonly dataService = inject(DataService);
  private readonly settings = inject(SettingsStore);
  private readonly dialog = inject(MatDialog);
  private readonly snackBar = inject(MatSnackBar);
  private readonly translate = inject(TranslateService);

  /** The player setting in force now; an unset one counts as "videojs". */
  playerSetting(): string {
    return this.settings.player() || VideoPlayer.VideoJs;
  }

  detectContentQuality(streamUrl: string, title?: string | null): ContentQualityInfo {
    return detectContentQuality(streamUrl, title);
  }

  /** A 4K title always; a high-quality one only while the setting is an older embedded player. */
  shouldSuggestExternalPlayer(contentInfo: ContentQualityInfo): boolean {
    if (contentInfo.is4K) return true;
    const player = this.playerSetting();
    return contentInfo.isHighQuality && (player === VideoPlayer.Html5Player || player === VideoPlayer.VideoJs);
  }

  /** Opens the suggestion; true, false, or undefined when dismissed. */
  showPlayerChoiceDialog(contentInfo: ContentQualityInfo, forceExternalOnly = false): Promise<boolean | undefined> {
    const data: ExternalPlayerDialogData = { contentInfo, forceExternalOnly };
    const ref = this.dialog.open(ExternalPlayerDialogComponent, { width: '500px', data });
    return firstValueFrom(ref.afterClosed(), { defaultValue: undefined });
  }

  /**
   * Only the host's plain true counts; anything else, a rejection too, means missing. With a
   * configured `path` the host judges that program alone.
   */
  async checkPlayerInstalled(player: string, path = ''): Promise<boolean> {
    const external = externalPlayerFor(player);
    try {
      return (await this.dataService.sendIpcEvent(Bus.CHECK_PLAYER_INSTALLED, path ? { player: external, path } : { player: external })) === true;
    } catch (error) {
      console.error('Player installation check failed:', errorText(error));
      return false;
    }
  }

  /** Asks the host to install the player; true only when it reports the player installed. */
  async downloadAndInstallPlayer(player: string): Promise<boolean> {
    this.snackBar.open(this.translate.instant('PLAYER.DOWNLOADING_PLAYER'), undefined, { duration: SHORT_TOAST_MS });
    let answer: unknown;
    try {
      answer = await this.dataService.sendIpcEvent(Bus.DOWNLOAD_PLAYER, { player: externalPlayerFor(player) });
    } catch (error) {
      const text = errorText(error);
      if (HANDED_OVER_ENDINGS.some((ending) => text.endsWith(ending))) {
        // Retrying would only open the page or start the installer again.
        this.snackBar.open(text, undefined, { duration: FAILED_TOAST_MS });
      } else {
        this.offerRetry(player, text, FAILED_TOAST_MS);
      }
      return false;
    }
    if (answer === true) {
      this.snackBar.open(this.translate.instant('PLAYER.INSTALLATION_COMPLETE'), undefined, { duration: SHORT_TOAST_MS });
      return true;
    }
    const detail = answer === undefined || answer === null || answer === '' ? 'PLAYER.INSTALLATION_FAILED' : String(answer);
    this.offerRetry(player, detail, UNANSWERED_TOAST_MS);
    return false;
  }

  /**
   * The whole check for one title. A 4K title offers only the external player (the user's own,
   * else VLC); a high-quality one under an older embedded player offers VLC. Accepted, the player
   * must be there or be installed now; otherwise the embedded player takes the title. A configured
   * path that the host cannot use plays nothing and says so: the user chose that program.
   */
  async handleContentPlayback(streamUrl: string, title?: string | null): Promise<PlaybackDecision> {
    const contentInfo = this.detectContentQuality(streamUrl, title);
    if (!this.shouldSuggestExternalPlayer(contentInfo)) return 'setting';
    const accepted = await this.showPlayerChoiceDialog(contentInfo, contentInfo.is4K);
    if (accepted !== true) return contentInfo.is4K ? 'nothing' : 'setting';
    const player = externalPlayerFor(this.playerSetting());
    const path = player === 'mpv' ? this.settings.mpvPlayerPath() : this.settings.vlcPlayerPath();
    if (path) {
      if (await this.checkPlayerInstalled(player, path)) return player;
      this.snackBar.open(this.translate.instant('PLAYER.PROGRAM_UNUSABLE', { player: player.toUpperCase(), path }), undefined, {
        duration: FAILED_TOAST_MS,
      });
      return 'nothing';
    }
    if (await this.checkPlayerInstalled(player)) return player;
    if (await this.downloadAndInstallPlayer(player)) return player;
    return contentInfo.is4K ? 'embedded' : 'setting';
  }

  private offerRetry(player: string, detail: string, duration: number): void {
    const message = `${this.translate.instant('PLAYER.INSTALLATION_FAILED')}: ${detail}`;
    this.snackBar
      .open(message, this.translate.instant('PLAYER.RETRY'), { duration })
      .onAction()
      // The retry's result goes nowhere: the title has been routed already.
      .subscribe(() => void this.downloadAndInstallPlayer(player));
  }
}
