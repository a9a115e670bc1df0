import { Component, input } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { MAT_DIALOG_DATA, MatDialog, MatDialogState } from '@angular/material/dialog';
import { MatSnackBar } from '@angular/material/snack-bar';
import { Router } from '@angular/router';
import { MockStore, provideMockStore } from '@ngrx/store/testing';
import { TranslateService } from '@ngx-translate/core';
import { Observable, Subject, firstValueFrom, of, switchMap, take, throwError } from 'rxjs';

import { IS_DESKTOP_HOST } from '../desktop-host';
import { DataService } from '../services/data.service';
import { DialogService } from '../shared/services/dialog.service';
import { EpgService } from '../epg/epg.service';
import { HeaderComponent } from '../shared/components/header/header.component';
import { trackCalls } from '../services/testing/settled';
import { provideTestTranslations } from '../services/testing/translations';
import { removeAllPlaylists } from '../state';
import { SettingsComponent } from './settings.component';
import { DEFAULT_SETTINGS, Settings } from '../settings-store/settings.model';
import { SettingsService } from '../settings-store/settings.service';
import { SettingsStore } from '../settings-store/settings.store';

interface Setup {
  stored?: Record<string, unknown>;
  environment?: 'desktop' | 'pwa';
  dialog?: boolean;
  /** Whether the store's write fails. */
  failWrite?: boolean;
  /** Whether the test releases the store's first read itself. */
  holdLoad?: boolean;
  latest?: () => Observable<string>;
}

async function setUp({ stored = {}, environment = 'desktop', dialog = false, failWrite = false, holdLoad = false, latest = () => of('2.0.0') }: Setup = {}) {
  const log: string[] = [];
  let release!: () => void;
  const loaded = holdLoad ? new Promise<void>((resolve) => (release = resolve)) : Promise.resolve();
  let state: Settings = { ...DEFAULT_SETTINGS, epgUrl: [] };
  const settingsStore = {
    loadSettings: () => loaded.then(() => void (state = { ...state, ...stored } as Settings)),
    getSettings: () => state,
    updateSettings: vi.fn(async (record: Partial<Settings>) => {
      log.push('write');
      await Promise.resolve();
      if (failWrite) throw new Error('quota exceeded');
      state = { ...state, ...record };
    }),
  };
  const sendIpcEvent = vi.fn(async (type: string) => void log.push(`bus ${type}`));
  const fetchEpg = vi.fn((urls: string[]) => void log.push(`fetch ${JSON.stringify(urls)}`));
  const toast = vi.fn((text: string) => void log.push(`toast ${text}`));
  const closeAll = vi.fn(() => void log.push('close dialogs'));
  const navigateByUrl = vi.fn();
  const changeTheme = vi.fn((theme: string) => void log.push(`theme ${theme}`));
  let confirm: { title: string; message: string; onConfirm: () => void } | undefined;

  TestBed.configureTestingModule({
    providers: [
      provideTestTranslations('pt'),
      provideMockStore(),
      { provide: SettingsStore, useValue: settingsStore },
      { provide: SettingsService, useValue: { getAppVersion: latest, changeTheme } },
      { provide: EpgService, useValue: { fetchEpg } },
      { provide: IS_DESKTOP_HOST, useValue: environment === 'desktop' },
      { provide: DataService, useValue: { getAppVersion: () => '2.0.0', sendIpcEvent } },
      { provide: DialogService, useValue: { openConfirmDialog: (data: typeof confirm) => (confirm = data) } },
      { provide: MatDialog, useValue: { closeAll } },
      { provide: MatSnackBar, useValue: { open: toast } },
      { provide: Router, useValue: { navigateByUrl } },
      ...(dialog ? [{ provide: MAT_DIALOG_DATA, useValue: { isDialog: true } }] : []),
    ],
  });
  TestBed.overrideComponent(SettingsComponent, { remove: { imports: [HeaderComponent] }, add: { imports: [FakeHeaderComponent] } });
  const translate = TestBed.inject(TranslateService);
  const use = vi.spyOn(translate, 'use');
  use.mockImplementation(((lang: string) => {
    log.push(`language ${lang}`);
    return of({});
  }) as never);
  const dispatch = vi.spyOn(TestBed.inject(MockStore), 'dispatch');

  const fixture = TestBed.createComponent(SettingsComponent);
  const component = fixture.componentInstance;
  const el: HTMLElement = fixture.nativeElement;
  const loads = trackCalls(component, 'setSettings');
  const submits = trackCalls(component, 'onSubmit');
  let released = !holdLoad;
  // Waits for the work the last step started: the stored record read into the form (unless the
  // test still holds it back), the save and the notices it sent.
  const settle = async () => {
    await fixture.whenStable();
    if (released) await loads.all();
    await submits.all();
    await Promise.allSettled([...settingsStore.updateSettings.mock.results, ...sendIpcEvent.mock.results].map((result) => result.value));
    await fixture.whenStable();
  };
  await settle();
  expect(loads.calls).toHaveLength(1);

  return {
    fixture,
    component,
    el,
    log,
    translate,
    use,
    settingsStore,
    fetchEpg,
    sendIpcEvent,
    toast,
    closeAll,
    navigateByUrl,
    dispatch,
    settle,
    release: async () => {
      release();
      released = true;
      await settle();
    },
    confirm: () => confirm,
    text: (selector: string) => el.querySelector(selector)?.textContent?.replace(/\s+/g, ' ').trim(),
    rows: () => Array.from(el.querySelectorAll<HTMLInputElement>('.epg-source input')),
    saveEnabled: () => !el.querySelector<HTMLButtonElement>('.save-button')!.disabled,
    type: async (target: HTMLInputElement, value: string) => {
      target.value = value;
      target.dispatchEvent(new Event('input'));
      target.dispatchEvent(new Event('blur'));
      await settle();
    },
    click: async (selector: string) => {
      el.querySelector<HTMLElement>(selector)!.click();
      await settle();
    },
    submit: async () => {
      el.querySelector('form')!.dispatchEvent(new Event('submit'));
      await settle();
    },
  };
}

