// Theme switching, key/value-store access by key, and the latest-version check.
import { DOCUMENT } from '@angular/common';
import { HttpClient } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { Observable, catchError, defer, from, map, throwError } from 'rxjs';

import { ONLINE_SERVICE_URL } from '../../environments/environment';
import { KeyValueStoreService } from '../services/key-value-store.service';
import { Theme } from './settings.model';

export const DARK_THEME_CLASS = 'dark-theme';

/** Record of the maker's latest-version endpoint; only `name` is read. */
interface LatestVersionRecord {
  name?: string;
}

@Injectable({ providedIn: 'root' })
export class SettingsService {
  private readonly document = inject(DOCUMENT);
  private readonly http = inject(HttpClient);
  private readonly storage = inject(KeyValueStoreService);

  /** Adds or removes the dark-theme class on the page body; other values change nothing. */
  changeTheme(theme: Theme | string | undefined): void {
    const body = this.document.body;
    if (theme === Theme.LightTheme) body.classList.remove(DARK_THEME_CLASS);
    else if (theme === Theme.DarkTheme) body.classList.add(DARK_THEME_CLASS);
  }

  /** The value stored under `key` (undefined when absent). */
  getValueFromKeyValueStore<T = unknown>(key: string): Observable<T | undefined> {
    return defer(() => from(this.storage.get<T>(key)));
  }

  /**
   * Stores `value` under `key`. With `withCallback` the write is returned as a stream that runs
   * on subscription; otherwise it starts now and its outcome is ignored.
   */
  setValueInKeyValueStore(key: string, value: unknown, withCallback: true): Observable<void>;
  setValueInKeyValueStore(key: string, value: unknown, withCallback?: false): void;
  setValueInKeyValueStore(key: string, value: unknown, withCallback = false): Observable<void> | void {
    if (withCallback) return defer(() => from(this.storage.set(key, value)));
    this.storage.set(key, value).catch(() => undefined);
  }

  /** The latest released version, from the maker's online service. */
  getAppVersion(): Observable<string> {
    return this.http.get<LatestVersionRecord>(`${ONLINE_SERVICE_URL}/api/latest-version.php`).pipe(
      map((record) => record?.name as string),
      catchError((error: unknown) => {
        console.error('Erro ao verificar versão:', error);
        return throwError(() => new Error('Version check failed', { cause: error }));
      }),
    );
  }
}
