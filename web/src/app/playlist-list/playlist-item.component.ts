// One row of the playlist library: kind tile, title with warning mark, facts and actions.
import { DatePipe } from '@angular/common';
import {
  ChangeDetectionStrategy,
  ChangeDetectorRef,
  Component,
  DestroyRef,
  OnChanges,
  OnInit,
  SimpleChanges,
  computed,
  inject,
  input,
  output,
  signal,
} from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MatIconModule } from '@angular/material/icon';
import { MatTooltipModule } from '@angular/material/tooltip';
import { Store } from '@ngrx/store';
import { TranslatePipe } from '@ngx-translate/core';
import type { Subscription } from 'rxjs';

import type { PlaylistMeta } from '../../../shared/playlist.interface';
import { expirySeconds } from '../../../shared/xtream-codes';
import { injectInterfaceLocale, shortLocalDate } from '../services/interface-locale';
import { PortalStatus, PortalStatusService } from '../services/portal-status.service';
import { selectPlaylistById } from '../state/playlists.selectors';
import { OUTDATED_AFTER_DAYS, lastUpdateOf, lastUpdateText, wholeDays } from './playlist-library';
import { XtreamApiService } from '../services/xtream-api.service';

export interface KindTile {
  background: string;
  color: string;
  icon: string;
}

export function kindTile(item: PlaylistMeta): KindTile {
  if (item.serverUrl) return { background: 'rgba(124, 77, 255, 0.18)', color: '#aa88ff', icon: 'public' };
  if (item.macAddress) return { background: 'rgba(255, 152, 0, 0.18)', color: '#ffb74d', icon: 'dashboard' };
  if (item.url) return { background: 'rgba(33, 150, 243, 0.18)', color: '#64b5f6', icon: 'cloud' };
  return { background: 'rgba(76, 175, 80, 0.18)', color: '#81c784', icon: 'folder' };
}

export interface WarningMark {
  icon: string;
  color: string;
  tooltip: string;
}

export function warningMark(outdated: boolean, expiringSoon: boolean): WarningMark | null {
  if (outdated && expiringSoon)
    return { icon: 'warning', color: '#f44336', tooltip: 'ACCOUNT_INFO.PLAYLIST_OUTDATED_AND_ACCOUNT_EXPIRING' };
  if (outdated) return { icon: 'schedule', color: '#ff9800', tooltip: 'ACCOUNT_INFO.PLAYLIST_OUTDATED' };
  if (expiringSoon) return { icon: 'timer', color: '#f44336', tooltip: 'ACCOUNT_INFO.ACCOUNT_EXPIRING_SOON' };
  return null;
}

@Component({
  selector: 'app-playlist-item',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [DatePipe, MatIconModule, MatButtonModule, MatTooltipModule, TranslatePipe],
  templateUrl: './playlist-item.component.html',
  styleUrl: './playlist-item.component.css',
})
export class PlaylistItemComponent implements OnInit, OnChanges {
  private readonly portalStatusService = inject(PortalStatusService);
  private readonly xtreamApi = inject(XtreamApiService);
  private readonly store = inject(Store);
  private readonly changeDetector = inject(ChangeDetectorRef);
  private readonly destroyRef = inject(DestroyRef);

  readonly item = input.required<PlaylistMeta>();
  readonly showActions = input(true);

  readonly playlistClicked = output<string>();
  readonly refreshClicked = output<PlaylistMeta>();
  readonly removeClicked = output<string>();

  readonly portalStatus = signal<PortalStatus>('unavailable');
  readonly expirationDate = signal<Date | null>(null);
  private readonly locale = injectInterfaceLocale();
  readonly formattedExpDate = computed(() => {
    const expiry = this.expirationDate();
    return expiry ? shortLocalDate(expiry, this.locale()) : null;
  });
  readonly playlistOutdated = signal(false);
  readonly accountExpiringSoon = signal(false);
  readonly needsUpdate = signal(false);
  readonly lastUpdateText = signal('');
  currentItem: PlaylistMeta | undefined;

