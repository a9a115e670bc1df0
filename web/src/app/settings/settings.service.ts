// Theme switching, key/value-store access by key, and the latest-version check.
import { DOCUMENT } from '@angular/common';
import { HttpClient } from '@angular/common/http';
import { Injectable, inject } from '@angular/core';
import { openDB, type IDBPDatabase } from 'idb';
import { Observable, catchError, defer, from, map, throwError } from 'rxjs';

import { ONLINE_SERVICE_URL } from '../../environments/environment';
import { Theme } from './settings.model';

/** The key/value database beside the playlist database. */
export const KEY_VALUE_DB_NAME = 'ngStorage';
export const KEY_VALUE_STORE_NAME = 'localStorage';
export const DARK_THEME_CLASS = 'dark-theme';

/** Record of the maker's latest-version endpoint; only `name` is read. */
interface LatestVersionRecord {
  name?: string;
}

@Injectable({ providedIn: 'root' })
export class SettingsService {
  private readonly document = inject(DOCUMENT);
  private readonly http = inject(HttpClient);
  private readonly storage = new KeyValueStorage();

  /** Adds or removes the dark-theme class on the page body; other values change nothing. */
  changeTheme(theme: Theme | string | undefined): void {
    const body = this.document.body;
    if (theme === Theme.LightTheme) body.classList.remove(DARK_THEME_CLASS);
    else if (theme === Theme.DarkTheme) body.classList.add(DARK_THEME_CLASS);
  }

  /** The value stored under `key` (undefined when absent). */
  getValueFromLocalStorage<T = unknown>(key: string): Observable<T | undefined> {
    return defer(() => from(this.storage.get<T>(key)));
  }

  /**
   * Stores `value` under `key`. With `withCallback` the write is returned as a stream that runs
   * on subscription; otherwise it starts now and its outcome is ignored.
   */
  setValueToLocalStorage(key: string, value: unknown, withCallback: true): Observable<void>;
  setValueToLocalStorage(key: string, value: unknown, withCallback?: false): void;
  setValueToLocalStorage(key: string, value: unknown, withCallback = false): Observable<void> | void {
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

/**
 * Values kept as they are under their key in IndexedDB; falls back to the page's local storage,
 * then to memory, when the database cannot be opened.
 */
class KeyValueStorage {
  private database?: Promise<IDBPDatabase | null>;
  private readonly memory = new Map<string, unknown>();

  async get<T>(key: string): Promise<T | undefined> {
    const db = await this.open();
    if (db) return (await db.get(KEY_VALUE_STORE_NAME, key)) as T | undefined;
    const local = readLocal(key);
    return (local.ok ? local.value : this.memory.get(key)) as T | undefined;
  }

  async set(key: string, value: unknown): Promise<void> {
    const db = await this.open();
    if (db) {
      await db.put(KEY_VALUE_STORE_NAME, value, key);
      return;
    }
    if (!writeLocal(key, value)) this.memory.set(key, value);
  }

  private open(): Promise<IDBPDatabase | null> {
    this.database ??= openDB(KEY_VALUE_DB_NAME, 1, {
      upgrade(db) {
        if (!db.objectStoreNames.contains(KEY_VALUE_STORE_NAME)) db.createObjectStore(KEY_VALUE_STORE_NAME);
      },
    }).catch(() => null);
    return this.database;
  }
}

function readLocal(key: string): { ok: boolean; value?: unknown } {
  try {
    const text = globalThis.localStorage.getItem(key);
    return { ok: true, value: text === null ? undefined : JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

function writeLocal(key: string, value: unknown): boolean {
  try {
    globalThis.localStorage.setItem(key, JSON.stringify(value));
    return true;
  } catch {
    return false;
  }
}
