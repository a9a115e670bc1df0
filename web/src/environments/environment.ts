// Build-time configuration of the UI.

/** The environment record read by the bridges and the root configuration. */
export interface AppConfigRecord {
  /** Whether this is a production build. */
  readonly production: boolean;
  readonly environment: string;
  /** The running version, as the bridges report it. */
  readonly version: string;
  /** Base address of the browser edition's playlist and portal backend. */
  readonly BACKEND_URL: string;
}

export const AppConfig: AppConfigRecord = {
  production: true,
  environment: 'PROD',
  version: '2.0.0',
  // The browser edition is served together with its backend, under one origin.
  BACKEND_URL: '/api',
};

/** Base address of the maker's online service (latest version, server list). */
export const ONLINE_SERVICE_URL = 'https://corvane.halbryn.dev';

/** Page where the desktop edition's releases are published (linked from the browser edition). */
export const RELEASES_PAGE_URL = `${ONLINE_SERVICE_URL}/releases`;

/** The mpv project's installation page, behind the external-player notice's help link. */
export const MPV_INSTALLATION_URL = 'https://mpv.io/installation/';

/** The video site's embed address; a trailer id follows it directly. */
export const TRAILER_EMBED_BASE = 'https://www.youtube.com/embed/';