// Each case builds the whole screen; a loaded machine needs more than the default 5 s.
describe('SettingsComponent', { timeout: 30_000 }, () => {
  afterEach(() => vi.restoreAllMocks());

  describe('filling', () => {
    it('waits for the stored record and never shows the defaults in its place', async () => {
      const stored = { player: 'mpv', language: 'en', theme: 'LIGHT_THEME', mpvPlayerPath: '/usr/bin/mpv', epgUrl: ['http://a/1.xml'] };
      const { component, release, rows, saveEnabled } = await setUp({ stored, holdLoad: true });
      expect(component.filled()).toBe(false);

      await release();
      expect(component.settingsForm.value).toMatchObject({ player: 'mpv', language: 'en', theme: 'LIGHT_THEME', mpvPlayerPath: '/usr/bin/mpv' });
      expect(rows().map((row) => row.value)).toEqual(['http://a/1.xml']);
      expect(component.settingsForm.pristine).toBe(true);
      expect(saveEnabled()).toBe(false);
    });

    it('keeps the record key order, with the guide list only inside the desktop host', async () => {
      const desktop = await setUp();
      expect(Object.keys(desktop.component.settingsForm.value)).toEqual([
        'player', 'epgUrl', 'streamFormat', 'language', 'showCaptions', 'theme',
        'mpvPlayerPath', 'vlcPlayerPath', 'remoteControl', 'remoteControlPort',
      ]);
      TestBed.resetTestingModule();
      const pwa = await setUp({ environment: 'pwa' });
      expect(Object.keys(pwa.component.settingsForm.value)).not.toContain('epgUrl');
    });

    it('shows a stored single text as one row, trimmed, and no row for blank entries', async () => {
      const { rows } = await setUp({ stored: { epgUrl: '  http://a/1.xml ' } });
      expect(rows().map((row) => row.value)).toEqual(['http://a/1.xml']);
      TestBed.resetTestingModule();
      const list = await setUp({ stored: { epgUrl: [' ', 'file:///g.xml', ''] } });
      expect(list.rows().map((row) => row.value)).toEqual(['file:///g.xml']);
    });
  });

  describe('rows and the save button', () => {
    it('adding a row leaves saving off; typing into it turns saving on', async () => {
      const { click, rows, type, saveEnabled } = await setUp();
      await click('.add-epg');
      expect(rows()).toHaveLength(1);
      expect(saveEnabled()).toBe(false);
      await type(rows()[0], 'http://a/1.xml');
      expect(saveEnabled()).toBe(true);
    });

    it('an invalid row shows its error once left and blocks saving until corrected', async () => {
      const { click, rows, type, saveEnabled, text } = await setUp();
      await click('.add-epg');
      await type(rows()[0], 'HTTP://a/1.xml');
      expect(text('.epg-url-error')).toBe('O valor não é uma URL válida');
      expect(saveEnabled()).toBe(false);
      await type(rows()[0], 'http://a/1.xml');
      expect(text('.epg-url-error')).toBeUndefined();
      expect(saveEnabled()).toBe(true);
    });

    it('removing a row turns saving on', async () => {
      const { click, rows, saveEnabled } = await setUp({ stored: { epgUrl: ['http://a/1.xml'] } });
      await click('.remove-epg');
      expect(rows()).toHaveLength(0);
      expect(saveEnabled()).toBe(true);
    });

    it('refresh fetches the text as typed, even when invalid, and is off only while empty', async () => {
      const { click, rows, type, fetchEpg, el, settingsStore } = await setUp();
      await click('.add-epg');
      const refresh = () => el.querySelector<HTMLButtonElement>('.refresh-epg')!;
      expect(refresh().disabled).toBe(true);
      await type(rows()[0], 'ftp://a/1.xml');
      expect(refresh().disabled).toBe(false);
      await click('.refresh-epg');
      expect(fetchEpg).toHaveBeenCalledWith(['ftp://a/1.xml']);
      expect(settingsStore.updateSettings).not.toHaveBeenCalled();
    });

    it('follows the chosen player with its path row and saves both paths', async () => {
      const { component, el, settle, click, type, settingsStore } = await setUp({ stored: { vlcPlayerPath: '/opt/vlc' } });
      component.settingsForm.controls.player.setValue('mpv' as never);
      await settle();
      expect(el.querySelector('.mpv-path-row')).not.toBeNull();
      expect(el.querySelector('.vlc-path-row')).toBeNull();
      await type(el.querySelector<HTMLInputElement>('.mpv-path-row input')!, '/usr/bin/mpv');
      component.settingsForm.controls.player.setValue('vlc' as never);
      await settle();
      expect(el.querySelector('.mpv-path-row')).toBeNull();
      expect(el.querySelector('.vlc-path-row')).not.toBeNull();
      await click('.save-button');
      expect(settingsStore.updateSettings).toHaveBeenCalledWith(
        expect.objectContaining({ player: 'vlc', mpvPlayerPath: '/usr/bin/mpv', vlcPlayerPath: '/opt/vlc' }),
      );
    });

    it.each<[string, number | null, boolean]>([
      ['0', 0, false],
      ['1', 1, true],
      ['65535', 65535, true],
      ['65536', 65536, false],
      ['abc', null, false],
    ])('port typed as %j is held as %j and valid: %s', async (typed, held, valid) => {
      const { el, type, component, saveEnabled } = await setUp({ stored: { remoteControl: true, remoteControlPort: 3000 } });
      const field = el.querySelector<HTMLInputElement>('.port-row input')!;
      await type(field, typed);
      expect(component.settingsForm.controls.remoteControlPort.value).toBe(held);
      expect(saveEnabled()).toBe(valid);
      expect(el.querySelector('.port-error') !== null).toBe(!valid);
    });

    it('shows no port row unless the loaded record has the remote control on', async () => {
      const { el } = await setUp();
      expect(el.querySelector('.port-row')).toBeNull();
    });
  });

  describe('saving', () => {
    it('applies the saved record in order once the write has completed', async () => {
      const stored = { epgUrl: ['http://a/1.xml'] };
      const { el, click, rows, type, log, component } = await setUp({ stored });
      await click('.add-epg');
      await click('.add-epg');
      await type(rows()[2], 'http://b/2.xml');
      component.settingsForm.controls.language.setValue('en' as never);
      component.settingsForm.controls.theme.setValue('LIGHT_THEME' as never);
      await click('.save-button');

      expect(log).toEqual([
        'write',
        'fetch ["http://a/1.xml","http://b/2.xml"]',
        'language en',
        'theme LIGHT_THEME',
        'toast Sucesso! A configuração foi salva.',
        'bus SETTINGS_UPDATE',
        'bus SET_MPV_PLAYER_PATH',
        'bus SET_VLC_PLAYER_PATH',
      ]);
      expect(component.settingsForm.pristine).toBe(true);
      expect(el.querySelector<HTMLButtonElement>('.save-button')!.disabled).toBe(true);
    });

    it('shows the saved toast in the chosen language once its texts have loaded, then sends the notices', async () => {
      const { el, component, log, translate, use, toast, settle } = await setUp();
      const loaded = new Subject<void>();
      // As the file loader does: the language changes when its file has come, a moment after the call.
      use.mockImplementation(((lang: string) => {
        log.push(`language ${lang}`);
        return loaded.pipe(take(1), switchMap(() => TranslateService.prototype.use.call(translate, lang)));
      }) as never);
      component.settingsForm.controls.language.setValue('en' as never);
      component.settingsForm.markAsDirty();
      await settle();
      el.querySelector<HTMLElement>('.save-button')!.click();
      await vi.waitFor(() => expect(log).toContain('language en'));
      expect(toast).not.toHaveBeenCalled();

      loaded.next();
      await settle();
      expect(log.slice(1)).toEqual([
        'language en',
        'theme DARK_THEME',
        'toast Success! Configuration was saved.',
        'bus SETTINGS_UPDATE',
        'bus SET_MPV_PLAYER_PATH',
        'bus SET_VLC_PLAYER_PATH',
      ]);
    });

    it('a language that fails to load still gives the saved toast, in the language in use', async () => {
      const { component, click, log, use, settle } = await setUp();
      vi.spyOn(console, 'error').mockImplementation(() => undefined);
      use.mockImplementation(((lang: string) => {
        log.push(`language ${lang}`);
        return throwError(() => new Error('404'));
      }) as never);
      component.settingsForm.controls.language.setValue('en' as never);
      component.settingsForm.markAsDirty();
      await settle();
      await click('.save-button');
      expect(log).toContain('toast Sucesso! A configuração foi salva.');
      expect(log.at(-1)).toBe('bus SET_VLC_PLAYER_PATH');
    });

    it('saves the whole form value, empty rows included, and fetches nothing when no source is left', async () => {
      const { click, settingsStore, fetchEpg, component } = await setUp({ stored: { epgUrl: ['http://a/1.xml'] } });
      await click('.remove-epg');
      await click('.add-epg');
      await click('.save-button');
      expect(settingsStore.updateSettings).toHaveBeenCalledWith({ ...DEFAULT_SETTINGS, epgUrl: [''] });
      expect(Object.keys(settingsStore.updateSettings.mock.calls[0][0])).toEqual(Object.keys(component.settingsForm.value));
      expect(fetchEpg).not.toHaveBeenCalled();
    });

    it('a failed write applies nothing, says so, and leaves the form changed', async () => {
      const { click, rows, type, log, toast, component, saveEnabled } = await setUp({ failWrite: true });
      vi.spyOn(console, 'error').mockImplementation(() => undefined);
      await click('.add-epg');
      await type(rows()[0], 'http://a/1.xml');
      await click('.save-button');
      expect(log).toEqual(['write', 'toast Erro! A configuração não pôde ser salva.']);
      expect(toast).toHaveBeenCalledTimes(1);
      expect(component.settingsForm.dirty).toBe(true);
      expect(saveEnabled()).toBe(true);
    });

    it('does nothing on a submission while the form is unchanged', async () => {
      const { submit, settingsStore } = await setUp();
      await submit();
      expect(settingsStore.updateSettings).not.toHaveBeenCalled();
    });

    it('the browser edition stores no guide list and fetches nothing', async () => {
      const { component, el, click, settingsStore, fetchEpg } = await setUp({ environment: 'pwa' });
      await click('.captions-checkbox input');
      await click('.save-button');
      expect(settingsStore.updateSettings.mock.calls[0][0]).not.toHaveProperty('epgUrl');
      expect(fetchEpg).not.toHaveBeenCalled();
      expect(el.querySelector('.epg-row')).toBeNull();
      expect(component.players.map((p) => p.value)).toEqual(['html5', 'videojs', 'artplayer']);
      expect(el.querySelector('.epg-note')?.textContent).toContain('disponível apenas na versão desktop');
    });
  });

  describe('leaving and dialog mode', () => {
    it.each([
      [true, 'closes every dialog only after the write'],
      [false, 'stays open when the write fails'],
    ])('as a dialog, a save that succeeds=%s %s', async (succeeds) => {
      const { el, click, rows, type, log, closeAll } = await setUp({ dialog: true, failWrite: !succeeds });
      vi.spyOn(console, 'error').mockImplementation(() => undefined);
      expect(el.querySelector('app-header')).toBeNull();
      expect(el.querySelector('[mat-dialog-title]')?.textContent?.trim()).toBe('Configurações / Corvane');
      await click('.add-epg');
      await type(rows()[0], 'http://a/1.xml');
      await click('.save-button');
      if (succeeds) expect(log.slice(0, 2)).toEqual(['write', 'close dialogs']);
      else expect(closeAll).not.toHaveBeenCalled();
    });

    it('back drops the edits and closes dialogs, or goes Home as a page', async () => {
      const dialog = await setUp({ dialog: true });
      await dialog.click('.add-epg');
      await dialog.type(dialog.rows()[0], 'http://a/1.xml');
      await dialog.click('.back-button');
      expect(dialog.component.settingsForm.pristine).toBe(true);
      expect(dialog.closeAll).toHaveBeenCalled();
      expect(dialog.settingsStore.updateSettings).not.toHaveBeenCalled();

      TestBed.resetTestingModule();
      const page = await setUp();
      expect(page.text('app-header')).toBe(
        'Configurações / Corvane|Altere a configuração do aplicativo. Adapte as opções da lista abaixo e confirme com o botão salvar alterações',
      );
      await page.click('.back-button');
      expect(page.navigateByUrl).toHaveBeenCalledWith('/');
      expect(page.closeAll).not.toHaveBeenCalled();
    });

    it('remove-all asks first and dispatches only on confirmation', async () => {
      const { click, confirm, dispatch, settingsStore, closeAll } = await setUp({ dialog: true });
      await click('.remove-all');
      expect(confirm()).toMatchObject({
        title: 'Remover todas as listas de reprodução',
        message: 'Tem certeza de que deseja excluir todas as listas de reprodução do aplicativo?',
      });
      expect(dispatch).not.toHaveBeenCalled();
      confirm()!.onConfirm();
      expect(dispatch).toHaveBeenCalledWith(removeAllPlaylists());
      expect(settingsStore.updateSettings).not.toHaveBeenCalled();
      expect(closeAll).not.toHaveBeenCalled();
    });
  });

  it('opened through MatDialog, closes once the write completes and stays open when it fails', async () => {
    for (const fails of [false, true]) {
      TestBed.resetTestingModule();
      let finishWrite!: () => void;
      const updateSettings = vi.fn(
        () => new Promise<void>((resolve, reject) => (finishWrite = () => (fails ? reject(new Error('full')) : resolve()))),
      );
      TestBed.configureTestingModule({
        providers: [
          provideTestTranslations('pt'),
          provideMockStore(),
          { provide: SettingsStore, useValue: { loadSettings: async () => undefined, getSettings: () => ({ ...DEFAULT_SETTINGS, epgUrl: [] }), updateSettings } },
          { provide: SettingsService, useValue: { getAppVersion: () => of('2.0.0'), changeTheme: vi.fn() } },
          { provide: EpgService, useValue: { fetchEpg: vi.fn() } },
          { provide: IS_DESKTOP_HOST, useValue: true },
          { provide: DataService, useValue: { getAppVersion: () => '2.0.0', sendIpcEvent: async () => undefined } },
          { provide: MatSnackBar, useValue: { open: vi.fn() } },
        ],
      });
      const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
      const toast = TestBed.inject(MatSnackBar).open as ReturnType<typeof vi.fn>;
      const dialog = TestBed.inject(MatDialog);
      const ref = dialog.open(SettingsComponent, { data: { isDialog: true }, width: '1000px', height: '90%' });
      /** Draws the dialog until `find` finds its element. */
      const drawn = <T extends Element>(find: () => T | null | undefined) =>
        vi.waitFor(() => {
          ref.componentRef?.changeDetectorRef.detectChanges();
          const found = find();
          expect(found).toBeTruthy();
          return found!;
        });
      const host = await drawn(() => ref.componentRef?.location.nativeElement as HTMLElement | undefined);
      (await drawn(() => host.querySelector<HTMLElement>('.add-epg'))).click();
      const row = await drawn(() => host.querySelector<HTMLInputElement>('.epg-source input'));
      row.value = 'http://a/1.xml';
      row.dispatchEvent(new Event('input'));
      ref.componentRef?.changeDetectorRef.detectChanges();
      host.querySelector<HTMLElement>('.save-button')!.click();
      // The save waits on the write: asked for once, the dialog still open.
      await vi.waitFor(() => expect(updateSettings).toHaveBeenCalledTimes(1));
      expect(ref.getState()).toBe(MatDialogState.OPEN);

      finishWrite();
      if (fails) {
        // The failure is told last; the dialog stays.
        await vi.waitFor(() => expect(toast).toHaveBeenCalled());
        expect(errors).toHaveBeenCalled();
        expect(ref.getState()).toBe(MatDialogState.OPEN);
      } else {
        await vi.waitFor(() => expect(ref.getState()).not.toBe(MatDialogState.OPEN));
      }
      dialog.closeAll();
    }
  });

  describe('version row', () => {
    it('announces a newer version with the information button', async () => {
      const { text, click, toast, el } = await setUp({ latest: () => of('2.0.1') });
      expect(text('.running-version')).toBe('2.0.0');
      expect(text('.version-message')).toBe('Há uma nova versão disponível: 2.0.1');
      expect(el.querySelector('.version-info')).not.toBeNull();
      await click('.version-info');
      expect(toast).toHaveBeenCalledWith('Atualizações são instaladas automaticamente em background', 'OK', { duration: 3000 });
    });

    it.each<[string, () => Observable<string>, string, string]>([
      ['the same version', () => of('2.0.0'), '2.0.0', 'Você está usando a versão mais recente'],
      ['an answer that is no version', () => of('2.1'), '2.0.0', ''],
      ['a failed request', () => throwError(() => new Error('offline')), '', ''],
    ])('shows for %s the version %j and message %j, without the button', async (_name, latest, version, message) => {
      const { text, el } = await setUp({ latest });
      expect(text('.running-version')).toBe(version);
      expect(text('.version-message')).toBe(message);
      expect(el.querySelector('.version-info')).toBeNull();
    });

    it.each([
      ['2.0.0', 'Você está usando a versão mais recente', 'You are using the latest version'],
      ['2.0.1', 'Há uma nova versão disponível: 2.0.1', 'There is a new version available: 2.0.1'],
    ])('after %s the message follows a change of language', async (latest, pt, en) => {
      const { text, translate, use, settle } = await setUp({ latest: () => of(latest) });
      expect(text('.version-message')).toBe(pt);
      use.mockRestore();
      await firstValueFrom(translate.use('en'));
      await settle();
      expect(text('.version-message')).toBe(en);
    });

    it('counts only the first answer', async () => {
      const answers = new Subject<string>();
      const { text, settle } = await setUp({ latest: () => answers });
      answers.next('2.0.0');
      answers.next('3.0.0');
      await settle();
      expect(text('.version-message')).toBe('Você está usando a versão mais recente');
    });
  });
});

@Component({
  selector: 'app-header',
  template: `{{ title() }}|{{ subtitle() }}`,
})
class FakeHeaderComponent {
  readonly title = input<string>();
  readonly subtitle = input<string>();
}
