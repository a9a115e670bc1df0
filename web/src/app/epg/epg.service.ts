// Programme guide service: has the host fetch the guide sources and reports how that went.
import { Injectable, inject } from '@angular/core';
import { MatSnackBar } from '@angular/material/snack-bar';
import { TranslateService } from '@ngx-translate/core';
import { BehaviorSubject } from 'rxjs';

import { IS_DESKTOP_HOST } from '../desktop-host';
import { HostClient } from '../services/host-client';

const TOAST = { duration: 2000, horizontalPosition: 'start' } as const;

@Injectable({ providedIn: 'root' })
export class EpgService {
  private readonly host = inject(HostClient);
  private readonly snackBar = inject(MatSnackBar);
  private readonly translate = inject(TranslateService);
  private readonly desktop = inject(IS_DESKTOP_HOST);

  /** Whether the host holds guide data from the last fetch. */
  readonly epgAvailable$ = new BehaviorSubject<boolean>(false);

  /**
   * Has the host fetch the sources whose trimmed text is not empty (passed on as given); desktop
   * only. The caller does not wait: the outcome is reported by toasts.
   */
  fetchEpg(urls: string[]): void {
    if (!this.desktop) return;
    this.toast('EPG.FETCH_EPG');
    const sources = urls.filter((url) => typeof url === 'string' && url.trim() !== '');
    if (sources.length === 0) return;
    this.host.invoke('fetch_epg', { url: sources }).then(
      () => {
        this.epgAvailable$.next(true);
        this.toast('EPG.FETCH_SUCCESS');
      },
      (error: unknown) => {
        console.error('EPG fetch error:', error);
        this.epgAvailable$.next(false);
        this.snackBar.open(this.translate.instant('EPG.ERROR'), this.translate.instant('CLOSE'), TOAST);
      },
    );
  }

  private toast(key: string): void {
    this.snackBar.open(this.translate.instant(key), undefined, TOAST);
  }
}
