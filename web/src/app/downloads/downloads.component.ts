// The downloads page: running downloads from the service's live map, stored ones from the table.
import { Location, NgTemplateOutlet } from '@angular/common';
import { ChangeDetectionStrategy, Component, computed, effect, inject, signal, untracked } from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MatDividerModule } from '@angular/material/divider';
import { MatIconModule } from '@angular/material/icon';
import { MatProgressBarModule } from '@angular/material/progress-bar';
import { MatTooltipModule } from '@angular/material/tooltip';
import { TranslatePipe } from '@ngx-translate/core';

import { IS_DESKTOP_HOST } from '../desktop-host';
import { splitDownloadPath } from '../services/download-paths';
import { DownloadItem, DownloadService } from '../services/download.service';
import { createdAtText, progressLine, STATUS_BADGES, storedSizeLine } from './download-display';

export const DEFAULT_POSTER = './assets/images/default-poster.png';

@Component({
  selector: 'app-downloads',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [NgTemplateOutlet, MatButtonModule, MatDividerModule, MatIconModule, MatProgressBarModule, MatTooltipModule, TranslatePipe],
  templateUrl: './downloads.component.html',
  styleUrl: './downloads.component.css',
})
export class DownloadsComponent {
  /** Whether the page runs in the desktop program, the only edition that saves files. */
  protected readonly desktop = inject(IS_DESKTOP_HOST);
  // Made only where it works: in a browser every host call it makes would fail.
  private readonly downloads = this.desktop ? inject(DownloadService) : null;
  private readonly location = inject(Location);

  /** Stored rows as last read, without the ones that are running. */
  readonly savedDownloads = signal<DownloadItem[]>([]);
  /** The downloads folder shown in the header; empty until read. */
  readonly currentFolder = signal('');
  /** Whether the stored rows are being read. */
  readonly loading = signal(false);
  /** Running downloads in the order they were started. */
  readonly activeList = computed(() => [...(this.downloads?.activeDownloads().values() ?? [])]);
  /** The stored rows shown: a download taken up again after a reload is listed as running only. */
  readonly storedList = computed(() => {
    const live = this.downloads?.activeDownloads() ?? new Map();
    return this.savedDownloads().filter((row) => !live.has(row.download_id));
  });
  /** The stored rows that ended well or are still under way elsewhere, newest first. */
  readonly finishedList = computed(() => this.storedList().filter((row) => row.status !== 'failed'));
  /** The stored rows that failed: listed apart, so a failure never reads as a finished download. */
  readonly failedList = computed(() => this.storedList().filter((row) => row.status === 'failed'));

  readonly badges = STATUS_BADGES;
  readonly progressLine = (item: DownloadItem) => progressLine(item, (bytes) => this.formatBytes(bytes));
  readonly sizeLine = (item: DownloadItem) => storedSizeLine(item, (bytes) => this.formatBytes(bytes));
  readonly createdAt = createdAtText;
  readonly fileName = (path: string) => splitDownloadPath(path).name;

  constructor() {
    const downloads = this.downloads;
    if (!downloads) return;
    void this.loadFolder();
    // Reads only the counter, so progress events never re-read the table.
    effect(() => {
      downloads.completionTick();
      untracked(() => void this.loadDownloads());
    });
  }

  async loadFolder(): Promise<void> {
    if (!this.downloads) return;
    try {
      this.currentFolder.set(await this.downloads.getDefaultFolder());
    } catch {
      // The line keeps "Carregando...".
    }
  }

  async loadDownloads(): Promise<void> {
    if (!this.downloads) return;
    this.loading.set(true);
    try {
      const rows = await this.downloads.getDownloads();
      const live = this.downloads.activeDownloads();
      this.savedDownloads.set(rows.filter((row) => !live.has(row.download_id)));
    } catch {
      // The list keeps what it showed.
    } finally {
      this.loading.set(false);
    }
  }

  async changeFolder(): Promise<void> {
    if (!this.downloads) return;
    try {
      const folder = await this.downloads.changeDownloadFolder();
      if (folder) this.currentFolder.set(folder);
    } catch {
      // A failed picker leaves the folder as it was.
    }
  }

  openFolder(): void {
    this.downloads?.openFolder(this.currentFolder()).catch(() => undefined);
  }

  goBack(): void {
    this.location.back();
  }

  cancelDownload(item: DownloadItem): void {
    this.downloads?.cancelDownload(item.download_id, item.id).catch(() => undefined);
  }

  async deleteDownload(item: DownloadItem): Promise<void> {
    if (!this.downloads) return;
    if (item.file_path && item.status === 'completed') await this.downloads.deleteFile(item.file_path).catch(() => undefined);
    try {
      await this.downloads.deleteDownload(item.id);
    } catch {
      return;
    }
    this.savedDownloads.update((list) => list.filter((entry) => entry.id !== item.id));
  }

  openFileFolder(item: DownloadItem): void {
    if (!item.file_path) return;
    const folder = splitDownloadPath(item.file_path).folder || this.currentFolder();
    this.downloads?.openFolder(folder).catch(() => undefined);
  }

  playFile(item: DownloadItem): void {
    if (item.file_path) this.downloads?.openFile(item.file_path).catch(() => undefined);
  }

  formatBytes(bytes: number | null | undefined): string {
    return this.downloads?.formatBytes(bytes) ?? '';
  }

  onPosterError(event: Event): void {
    const image = event.target as HTMLImageElement;
    if (!image.src.endsWith(DEFAULT_POSTER.slice(1))) image.src = DEFAULT_POSTER;
  }
}