  private destroyed = false;
  private storeSubscription: Subscription | undefined;

  constructor() {
    this.destroyRef.onDestroy(() => {
      this.destroyed = true;
      this.storeSubscription?.unsubscribe();
    });
  }

  ngOnInit(): void {
    this.playlistOutdated.set(false);
    this.accountExpiringSoon.set(false);
    this.needsUpdate.set(false);
    // The stored dates give the outdated mark at once; the account requests add to it later.
    this.checkIfNeedsUpdate();
    void this.start();
  }

  ngOnChanges(changes: SimpleChanges): void {
    if (changes['item'] && !changes['item'].firstChange) this.checkIfNeedsUpdate();
  }

  tile(): KindTile {
    return kindTile(this.item());
  }

  warning(): WarningMark | null {
    return warningMark(this.playlistOutdated(), this.accountExpiringSoon());
  }

  statusClass(): string {
    return this.portalStatusService.getStatusClass(this.portalStatus());
  }

  displayTitle(): string {
    const item = this.item();
    return item.title || item.filename || '';
  }

  /** The import date as "d MMM y" only when it is a plausible text. */
  importDate(): string | null {
    const date = this.item().importDate;
    return typeof date === 'string' && date.length > 3 ? date : null;
  }

  isM3u(): boolean {
    const item = this.item();
    return !item.serverUrl && !item.portalUrl;
  }

  onCardClick(): void {
    this.playlistClicked.emit(this.item()._id);
  }

  onRefresh(event: Event): void {
    event.stopPropagation();
    this.refreshClicked.emit(this.item());
  }

  onRemove(event: Event): void {
    event.stopPropagation();
    this.removeClicked.emit(this.item()._id);
  }

  checkIfNeedsUpdate(): void {
    const record = this.currentItem ?? this.item();
    if (!record) return;
    const now = Date.now();
    const last = lastUpdateOf(record);
    let outdated = false;
    let expiring = false;
    const expiry = this.expirationDate();
    if (expiry) {
      const daysUntilExpiry = wholeDays(now, expiry.getTime());
      expiring = daysUntilExpiry >= 0 && daysUntilExpiry <= OUTDATED_AFTER_DAYS;
    }
    if (last !== undefined) {
      const days = wholeDays(last, now);
      outdated = days > OUTDATED_AFTER_DAYS;
      this.lastUpdateText.set(lastUpdateText(days));
    }
    this.playlistOutdated.set(outdated);
    this.accountExpiringSoon.set(expiring);
    this.needsUpdate.set(outdated || expiring);
    setTimeout(() => {
      if (!this.destroyed) this.changeDetector.markForCheck();
    }, 0);
  }

  private async start(): Promise<void> {
    const item = this.item();
    if (item.serverUrl) {
      const status = await this.portalStatusService.checkPortalStatus(item.serverUrl, item.username ?? '', item.password ?? '');
      if (this.destroyed) return;
      this.portalStatus.set(status);
      await this.loadExpirationDate(item);
      if (this.destroyed) return;
    }
    this.checkIfNeedsUpdate();
    this.storeSubscription = this.store.select(selectPlaylistById(item._id)).subscribe((record) => {
      if (!record) return;
      this.currentItem = record;
      this.checkIfNeedsUpdate();
    });
  }

  private async loadExpirationDate(item: PlaylistMeta): Promise<void> {
    if (!item.serverUrl || !item.username || !item.password) return;
    try {
      const answer = await this.xtreamApi.getAccountInfo({ serverUrl: item.serverUrl, username: item.username, password: item.password });
      const seconds = expirySeconds(answer);
      if (seconds === undefined || this.destroyed) return;
      const date = new Date(seconds * 1000);
      this.expirationDate.set(date);
    } catch (error) {
      console.error('Could not load the account expiry:', error);
    }
  }
}
