// The account information dialog: the server's view of the account beside the library's counts.
import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { MatButtonModule } from '@angular/material/button';
import { MAT_DIALOG_DATA, MatDialogModule } from '@angular/material/dialog';
import { Store } from '@ngrx/store';
import { TranslatePipe, TranslateService } from '@ngx-translate/core';
import { filter, firstValueFrom } from 'rxjs';

import type { PlaylistMeta } from '../../../../shared/playlist.interface';
import type { XtreamAccountInfo } from '../../../../shared/xtream-codes';
import { injectInterfaceLocale } from '../../services/interface-locale';
import { XtreamApiService } from '../../services/xtream-api.service';
import { selectActivePlaylist } from '../../state';
import { formatUnixDate, statusKey } from '../library-rules';

export { statusKey } from '../library-rules';

export interface AccountInfoData {
  vodStreamsCount: number;
  liveStreamsCount: number;
  seriesCount: number;
}

/** The first "welcome", in any case, becomes the translated word. */
export function welcomeMessage(message: string, welcome: string): string {
  return message.replace(/welcome/i, () => welcome);
}

@Component({
  selector: 'app-account-info',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatButtonModule, MatDialogModule, TranslatePipe],
  templateUrl: './account-info.component.html',
  styleUrl: './account-info.component.css',
})
export class AccountInfoComponent {
  readonly data = inject<AccountInfoData>(MAT_DIALOG_DATA);
  private readonly api = inject(XtreamApiService);
  private readonly translate = inject(TranslateService);
  private readonly playlist$ = inject(Store).select(selectActivePlaylist);

  readonly currentPlaylist = toSignal(this.playlist$, { initialValue: null as PlaylistMeta | null });
  readonly accountInfo = signal<XtreamAccountInfo | null>(null);
  private readonly locale = injectInterfaceLocale();
  readonly formattedCreatedDate = computed(() => formatUnixDate(this.accountInfo()?.user_info?.created_at, this.locale()));
  readonly formattedExpDate = computed(() => formatUnixDate(this.accountInfo()?.user_info?.exp_date, this.locale()));

  readonly user = computed(() => this.accountInfo()?.user_info ?? null);
  readonly server = computed(() => (this.accountInfo()?.server_info ?? null) as Record<string, unknown> | null);
  readonly isActive = computed(() => this.user()?.status === 'Active');
  readonly isTrial = computed(() => this.user()?.is_trial === '1');
  readonly statusWordKey = computed(() => statusKey(this.user()?.status));
  readonly formats = computed(() => {
    const formats = this.user()?.allowed_output_formats;
    return Array.isArray(formats) ? formats.join(', ') : '';
  });
  readonly welcome = computed(() => {
    const message = this.user()?.message;
    return typeof message === 'string' && message !== '' ? message : null;
  });

  constructor() {
    void this.setAccountInfo();
  }

  async setAccountInfo(): Promise<void> {
    const playlist = await firstValueFrom(this.playlist$, { defaultValue: null });
    if (!playlist) return;
    let answer: XtreamAccountInfo | null;
    try {
      answer = await this.api.getAccountInfo({
        serverUrl: playlist.serverUrl ?? '',
        username: playlist.username ?? '',
        password: playlist.password ?? '',
      });
    } catch (error) {
      console.error('Failed to fetch account info:', error);
      return;
    }
    this.accountInfo.set(answer ?? null);
  }

  translateWelcomeMessage(message: string): string {
    return welcomeMessage(message, this.translate.instant('ACCOUNT_INFO.WELCOME'));
  }

  text(value: unknown): string {
    return value === undefined || value === null ? '' : String(value);
  }
}
