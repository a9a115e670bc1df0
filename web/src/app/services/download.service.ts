// The interface's one owner of film and episode downloads: rows, live items, host calls, toasts.

import { DestroyRef, Injectable, InjectionToken, inject, signal } from '@angular/core';
import { MatSnackBar } from '@angular/material/snack-bar';

import { type DownloadProgress, isDownloadProgress } from '../../../shared/host-commands';
import { DatabaseService, type DownloadContentType, type DownloadRow, type DownloadRowUpdate } from './database.service';
import { HostClient } from './host-client';

/** A download as the interface holds it: a table row, updated from the host's events. */
export type DownloadItem = DownloadRow;

/** Local-storage key of the folder the user chose. */
export const FOLDER_KEY = 'corvane_download_folder';
export const FOLDER_PICKER_TITLE = 'Pasta de downloads';
/** How long a completed item stays among the running ones. */
export const COMPLETED_LINGER_MS = 2000;

export const DOWNLOAD_TOASTS = {
  starting: (title: string) => [`Iniciando download de "${title}"...`, '', 2000] as const,
  completed: (title: string) => [`"${title}" baixado com sucesso!`, 'OK', 4000] as const,
  failed: (title: string) => [`Erro ao baixar "${title}"`, 'Fechar', 5000] as const,
  /** The host's own reason for refusing the downloads folder, as it gave it. */
  folderRefused: (reason: string) => [reason, 'Fechar', 8000] as const,
};

/** The storage the chosen folder is kept in; tests swap it. */
export const DOWNLOAD_FOLDER_STORAGE = new InjectionToken<Pick<Storage, 'getItem' | 'setItem'>>('DOWNLOAD_FOLDER_STORAGE', {
  providedIn: 'root',
  factory: () => globalThis.localStorage,
});

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

/** A byte count for display, in units of 1024 with at most one decimal. */
export function formatBytes(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined || !Number.isFinite(bytes) || bytes <= 0) return '0 B';
  const index = Math.max(0, Math.min(UNITS.length - 1, Math.floor(Math.log(bytes) / Math.log(1024))));
  const value = Math.round((bytes / 1024 ** index) * 10) / 10;
  return `${value} ${UNITS[index]}`;
}

