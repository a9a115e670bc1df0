import { TestBed } from '@angular/core/testing';
import { Observable, defer, of } from 'rxjs';

import { DEFAULT_SETTINGS, Language, Settings, Theme, VideoPlayer } from './settings.model';
import { SettingsService } from './settings.service';
import { SettingsStore } from './settings.store';

/** Key/value store in memory whose first read can be held back. */
class FakeSettingsService {
  readonly values = new Map<string, unknown>();
  private releaseRead?: () => void;
  private readonly readGate: Promise<void>;

  constructor(holdReads = false) {
    this.readGate = holdReads ? new Promise((resolve) => (this.releaseRead = resolve)) : Promise.resolve();
  }

  release(): void {
    this.releaseRead?.();
  }

  getValueFromKeyValueStore(key: string): Observable<unknown> {
    return defer(async () => {
      await this.readGate;
      return structuredClone(this.values.get(key));
    });
  }

  setValueInKeyValueStore(key: string, value: unknown): Observable<void> {
    this.values.set(key, structuredClone(value));
    return of(undefined);
  }
}

function setUp(stored?: unknown, holdReads = false) {
  const fake = new FakeSettingsService(holdReads);
  if (stored !== undefined) fake.values.set('settings', stored);
  TestBed.configureTestingModule({ providers: [{ provide: SettingsService, useValue: fake }] });
  return { fake, store: TestBed.inject(SettingsStore) };
}

describe('SettingsStore', () => {
  describe('loading', () => {
    it.each<[string, unknown, Partial<Settings>]>([
      ['no stored record', undefined, {}],
      ['a record start-up wrote', { theme: Theme.DarkTheme }, {}],
      ['a legacy player value', { player: 'videojs', language: 'en' }, { player: VideoPlayer.ArtPlayer, language: Language.ENGLISH }],
      ['a dplayer value', { player: 'dplayer' }, { player: VideoPlayer.ArtPlayer }],
      ['an external player', { player: 'mpv', epgUrl: ['http://a/epg.xml'] }, { player: VideoPlayer.MPV, epgUrl: ['http://a/epg.xml'] }],
    ])('merges %s over the defaults', async (_name, stored, expected) => {
      const { store } = setUp(stored);
      await store.loadSettings();
      expect(store.getSettings()).toEqual({ ...DEFAULT_SETTINGS, ...expected });
      expect(store.loaded()).toBe(true);
    });

    it('keeps the stored legacy player as it was', async () => {
      const { store, fake } = setUp({ player: 'videojs' });
      await store.loadSettings();
      expect(fake.values.get('settings')).toEqual({ player: 'videojs' });
    });

    it('returns the fields in record order', async () => {
      const { store } = setUp();
      await store.loadSettings();
      expect(Object.keys(store.getSettings())).toEqual([
        'player', 'streamFormat', 'language', 'showCaptions', 'theme',
        'mpvPlayerPath', 'vlcPlayerPath', 'remoteControl', 'remoteControlPort', 'epgUrl',
      ]);
    });
  });

  describe('saving', () => {
    it('stores exactly the record given and keeps absent fields in the state', async () => {
      const { store, fake } = setUp({ epgUrl: ['http://a/epg.xml'], language: 'de' });
      await store.loadSettings();
      await store.updateSettings({ language: Language.ENGLISH, theme: Theme.LightTheme });

      expect(fake.values.get('settings')).toEqual({ language: 'en', theme: 'LIGHT_THEME' });
      expect(store.epgUrl()).toEqual(['http://a/epg.xml']);
      expect(store.language()).toBe('en');
    });

    it('does not let the first read overwrite a save made while it was pending', async () => {
      const { store, fake } = setUp({ language: 'de', theme: 'LIGHT_THEME' }, true);
      const saving = store.updateSettings({ language: Language.FRENCH });
      // Nothing is written before the stored record has been read.
      expect(fake.values.get('settings')).toEqual({ language: 'de', theme: 'LIGHT_THEME' });

      fake.release();
      await saving;
      expect(store.language()).toBe('fr');
      expect(store.theme()).toBe('LIGHT_THEME');
      expect(fake.values.get('settings')).toEqual({ language: 'fr' });
    });
  });
});
