// The preferences store: the key/value store "ngStorage" ("settings", "version"), with local-storage and
// memory fallbacks, and the few preferences that live in the page's local storage under fixed keys.

import { Injectable } from '@angular/core';
import { IDBPDatabase, openDB } from 'idb';

export const KV_DATABASE = 'ngStorage';
export const KV_STORE = 'localStorage';

/** Where the values live when IndexedDB cannot be opened. */
interface Fallback {
  get(key: string): unknown;
  set(key: string, value: unknown): void;
  remove(key: string): void;
}

function localStorageFallback(): Fallback | null {
  try {
    const storage = globalThis.localStorage;
    const probe = '__corvane_probe__';
    storage.setItem(probe, probe);
    storage.removeItem(probe);
    return {
      get: (key) => {
        const text = storage.getItem(key);
        return text === null ? undefined : JSON.parse(text);
      },
      set: (key, value) => storage.setItem(key, JSON.stringify(value)),
      remove: (key) => storage.removeItem(key),
    };
  } catch {
    return null;
  }
}

function memoryFallback(): Fallback {
  const values = new Map<string, unknown>();
  return {
    get: (key) => structuredClone(values.get(key)),
    set: (key, value) => values.set(key, structuredClone(value)),
    remove: (key) => values.delete(key),
  };
}

@Injectable({ providedIn: 'root' })
export class KeyValueStoreService {
  private backend: Promise<IDBPDatabase | Fallback> | null = null;

  /** The value stored under `key`, or undefined. */
  async get<T>(key: string): Promise<T | undefined> {
    const backend = await this.open();
    if (isFallback(backend)) return backend.get(key) as T | undefined;
    return (await backend.get(KV_STORE, key)) as T | undefined;
  }

  /** Stores `value` as it is under `key`. */
  async set(key: string, value: unknown): Promise<void> {
    const backend = await this.open();
    if (isFallback(backend)) backend.set(key, value);
    else await backend.put(KV_STORE, value, key);
  }

  async remove(key: string): Promise<void> {
    const backend = await this.open();
    if (isFallback(backend)) backend.remove(key);
    else await backend.delete(KV_STORE, key);
  }

  private open(): Promise<IDBPDatabase | Fallback> {
    // openDB throws synchronously when the page has no IndexedDB at all.
    this.backend ??= Promise.resolve()
      .then(() =>
        openDB(KV_DATABASE, 1, {
          upgrade(db) {
            if (!db.objectStoreNames.contains(KV_STORE)) db.createObjectStore(KV_STORE);
          },
        }),
      )
      .catch(() => localStorageFallback() ?? memoryFallback());
    return this.backend;
  }
}

/**
 * The text kept under `key` in the page's local storage, or null. Synchronous, for the few
 * preferences a screen needs at creation; throws where local storage is unavailable.
 */
export function readLocalPreference(key: string): string | null {
  return globalThis.localStorage.getItem(key);
}

/** Keeps `text` under `key` in the page's local storage; throws where it is unavailable or full. */
export function writeLocalPreference(key: string, text: string): void {
  globalThis.localStorage.setItem(key, text);
}

function isFallback(backend: IDBPDatabase | Fallback): backend is Fallback {
  return !('transaction' in backend);
}
