// Texts of a download card: the progress line, the status badge, the date.
import { format } from 'date-fns';

import type { DownloadItem } from '../services/download.service';

export const STATUS_BADGES: Readonly<Record<string, { icon: string; text: string }>> = {
  completed: { icon: 'check_circle', text: 'Concluído' },
  failed: { icon: 'error', text: 'Falhou' },
  cancelled: { icon: 'cancel', text: 'Cancelado' },
};

/**
 * "42% • 1.2 GB / 2.9 GB". Without a declared size the host reports no share, so the line
 * holds the downloaded size alone.
 */
export function progressLine(
  item: Pick<DownloadItem, 'progress' | 'downloaded_bytes' | 'total_bytes'>,
  formatBytes: (bytes: number) => string,
): string {
  if (item.total_bytes === null || item.total_bytes === undefined) return formatBytes(item.downloaded_bytes);
  let line = `${Math.round(item.progress ?? 0)}%`;
  if (item.downloaded_bytes > 0) line += ` • ${formatBytes(item.downloaded_bytes)} / ${formatBytes(item.total_bytes)}`;
  return line;
}

/**
 * The size line of a stored card: what arrived. A failed row keeps the bytes that came before it
 * broke off, beside the size the server declared ("256 KB / 2 MB"); any other row the file's size.
 * Null when the row holds nothing to show.
 */
export function storedSizeLine(
  item: Pick<DownloadItem, 'status' | 'downloaded_bytes' | 'total_bytes'>,
  formatBytes: (bytes: number) => string,
): string | null {
  const total = item.total_bytes ?? null;
  if (item.status !== 'failed') return total === null ? null : formatBytes(total);
  const arrived = item.downloaded_bytes ?? 0;
  if (arrived <= 0 && total === null) return null;
  return total === null ? formatBytes(arrived) : `${formatBytes(arrived)} / ${formatBytes(total)}`;
}

const SQL_TIME = /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/;

/** A stored UTC time ("2025-01-05 17:03:00", or ISO text) in local time: "5 Jan 2025, 14:03". */
export function createdAtText(createdAt: string | null | undefined): string {
  if (!createdAt) return '';
  const date = new Date(SQL_TIME.test(createdAt) ? `${createdAt.replace(' ', 'T')}Z` : createdAt);
  return Number.isNaN(date.getTime()) ? '' : format(date, 'd MMM y, HH:mm');
}