/** A fresh download id: milliseconds since 1970, a hyphen, up to seven random base-36 digits. */
export function newDownloadId(now = Date.now(), random = Math.random()): string {
  return `${now}-${random.toString(36).substring(2, 9)}`;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
const key = (title: string, type: DownloadContentType) => `${type}\u0000${title}`;

@Injectable({ providedIn: 'root' })
export class DownloadService {
  private readonly host = inject(HostClient);
  private readonly db = inject(DatabaseService);
  private readonly snackBar = inject(MatSnackBar);
  private readonly storage = inject(DOWNLOAD_FOLDER_STORAGE);

  private readonly active = signal<ReadonlyMap<string, DownloadItem>>(new Map());
  private readonly ticks = signal(0);
  // Title and type of the starts whose row is still being written.
  private readonly starting = new Set<string>();
  // Events of an unknown id wait here while its row is looked up, so they apply in order.
  private readonly lookups = new Map<string, DownloadProgress[]>();
  // Ids without an unfinished row: their events are not ours to follow.
  private readonly unknown = new Set<string>();
  // Failed downloads whose transfer call has not answered yet: its rejection may bring the reason.
  private readonly failed = new Map<string, { rowId: number; reason: string | null }>();

  /** The live downloads of this run, by download id, in the order they were started. */
  readonly activeDownloads = this.active.asReadonly();
  /**
   * Rises by one each time a download has left `activeDownloads` finished, completed or failed,
   * and its row says so.
   */
  readonly completionTick = this.ticks.asReadonly();

  constructor() {
    const subscription = this.host.event$('download-progress', isDownloadProgress).subscribe({
      next: (payload) => this.onProgress(payload),
      error: (error) => console.error('Error listening for download progress:', error),
    });
    inject(DestroyRef).onDestroy(() => subscription.unsubscribe());
    this.db.cleanupIncompleteDownloads().catch(() => undefined);
  }

  downloadMovie(url: string, title: string, posterUrl: string | null, playlistId: string | null): Promise<void> {
    return this.startDownload(url, title, 'movie', posterUrl, playlistId);
  }

  downloadEpisode(url: string, title: string, posterUrl: string | null, playlistId: string | null): Promise<void> {
    return this.startDownload(url, title, 'episode', posterUrl, playlistId);
  }

  /** Stops a live download and forgets it: no row, no item, no toast. */
  async cancelDownload(downloadId: string, id: number): Promise<void> {
    await this.host.invoke('cancel_download', { downloadId });
    await this.db.deleteDownload(id);
    this.removeItem(downloadId);
  }

  getDownloads(): Promise<DownloadItem[]> {
    return this.db.getDownloads();
  }

  deleteDownload(id: number): Promise<void> {
    return this.db.deleteDownload(id);
  }

  getCompletedEpisodeTitles(): Promise<Set<string>> {
    return this.db.getCompletedEpisodeDownloadTitles();
  }

  getCompletedDownloadByTitle(title: string, contentType: DownloadContentType): Promise<DownloadItem | null> {
    return this.db.getCompletedDownloadByTitle(title, contentType);
  }

  async openFile(filePath: string): Promise<void> {
    await this.host.invoke('open_file', { filePath });
  }

  async deleteFile(filePath: string): Promise<void> {
    await this.host.invoke('delete_file', { filePath });
  }

  async openFolder(folderPath: string): Promise<void> {
    await this.host.invoke('open_downloads_folder', { folderPath });
  }

  /** The folder the user chose, else the host's default (asked each time). */
  async getDefaultFolder(): Promise<string> {
    const stored = this.storage.getItem(FOLDER_KEY);
    return stored ? stored : this.host.invoke('get_downloads_folder', {});
  }

  /** Lets the user pick a folder; null when the picker is dismissed. */
  async changeDownloadFolder(): Promise<string | null> {
    const folder = await this.host.dialog.open({ directory: true, multiple: false, title: FOLDER_PICKER_TITLE });
    if (typeof folder !== 'string' || !folder) return null;
    this.storage.setItem(FOLDER_KEY, folder);
    return folder;
  }

  formatBytes(bytes: number | null | undefined): string {
    return formatBytes(bytes);
  }

  private async startDownload(
    url: string,
    title: string,
    contentType: DownloadContentType,
    posterUrl: string | null,
    playlistId: string | null,
  ): Promise<void> {
    const startKey = key(title, contentType);
    const running = [...this.active().values()].some(
      (item) => item.status === 'downloading' && key(item.content_title, item.content_type) === startKey,
    );
    if (running || this.starting.has(startKey)) return;
    this.starting.add(startKey);
    try {
      let folderPath: string;
      try {
        folderPath = await this.getDefaultFolder();
      } catch (error: unknown) {
        // The host refuses a folder it cannot name to the page (one whose name is not UTF-8) and says why:
        // the user is told, and nothing is written or sent.
        this.toast(DOWNLOAD_TOASTS.folderRefused(error instanceof Error ? error.message : String(error)));
        return;
      }
      const downloadId = newDownloadId();
      // An attempt that never finished is replaced by this one, not listed beside it.
      await this.db.deleteFailedDownloads(title, contentType);
      const id = await this.db.saveDownload({
        download_id: downloadId,
        playlist_id: playlistId,
        content_title: title,
        content_type: contentType,
        poster_url: posterUrl,
      });
      const now = new Date().toISOString();
      this.setItem({
        id,
        download_id: downloadId,
        playlist_id: playlistId,
        content_title: title,
        content_type: contentType,
        poster_url: posterUrl,
        file_path: null,
        status: 'downloading',
        progress: 0,
        downloaded_bytes: 0,
        total_bytes: null,
        error_message: null,
        created_at: now,
        updated_at: now,
      });
      this.toast(DOWNLOAD_TOASTS.starting(title));
      this.host
        .invoke('download_content', { url, downloadId, folderPath, title })
        .catch((error: unknown) => this.fail(downloadId, error instanceof Error ? error.message : String(error)))
        .finally(() => this.failed.delete(downloadId));
    } finally {
      this.starting.delete(startKey);
    }
  }

  private onProgress(payload: DownloadProgress): void {
    const id = payload.download_id;
    const waiting = this.lookups.get(id);
    if (waiting) {
      waiting.push(payload);
    } else if (this.active().has(id)) {
      this.apply(payload);
    } else if (!this.unknown.has(id)) {
      // A download of this host that the interface lost, as after a reload of the page.
      this.lookups.set(id, [payload]);
      void this.reattach(id);
    }
  }

  /** Rebuilds the item of an unfinished row from its row and the events that came meanwhile. */
  private async reattach(downloadId: string): Promise<void> {
    let row: DownloadRow | null | undefined;
    try {
      row = await this.db.getDownloadByDownloadId(downloadId);
    } catch {
      // Unreadable now; the next event tries again.
    }
    const events = this.lookups.get(downloadId) ?? [];
    this.lookups.delete(downloadId);
    if (row === undefined) return;
    if (row === null || row.status === 'completed') {
      this.unknown.add(downloadId);
      // The host wrote the row before its event came: the pages read the stored rows again.
      if (row && events.some((event) => event.status === 'completed')) this.ticks.update((tick) => tick + 1);
      return;
    }
    this.setItem({ ...row, status: 'downloading', error_message: null });
    if (events.every((event) => event.status === 'downloading'))
      void this.db.markDownloadRunning(row.id).catch(() => undefined);
    for (const event of events) this.apply(event);
  }

  private apply(payload: DownloadProgress): void {
    const current = this.active().get(payload.download_id);
    if (!current) return;
    const item: DownloadItem = {
      ...current,
      progress: payload.progress,
      downloaded_bytes: payload.downloaded_bytes,
      total_bytes: payload.total_bytes,
      status: payload.status,
      file_path: payload.file_path ?? current.file_path,
      error_message: payload.error ?? null,
    };
    switch (payload.status) {
      case 'downloading':
        this.setItem(item);
        return;
      case 'completed':
        this.setItem(item);
        this.complete(item);
        return;
      case 'failed':
        this.fail(item.download_id, payload.error, item);
        return;
      case 'cancelled':
        this.removeItem(item.download_id);
        void this.db.deleteDownload(item.id).catch(() => undefined);
        return;
    }
  }

  private complete(item: DownloadItem): void {
    this.toast(DOWNLOAD_TOASTS.completed(item.content_title));
    const written = this.db.updateDownloadStatus(item.id, 'completed', {
      filePath: item.file_path,
      progress: 100,
      downloadedBytes: item.downloaded_bytes,
      totalBytes: item.total_bytes,
    });
    // The stored list is read again on the tick, so the row must say "completed" by then.
    void Promise.allSettled([written, wait(COMPLETED_LINGER_MS)]).then(() => {
      if (this.active().get(item.download_id)?.status !== 'completed') return;
      this.removeItem(item.download_id);
      this.ticks.update((tick) => tick + 1);
    });
  }

  /**
   * A failure reported by event (`report`, its values) or by rejection. The download leaves the
   * live items at once, so nothing shows it as running and its title can be downloaded again; its
   * row keeps the failure with the host's reason, and the stored list reads it on the tick. The
   * host reports a failed transfer both ways; the user is told once.
   */
  private fail(downloadId: string, reason: string | null, report?: DownloadItem): void {
    const current = this.active().get(downloadId);
    if (!current) {
      // The second report of a failure already told: only a reason the first lacked is news.
      const failed = this.failed.get(downloadId);
      if (failed && !failed.reason && reason) {
        failed.reason = reason;
        this.recordFailure(failed.rowId, reason);
      }
      return;
    }
    if (current.status === 'completed') return;
    const item: DownloadItem = { ...(report ?? current), status: 'failed', error_message: reason || current.error_message || null };
    this.removeItem(downloadId);
    // Its later events, if any, must not take it up again as a download lost by a reload.
    this.unknown.add(downloadId);
    this.failed.set(downloadId, { rowId: item.id, reason: item.error_message });
    this.toast(DOWNLOAD_TOASTS.failed(item.content_title));
    // A failure event counts what arrived; the row keeps it, so the stored card shows it however
    // this write and the host's own land.
    this.recordFailure(item.id, item.error_message, report && { downloadedBytes: report.downloaded_bytes, totalBytes: report.total_bytes });
  }

  /** Writes the failure into the row, then has the pages read the stored rows again. */
  private recordFailure(rowId: number, reason: string | null, bytes?: Pick<DownloadRowUpdate, 'downloadedBytes' | 'totalBytes'>): void {
    void this.db
      .updateDownloadStatus(rowId, 'failed', { ...bytes, errorMessage: reason })
      .catch(() => undefined)
      .then(() => this.ticks.update((tick) => tick + 1));
  }

  private setItem(item: DownloadItem): void {
    this.active.update((map) => new Map(map).set(item.download_id, item));
  }

  private removeItem(downloadId: string): void {
    this.active.update((map) => {
      if (!map.has(downloadId)) return map;
      const next = new Map(map);
      next.delete(downloadId);
      return next;
    });
  }

  private toast([message, action, duration]: readonly [string, string, number]): void {
    this.snackBar.open(message, action || undefined, { duration });
  }
}
