// Programme guide service: the interface's one way into the host's guide commands.
import { Injectable, inject } from '@angular/core';
import { MatSnackBar } from '@angular/material/snack-bar';
import { Store } from '@ngrx/store';
import { TranslateService } from '@ngx-translate/core';
import { BehaviorSubject } from 'rxjs';

import type { EpgProgram, Program } from '../../../shared/host-commands';
import { IS_DESKTOP_HOST } from '../desktop-host';
import { HostClient } from '../services/host-client';
import { setEpgAvailableFlag } from '../state/playlists.actions';
import { rangeTime, toIsoUtc } from './guide-time';

const TOAST = { duration: 2000, horizontalPosition: 'start' } as const;

/** `program` with its times as 24-character ISO UTC texts; throws when one cannot be read. */
export function toEpgProgram(program: Program): EpgProgram {
  const start = toIsoUtc(program.start);
  const stop = toIsoUtc(program.stop);
  if (start === null || stop === null) throw new Error(`Unreadable programme time: ${program.start} – ${program.stop}`);
  return { ...program, start, stop };
}

@Injectable({ providedIn: 'root' })
export class EpgService {
  private readonly host = inject(HostClient);
  private readonly snackBar = inject(MatSnackBar);
  private readonly translate = inject(TranslateService);
  private readonly store = inject(Store);
  private readonly desktop = inject(IS_DESKTOP_HOST);
  /** Number of the latest programme query; older answers are dropped. */
  private programsQuery = 0;

  /** Whether the host holds guide data, as the last fetch left it. */
  readonly epgAvailable$ = new BehaviorSubject<boolean>(false);

  /** Programmes of the channel queried last, in the host's order; replays the last list. */
  readonly currentEpgPrograms$ = new BehaviorSubject<EpgProgram[]>([]);

  /**
   * Has the host fetch the sources whose trimmed text is not empty (passed on as given); desktop
   * only. The caller does not wait: the outcome is reported by toasts.
   */
  fetchEpg(urls: readonly (string | null | undefined)[]): void {
    if (!this.desktop) return;
    const sources = urls.filter((url): url is string => typeof url === 'string' && url.trim() !== '');
    if (sources.length === 0) return;
    this.toast('EPG.FETCH_EPG');
    this.host.invoke('fetch_epg', { url: sources }).then(
      () => {
        this.epgAvailable$.next(true);
        this.toast('EPG.FETCH_SUCCESS');
      },
      (error: unknown) => {
        console.error('EPG fetch error:', error);
        this.errorToast();
        void this.readAvailability();
      },
    );
  }

  /** Asks the host for one channel's programmes and publishes them; desktop only. */
  getChannelPrograms(channelId: string): void {
    if (!this.desktop) return;
    console.log('Fetching EPG for channel ID:', channelId);
    const query = ++this.programsQuery;
    this.host.invoke('get_channel_programs', { channelId }).then(
      (programs) => {
        if (query !== this.programsQuery) return;
        console.log('Received programs:', programs);
        let list: EpgProgram[];
        try {
          list = (programs ?? []).map(toEpgProgram);
        } catch (error) {
          this.programsFailed(error);
          return;
        }
        this.store.dispatch(setEpgAvailableFlag({ value: list.length > 0 }));
        this.currentEpgPrograms$.next(list);
        console.log('Updated programs:', list);
      },
      (error: unknown) => {
        if (query === this.programsQuery) this.programsFailed(error);
      },
    );
  }

  private programsFailed(error: unknown): void {
    console.error('EPG get programs error:', error);
    this.errorToast();
    this.currentEpgPrograms$.next([]);
  }

  /**
   * After a failed fetch the host may still hold sources from earlier ones (it keeps what it
   * read); a range query without names rejects only when it holds none.
   */
  private async readAvailability(): Promise<void> {
    const now = new Date();
    try {
      await this.host.invoke('get_epg_by_range', {
        startTime: rangeTime(now),
        endTime: rangeTime(now),
        skip: 0,
        limit: 0,
        playlistChannelNames: [],
      });
      this.epgAvailable$.next(true);
    } catch {
      this.epgAvailable$.next(false);
    }
  }

  private toast(key: string): void {
    this.snackBar.open(this.translate.instant(key), undefined, TOAST);
  }

  private errorToast(): void {
    this.snackBar.open(this.translate.instant('EPG.ERROR'), this.translate.instant('CLOSE'), TOAST);
  }
}
