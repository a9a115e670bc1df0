// The host's command channel: each command name with its argument record and result.

/** One guide programme as the host returns it; times are RFC 3339 texts in UTC. */
export interface Program {
  start: string;
  stop: string;
  title: string;
  desc: string | null;
  channel: string;
  category: string | null;
  icon: string | null;
  language: string | null;
}

/** A `Program` as the interface holds it: `start` and `stop` as 24-character ISO UTC texts. */
export type EpgProgram = Program;

/** One channel row of a guide range query. */
export interface EpgChannel {
  id: string;
  name: string;
  icon: string | null;
  programs: Program[];
}

/** A running mpv process. */
export interface MpvProcess {
  id: number;
  url: string;
  start_time: number;
  last_known_time: number | null;
  title: string;
  thumbnail: string;
}

/** Payload of the "download-progress" event. */
export interface DownloadProgress {
  download_id: string;
  /** Per cent written; null when the host's value is not finite. */
  progress: number | null;
  downloaded_bytes: number;
  /** The declared length; null when the response declares none. */
  total_bytes: number | null;
  status: 'downloading' | 'completed' | 'failed' | 'cancelled';
  file_path: string | null;
  error: string | null;
}

interface PlayerHeaders {
  userAgent?: string;
  referer?: string;
  origin?: string;
}

/** Command name → [arguments, result]. */
export interface HostCommandMap {
  fetch_epg: [{ url: string[] }, null];
  get_channel_programs: [{ channelId: string }, Program[]];
  get_epg_by_range: [
    { startTime: string; endTime: string; skip: number; limit: number; playlistChannelNames: string[] },
    EpgChannel[],
  ];
  download_content: [{ url: string; downloadId: string; folderPath: string; title: string }, string];
  cancel_download: [{ downloadId: string }, null];
  delete_file: [{ filePath: string }, null];
  get_downloads_folder: [Record<string, never>, string];
  open_file: [{ filePath: string }, null];
  open_downloads_folder: [{ folderPath: string }, null];
  open_in_mpv: [{ url: string; path: string; title: string; thumbnail?: string } & PlayerHeaders, number | null];
  open_in_vlc: [{ url: string; path: string } & PlayerHeaders, null];
  check_player_installed: [{ player: string; path?: string }, boolean];
  download_player: [{ player: string }, boolean];
  close_mpv_process: [{ processId: number }, null];
  get_active_mpv_processes: [Record<string, never>, MpvProcess[]];
  set_fullscreen: [{ fullscreen: boolean }, null];
  is_fullscreen: [Record<string, never>, boolean];
}

export type HostCommand = keyof HostCommandMap;
export type HostCommandArgs<K extends HostCommand> = HostCommandMap[K][0];
export type HostCommandResult<K extends HostCommand> = HostCommandMap[K][1];

/** Host event name → payload. */
export interface HostEventMap {
  'download-progress': DownloadProgress;
  'mpv-process-added': MpvProcess;
  'mpv-process-removed': { id: number } | number;
  'player-launching': string;
  'player-launched': string;
  'player-error': string;
}

export const HOST_COMMANDS: readonly HostCommand[] = [
  'fetch_epg',
  'get_channel_programs',
  'get_epg_by_range',
  'download_content',
  'cancel_download',
  'delete_file',
  'get_downloads_folder',
  'open_file',
  'open_downloads_folder',
  'open_in_mpv',
  'open_in_vlc',
  'check_player_installed',
  'download_player',
  'close_mpv_process',
  'get_active_mpv_processes',
  'set_fullscreen',
  'is_fullscreen',
];

const PROGRESS_STATUSES: readonly string[] = ['downloading', 'completed', 'failed', 'cancelled'];
const isCount = (value: unknown) => typeof value === 'number' && Number.isFinite(value) && value >= 0;
const isNullable = (value: unknown, test: (v: unknown) => boolean) => value === null || test(value);

/** Whether a "download-progress" payload has the host's shape; others are dropped. */
export function isDownloadProgress(payload: unknown): payload is DownloadProgress {
  if (typeof payload !== 'object' || payload === null) return false;
  const p = payload as Record<string, unknown>;
  return (
    typeof p['download_id'] === 'string' &&
    isNullable(p['progress'], (v) => typeof v === 'number') &&
    isCount(p['downloaded_bytes']) &&
    isNullable(p['total_bytes'], isCount) &&
    typeof p['status'] === 'string' &&
    PROGRESS_STATUSES.includes(p['status']) &&
    isNullable(p['file_path'], (v) => typeof v === 'string') &&
    isNullable(p['error'], (v) => typeof v === 'string')
  );
}
