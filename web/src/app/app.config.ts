// Application providers; the bridge is chosen once, by the desktop-host marker.
import { provideHttpClient, withInterceptorsFromDi } from '@angular/common/http';
import {
  ApplicationConfig,
  EnvironmentProviders,
  Provider,
  inject,
  provideBrowserGlobalErrorListeners,
  provideEnvironmentInitializer,
  provideZonelessChangeDetection,
} from '@angular/core';
import { MatPaginatorIntl } from '@angular/material/paginator';
import { RouteReuseStrategy, provideRouter } from '@angular/router';
import { provideServiceWorker } from '@angular/service-worker';
import { provideEffects } from '@ngrx/effects';
import { provideTranslateService } from '@ngx-translate/core';
import { provideTranslateHttpLoader } from '@ngx-translate/http-loader';

import { AppConfig } from '../environments/environment';
import { routes } from './app.routes';
import { isDesktopHost } from './desktop-host';
import { DataService } from './services/data.service';
import { DownloadService } from './services/download.service';
import { provideDesktopBridge } from './services/providers';
import { PwaService } from './services/pwa.service';
import { RemountOnIdReuseStrategy } from './services/route-reuse';
import { PlaylistEffects } from './state/playlist.effects';
import { loadSettingsPage } from './settings/settings.routes';
import { TranslatedPaginatorIntl } from './shared/paginator-intl';
import { SETTINGS_PAGE } from './shared/settings-dialog';
import { providePlaylistStore } from './state';

/** The bridge of this edition: the desktop host's, or the browser backend's. */
export function provideBridge(desktop = isDesktopHost()): Provider[] {
  return desktop ? provideDesktopBridge() : [PwaService, { provide: DataService, useExisting: PwaService }];
}

/**
 * Inside the host the download service starts with the interface, so a page reload finds
 * the host's running downloads again and the rows of an earlier run are closed at once.
 */
export function provideDownloads(desktop = isDesktopHost()): (Provider | EnvironmentProviders)[] {
  return desktop ? [provideEnvironmentInitializer(() => void inject(DownloadService))] : [];
}

export const APP_CONFIG: ApplicationConfig = {
  providers: [
    provideBrowserGlobalErrorListeners(),
    provideZonelessChangeDetection(),
    provideRouter(routes),
    { provide: RouteReuseStrategy, useClass: RemountOnIdReuseStrategy },
    provideHttpClient(withInterceptorsFromDi()),
    provideBridge(),
    provideDownloads(),
    { provide: SETTINGS_PAGE, useValue: loadSettingsPage },
    provideTranslateService({
      loader: provideTranslateHttpLoader({ prefix: './assets/i18n/', suffix: '.json' }),
    }),
    { provide: MatPaginatorIntl, useClass: TranslatedPaginatorIntl },
    providePlaylistStore(),
    provideEffects(PlaylistEffects),
    // Offline caching is for the browser edition; inside the host the assets are compiled in.
    // The script wraps Angular's worker (public/service-worker.js says why).
    provideServiceWorker('service-worker.js', {
      enabled: AppConfig.production && !isDesktopHost(),
      registrationStrategy: 'registerWhenStable:30000',
    }),
  ],
};
