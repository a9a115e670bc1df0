import { TestBed } from '@angular/core/testing';
import { MatDialog } from '@angular/material/dialog';
import { MatSnackBar } from '@angular/material/snack-bar';
import { Router } from '@angular/router';
import { provideMockStore, MockStore } from '@ngrx/store/testing';
import { TranslateService } from '@ngx-translate/core';
import { Subject, defer, of } from 'rxjs';

import { AppComponent, documentLanguage } from './app.component';
import { IS_DESKTOP_HOST } from './desktop-host';
import { DataService } from './services/data.service';
import { EpgService } from './epg/epg.service';
import { PlaylistsService } from './services/playlists.service';
import { SettingsService } from './settings-store/settings.service';
import { loadPlaylists } from './state';
import { GLOBAL_SEARCH_DIALOG } from './library/search-results/global-search-dialog';

interface Setup {
  desktop?: boolean;
  stored?: Record<string, unknown>;
  autoRefresh?: unknown[];
}

describe('AppComponent start sequence', () => {
  let kv: Map<string, unknown>;
  const sendIpcEvent = vi.fn();
  const fetchEpg = vi.fn();
  const use = vi.fn();
  const setFallbackLang = vi.fn();
  let onLangChange: Subject<{ lang: string }>;
  const toast = vi.fn();
  const openDialog = vi.fn();
  const changeTheme = vi.fn((theme: string) => document.body.classList.toggle('dark-theme', theme === 'DARK_THEME'));

  async function start({ desktop = true, stored = {}, autoRefresh = [] }: Setup = {}) {
    kv = new Map(Object.entries(stored));
    for (const mock of [sendIpcEvent, fetchEpg, use, setFallbackLang, toast, openDialog]) mock.mockReset();
    changeTheme.mockClear();
    onLangChange = new Subject();
    document.documentElement.lang = 'pt';
    sendIpcEvent.mockResolvedValue(undefined);
    document.body.className = 'mat-app-background';
    TestBed.configureTestingModule({
      providers: [
        provideMockStore(),
        { provide: IS_DESKTOP_HOST, useValue: desktop },
        {
          provide: DataService,
          useValue: { sendIpcEvent, getAppVersion: () => '2.0.0', listenOn: (_: string, cb: EventListener) => window.addEventListener('message', cb) },
        },
        {
          provide: SettingsService,
          useValue: {
            getValueFromKeyValueStore: (key: string) => defer(async () => kv.get(key)),
            setValueInKeyValueStore: (key: string, value: unknown) => void kv.set(key, value),
            changeTheme,
          },
        },
        { provide: PlaylistsService, useValue: { getPlaylistsForAutoUpdate: () => of(autoRefresh) } },
        { provide: EpgService, useValue: { fetchEpg } },
        { provide: TranslateService, useValue: { use, setFallbackLang, onLangChange } },
        { provide: Router, useValue: { navigateByUrl: vi.fn() } },
        { provide: MatSnackBar, useValue: { open: toast } },
        { provide: MatDialog, useValue: { open: openDialog } },
      ],
    });
    const dispatch = vi.spyOn(TestBed.inject(MockStore), 'dispatch');
    const fixture = TestBed.createComponent(AppComponent);
    await fixture.whenStable();
    // The version is recorded and the theme applied last, after the settings and the refresh list are read.
    await vi.waitFor(() => {
      expect(kv.get('version')).toBe('2.0.0');
      expect(changeTheme).toHaveBeenCalled();
    });
    return { fixture, dispatch };
  }

  const sent = (type: string) => sendIpcEvent.mock.calls.filter((call) => call[0] === type).map((call) => call[1]);

  it('on a first start applies and stores the dark theme, keeps "pt" and records the version', async () => {
    const { dispatch, fixture } = await start();
    expect(dispatch).toHaveBeenCalledWith(loadPlaylists());
    expect(setFallbackLang).toHaveBeenCalledWith('pt');
    expect(use).not.toHaveBeenCalled();
    expect(document.body.classList.contains('dark-theme')).toBe(true);
    expect(kv.get('settings')).toEqual({ theme: 'DARK_THEME' });
    expect(kv.get('version')).toBe('2.0.0');
    expect(fetchEpg).not.toHaveBeenCalled();
    expect(sent('SETTINGS_UPDATE')).toEqual([]);
    expect((fixture.nativeElement as HTMLElement).querySelector('app-whats-new-overlay')).toBeNull();
  });

  it('applies a stored record: announces it, switches language and theme', async () => {
    const record = { language: 'en', theme: 'LIGHT_THEME', player: 'mpv' };
    document.body.classList.add('dark-theme');
    await start({ stored: { settings: record } });
    expect(sent('SETTINGS_UPDATE')).toEqual([record]);
    expect(use).toHaveBeenCalledWith('en');
    expect(document.body.classList.contains('dark-theme')).toBe(false);
    expect(kv.get('settings')).toEqual(record);
  });

  it('names the document\'s language after every switch of the interface language', async () => {
    await start();
    expect(document.documentElement.lang).toBe('pt');
    for (const [code, tag] of [['en', 'en'], ['zhtw', 'zh-TW'], ['by', 'be'], ['ary', 'ary'], ['pt', 'pt']]) {
      onLangChange.next({ lang: code });
      expect(document.documentElement.lang).toBe(tag);
    }
    expect(documentLanguage('de')).toBe('de');
  });

  it('applies the dark theme to a record without one and leaves the record as stored', async () => {
    await start({ stored: { settings: { language: 'de' } } });
    expect(document.body.classList.contains('dark-theme')).toBe(true);
    expect(kv.get('settings')).toEqual({ language: 'de' });
  });

  it.each<[string, boolean, string[], string[] | null]>([
    ['only the empty text', true, [''], null],
    ['the empty text and one address', true, ['', 'http://g/epg.xml'], ['', 'http://g/epg.xml']],
    ['an address, in a browser', false, ['http://g/epg.xml'], null],
  ])('with guide sources of %s asks for %j', async (_case, desktop, epgUrl, expected) => {
    await start({ desktop, stored: { settings: { epgUrl } } });
    if (expected) expect(fetchEpg).toHaveBeenCalledWith(expected);
    else expect(fetchEpg).not.toHaveBeenCalled();
  });

  it.each<[string, boolean, unknown[], number]>([
    ['desktop with a record to refresh', true, [{ _id: 'f', autoRefresh: true }], 1],
    ['desktop without one', true, [], 0],
    ['browser', false, [{ _id: 'f', autoRefresh: true }], 0],
  ])('sends AUTO_UPDATE on %s %i time(s)', async (_case, desktop, autoRefresh, times) => {
    await start({ desktop, autoRefresh });
    expect(sent('AUTO_UPDATE')).toHaveLength(times);
  });

  it.each(['2.0.0', '3.1.0', '0.14.0'])('with stored version %s shows nothing and stores the running one', async (version) => {
    const { fixture } = await start({ stored: { version } });
    expect((fixture.nativeElement as HTMLElement).querySelector('app-whats-new-overlay')).toBeNull();
    expect(kv.get('version')).toBe('2.0.0');
  });

  it('shows an error notice that carries nothing but its type', async () => {
    await start();
    window.dispatchEvent(new MessageEvent('message', { data: { type: 'ERROR' }, source: window, origin: window.location.origin }));
    expect(toast).toHaveBeenCalledWith('Error: Something went wrong (Status: 0)', undefined, { duration: 4000 });
  });

  describe('shortcuts', () => {
    const press = (init: KeyboardEventInit) => {
      const event = new KeyboardEvent('keydown', { cancelable: true, ...init });
      document.dispatchEvent(event);
      return event;
    };

    it.each<[string, KeyboardEventInit, string | null]>([
      ['Ctrl+F', { key: 'f', ctrlKey: true }, 'isGlobalSearch'],
      ['Command+F', { key: 'f', metaKey: true }, 'isGlobalSearch'],
      ['Ctrl+Shift+F', { key: 'F', ctrlKey: true, shiftKey: true }, null],
      ['Ctrl+R', { key: 'r', ctrlKey: true }, 'isGlobal'],
      ['plain f', { key: 'f' }, null],
    ])('%s opens %s', async (_case, init, dataKey) => {
      await start();
      const event = press(init);
      // The screens load on demand; the first load of a chunk can take seconds on a busy machine.
      if (dataKey) {
        await vi.waitFor(() => expect(openDialog).toHaveBeenCalled(), { timeout: 15_000 });
        expect(event.defaultPrevented).toBe(true);
        expect(openDialog).toHaveBeenCalledTimes(1);
        const options = openDialog.mock.calls.at(-1)?.[1];
        expect(options).toMatchObject({ panelClass: 'global-search-overlay', data: { [dataKey]: true } });
        if (dataKey === 'isGlobalSearch') expect(options).toBe(GLOBAL_SEARCH_DIALOG);
      } else {
        // Both shortcuts after it: a dialog the key had asked for would load before theirs, from the same chunk.
        press({ key: 'f', ctrlKey: true });
        press({ key: 'r', ctrlKey: true });
        await vi.waitFor(() => expect(openDialog).toHaveBeenCalledTimes(2), { timeout: 15_000 });
        expect(event.defaultPrevented).toBe(false);
        expect(openDialog.mock.calls.map((call) => Object.keys(call[1]?.data ?? {}))).toEqual([['isGlobalSearch'], ['isGlobal']]);
      }
    });
  });
});
