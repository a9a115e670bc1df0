// Application-wide store of the user's settings record: loads it once, saves it whole.
import { inject } from '@angular/core';
import { patchState, signalStore, withHooks, withMethods, withState } from '@ngrx/signals';
import { firstValueFrom } from 'rxjs';

import { DEFAULT_SETTINGS, SETTINGS_FIELDS, STORE_KEY, Settings, VideoPlayer } from './settings.model';
import { SettingsService } from './settings.service';

/** Player values older builds stored that are no longer offered. */
const LEGACY_PLAYERS: readonly string[] = [VideoPlayer.Html5Player, VideoPlayer.VideoJs, VideoPlayer.DPlayer];

type SettingsState = Settings & { loaded: boolean };

const initialState = (): SettingsState => ({ ...DEFAULT_SETTINGS, epgUrl: [], loaded: false });

export const SettingsStore = signalStore(
  { providedIn: 'root' },
  withState(initialState),
  withMethods((store, settingsService = inject(SettingsService)) => {
    let loading: Promise<void> | undefined;

    const load = async (): Promise<void> => {
      try {
        const stored = await firstValueFrom(
          settingsService.getValueFromKeyValueStore<Partial<Settings>>(STORE_KEY.Settings),
        );
        if (!stored) return;
        const record = { ...stored };
        if (record.player && LEGACY_PLAYERS.includes(record.player)) record.player = VideoPlayer.ArtPlayer;
        patchState(store, { ...DEFAULT_SETTINGS, epgUrl: [], ...record });
      } catch {
        // A failed read leaves the defaults in place; nobody is told.
      } finally {
        patchState(store, { loaded: true });
      }
    };

    /** Reads the stored record once; later calls return the same run, so awaiting it waits for the read. */
    const loadSettings = (): Promise<void> => (loading ??= load());

    return {
      loadSettings,
      /**
       * Patches the state with the given fields and stores the record whole. Waits for the first
       * read, so a save can neither be overtaken by it nor replace a record nobody has read yet.
       */
      async updateSettings(settings: Partial<Settings>): Promise<void> {
        await loadSettings();
        patchState(store, settings);
        await firstValueFrom(settingsService.setValueInKeyValueStore(STORE_KEY.Settings, settings, true), {
          defaultValue: undefined,
        });
      },
      /** The ten fields of the current state, in record order. */
      getSettings(): Settings {
        const record = {} as Record<keyof Settings, unknown>;
        for (const field of SETTINGS_FIELDS) record[field] = store[field]();
        return record as unknown as Settings;
      },
    };
  }),
  withHooks({
    onInit(store) {
      void store.loadSettings();
    },
  }),
);

export type SettingsStore = InstanceType<typeof SettingsStore>;
