// The user's settings record, its enumerations and the key/value-store keys.

export enum VideoPlayer {
  VideoJs = 'videojs',
  Html5Player = 'html5',
  MPV = 'mpv',
  VLC = 'vlc',
  DPlayer = 'dplayer',
  ArtPlayer = 'artplayer',
}

export enum StreamFormat {
  TsStreamFormat = 'ts',
  M3u8StreamFormat = 'm3u8',
}

export enum Theme {
  DarkTheme = 'DARK_THEME',
  LightTheme = 'LIGHT_THEME',
}

/** Language codes; each names a file under assets/i18n/. */
export enum Language {
  ARABIC = 'ar',
  MOROCCAN_ARABIC = 'ary',
  ENGLISH = 'en',
  KOREAN = 'ko',
  RUSSIAN = 'ru',
  GERMAN = 'de',
  SPANISH = 'es',
  CHINESE = 'zh',
  TRADITIONAL_CHINESE = 'zhtw',
  FRENCH = 'fr',
  ITALIAN = 'it',
  TURKISH = 'tr',
  JAPANESE = 'ja',
  DUTCH = 'nl',
  BELARUSIAN = 'by',
  POLISH = 'pl',
  PORTUGUESE = 'pt',
}

/** Keys of the key/value store. */
export enum STORE_KEY {
  Settings = 'settings',
  Version = 'version',
}

export interface Settings {
  player: VideoPlayer;
  streamFormat: StreamFormat;
  language: Language;
  showCaptions: boolean;
  theme: Theme;
  mpvPlayerPath: string;
  vlcPlayerPath: string;
  remoteControl: boolean;
  remoteControlPort: number;
  epgUrl: string[];
}

export const DEFAULT_SETTINGS: Readonly<Settings> = Object.freeze({
  player: VideoPlayer.ArtPlayer,
  streamFormat: StreamFormat.M3u8StreamFormat,
  language: Language.PORTUGUESE,
  showCaptions: false,
  theme: Theme.DarkTheme,
  mpvPlayerPath: '',
  vlcPlayerPath: '',
  remoteControl: false,
  remoteControlPort: 3000,
  epgUrl: [],
});

/** Field order of the record, as `getSettings` returns it. */
export const SETTINGS_FIELDS = Object.keys(DEFAULT_SETTINGS) as (keyof Settings)[];

/** A guide source: one of three lower-case schemes, then anything without a space or a double quote. */
export const EPG_URL_PATTERN = /^(http|https|file):\/\/[^ "]+$/;
