import 'fake-indexeddb/auto';
import { TestBed } from '@angular/core/testing';
import { IDBFactory } from 'fake-indexeddb';
import { openDB } from 'idb';

import { KeyValueStoreService } from './key-value-store.service';

describe('KeyValueStoreService', () => {
  const realIndexedDb = globalThis.indexedDB;

  beforeEach(() => {
    globalThis.indexedDB = new IDBFactory();
    localStorage.clear();
  });
  afterEach(() => {
    globalThis.indexedDB = realIndexedDb;
  });

  it('keeps values unwrapped under their key in "ngStorage" / "localStorage"', async () => {
    const store = TestBed.inject(KeyValueStoreService);
    await store.set('settings', { theme: 'DARK_THEME' });
    await store.set('version', '2.0.0');
    const db = await openDB('ngStorage');
    expect(await db.get('localStorage', 'settings')).toEqual({ theme: 'DARK_THEME' });
    expect(await store.get('version')).toBe('2.0.0');
    await store.remove('version');
    expect(await store.get('version')).toBeUndefined();
    db.close();
  });

  it('falls back to local storage when IndexedDB cannot be opened', async () => {
    globalThis.indexedDB = undefined as unknown as IDBFactory;
    const store = TestBed.inject(KeyValueStoreService);
    await store.set('settings', { player: 'mpv' });
    expect(JSON.parse(localStorage.getItem('settings')!)).toEqual({ player: 'mpv' });
    expect(await store.get('settings')).toEqual({ player: 'mpv' });
  });
});
