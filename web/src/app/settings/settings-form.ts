// Pure rules of the settings form: guide addresses, the remote-control port, the option lists.
import { AbstractControl, ValidationErrors, ValidatorFn } from '@angular/forms';

import { isNewerVersion } from '../shared/components/header/header.component';
import { Language, StreamFormat, Theme, VideoPlayer } from '../settings-store/settings.model';

export { EPG_URL_PATTERN } from '../settings-store/settings.model';

export const MIN_PORT = 1;
export const MAX_PORT = 65535;

export interface SelectOption<T = string> {
  value: T;
  label: string;
}

/** Players of both editions; their labels are not translated. */
export const PLAYERS: readonly SelectOption<VideoPlayer>[] = [
  { value: VideoPlayer.Html5Player, label: 'HTML5 Video Player' },
  { value: VideoPlayer.VideoJs, label: 'VideoJs Player' },
  { value: VideoPlayer.ArtPlayer, label: 'ArtPlayer' },
];

/** The external players, offered inside the desktop host only. */
export const OS_PLAYERS: readonly SelectOption<VideoPlayer>[] = [
  { value: VideoPlayer.MPV, label: 'MPV Player' },
  { value: VideoPlayer.VLC, label: 'VLC' },
];

/** One option per enum member, ordered by member name (code unit order, not declaration order). */
function byMemberName<E extends Record<string, string>>(members: E, label: (name: string, value: string) => string): SelectOption[] {
  return Object.keys(members)
    .sort()
    .map((name) => ({ value: members[name], label: label(name, members[name]) }));
}

export const STREAM_FORMAT_OPTIONS = byMemberName(StreamFormat, (_name, value) => value);
/** Labels are translation keys. */
export const LANGUAGE_OPTIONS = byMemberName(Language, (name) => `LANGUAGES.${name}`);
/** Labels are translation keys. */
export const THEME_OPTIONS = byMemberName(Theme, (_name, value) => `THEMES.${value}`);

/**
 * The stored guide sources as form rows: a list or a single text (older records), each entry
 * trimmed, blank entries dropped.
 */
export function epgUrlRows(stored: unknown): string[] {
  const entries = Array.isArray(stored) ? stored : typeof stored === 'string' ? [stored] : [];
  return entries
    .filter((entry): entry is string => typeof entry === 'string')
    .map((entry) => entry.trim())
    .filter((entry) => entry !== '');
}

/** The saved sources the guide is fetched from: every entry but the empty text, unchanged. */
export function epgSourcesToFetch(saved: unknown): string[] {
  const entries = Array.isArray(saved) ? saved : typeof saved === 'string' ? [saved] : [];
  return entries.filter((entry): entry is string => typeof entry === 'string' && entry !== '');
}

/** Whether `value` is a port the remote control can listen on: a whole number 1–65535. */
export function isValidPort(value: unknown): boolean {
  return typeof value === 'number' && Number.isInteger(value) && value >= MIN_PORT && value <= MAX_PORT;
}

/** Form validator of the port field; an empty or unreadable number field gives null, which is invalid. */
export const portValidator: ValidatorFn = (control: AbstractControl): ValidationErrors | null =>
  isValidPort(control.value) ? null : { port: true };

/** A stored port as the number field takes it; a numeric text from an older record becomes its number. */
export function storedPort(value: unknown): unknown {
  if (typeof value === 'string' && value.trim() !== '' && !Number.isNaN(Number(value))) return Number(value);
  return value;
}

/** What the version row says about the latest published version. */
export type VersionStatus = 'newer' | 'latest' | 'unreadable';

/** Compares the running version with the published one by SemVer precedence. */
export function versionStatus(latest: unknown, running: string): VersionStatus {
  try {
    return isNewerVersion(latest, running) ? 'newer' : 'latest';
  } catch {
    // Not a version text: the row shows the running version alone.
    return 'unreadable';
  }
}
