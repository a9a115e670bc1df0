import { OverlayContainer } from '@angular/cdk/overlay';
import { TestBed } from '@angular/core/testing';
import { MATERIAL_ANIMATIONS } from '@angular/material/core';
import { MatSnackBar } from '@angular/material/snack-bar';
import { Subject } from 'rxjs';

import * as Bus from '../../../../shared/ipc-commands';
import { SettingsStore } from '../../settings-store/settings.store';
import { provideTestTranslations } from '../../services/testing/translations';
import { DataService } from '../../services/data.service';
import { detectContentQuality, PlayerDetectionService, streamFileName } from './player-detection.service';

describe('quality keywords', () => {
  it.each<[string, string | undefined, boolean, boolean]>([
    ['http://s/movie/u/p/1.mp4', 'Film FullHD', false, true],
    ['http://s/movie/u/p/1.mp4', 'Film hEvC', true, true],
    ['http://s/movie/u/p/1.mp4', 'Film X265', true, true],
    ['http://s/movie/u/p/1.mp4', 'Superfhdx', false, true],
    ['http://s/movie/u/p/1.mp4', 'CH4KX news', true, true],
    ['http://s/movie/u/p/Film.2160p.mkv', undefined, true, true],
    ['http://s/movie/u/p/Film%203840x2160.mkv', '', true, true],
    ['http://s/movie/u/p/Film.BDRip.mkv', null as unknown as undefined, false, true],
    ['http://s/movie/u/p/1.mp4', 'Plain film', false, false],
    // The account's server, user, password, other segments and query never count.
    ['http://uhd-4k.example:8080/movie/fhd/x265/1.mp4', 'Plain', false, false],
    ['http://4k:hevc@s.example/live/1080p/bluray/7.ts', 'Plain', false, false],
    ['http://s.example/play/1.mp4?quality=2160p&user=uhd#4k', 'Plain', false, false],
    ['http://s.example/uhd/', 'Plain', false, false],
  ])('%s titled %j: 4K %s, high quality %s', (url, title, is4K, isHighQuality) => {
    expect(detectContentQuality(url, title)).toEqual({ is4K, isHighQuality });
  });

  it.each([
    ['http://s/movie/u/p/1001.mp4?token=x#t', '1001.mp4'],
    ['http://s', ''],
    ['http://s/a%20b.mkv', 'a b.mkv'],
    ['http://s/bad%zz.mkv', 'bad%zz.mkv'],
    ['plain name 4k', 'plain name 4k'],
  ])('takes the file name of %s', (url, name) => {
    expect(streamFileName(url)).toBe(name);
  });
});

describe('PlayerDetectionService', () => {
  let answers: Map<string, () => Promise<unknown>>;
  let sent: { type: string; payload: unknown }[];
  let toasts: [string, string | undefined, number | undefined][];
  let retries: Subject<void>[];
  let player: string | null;

  beforeEach(() => {
    answers = new Map();
    sent = [];
    toasts = [];
    retries = [];
    player = 'videojs';
    const bridge = {
      sendIpcEvent: (type: string, payload?: unknown) => {
        sent.push({ type, payload });
        return answers.get(type)?.() ?? Promise.resolve(undefined);
      },
    };
    const snackBar = {
      open: (message: string, action?: string, config?: { duration?: number }) => {
        toasts.push([message, action, config?.duration]);
        const onAction = new Subject<void>();
        retries.push(onAction);
        return { onAction: () => onAction };
      },
    };
    TestBed.configureTestingModule({
      providers: [
        provideTestTranslations(),
        { provide: MATERIAL_ANIMATIONS, useValue: { animationsDisabled: true } },
        { provide: DataService, useValue: bridge },
        { provide: MatSnackBar, useValue: snackBar },
        { provide: SettingsStore, useValue: { player: () => player, mpvPlayerPath: () => '', vlcPlayerPath: () => '' } },
      ],
    });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  afterEach(() => vi.restoreAllMocks());

  const service = () => TestBed.inject(PlayerDetectionService);

  it.each<[string | null, boolean, boolean, boolean]>([
    ['videojs', false, true, true],
    ['html5', false, true, true],
    [null, false, true, true],
    ['artplayer', false, true, false],
    ['mpv', false, true, false],
    ['vlc', false, true, false],
    ['artplayer', true, true, true],
    ['videojs', false, false, false],
  ])('with the setting %s suggests for 4K %s / high quality %s: %s', (setting, is4K, isHighQuality, expected) => {
    player = setting;
    expect(service().shouldSuggestExternalPlayer({ is4K, isHighQuality })).toBe(expected);
  });

  it.each<[string, () => Promise<unknown>, boolean]>([
    ['true', () => Promise.resolve(true), true],
    ['the text "true"', () => Promise.resolve('true'), false],
    ['no value', () => Promise.resolve(undefined), false],
    ['a rejection', () => Promise.reject('check failed'), false],
  ])('counts the player installed only for a plain true (answer: %s)', async (_name, answer, expected) => {
    answers.set(Bus.CHECK_PLAYER_INSTALLED, answer);
    expect(await service().checkPlayerInstalled('mpv')).toBe(expected);
    expect(await service().checkPlayerInstalled('videojs')).toBe(expected);
    expect(sent.map((entry) => entry.payload)).toEqual([{ player: 'mpv' }, { player: 'vlc' }]);
  });

  describe('installation', () => {
    const DOWNLOADING: [string, undefined, number] = ['Baixando player...', undefined, 3000];

    it.each<[string, () => Promise<unknown>, boolean, [string, string | undefined, number][]]>([
      ['installed', () => Promise.resolve(true), true, [DOWNLOADING, ['Instalação concluída!', undefined, 3000]]],
      [
        'rejected with a text',
        () => Promise.reject('Failed to install VLC. Please install it manually from https://www.videolan.org/vlc/'),
        false,
        [DOWNLOADING, ['Falha na instalação: Failed to install VLC. Please install it manually from https://www.videolan.org/vlc/', 'Tentar Novamente', 8000]],
      ],
      ['rejected with an error', () => Promise.reject(new Error('boom')), false, [DOWNLOADING, ['Falha na instalação: boom', 'Tentar Novamente', 8000]]],
      [
        'handed to the browser',
        () => Promise.reject('VLC download page opened in browser. Please complete the installation manually.'),
        false,
        [DOWNLOADING, ['VLC download page opened in browser. Please complete the installation manually.', undefined, 8000]],
      ],
      [
        'handed to an installer',
        () => Promise.reject('VLC installer downloaded and started automatically.'),
        false,
        [DOWNLOADING, ['VLC installer downloaded and started automatically.', undefined, 8000]],
      ],
      ['answered with nothing', () => Promise.resolve(undefined), false, [DOWNLOADING, ['Falha na instalação: PLAYER.INSTALLATION_FAILED', 'Tentar Novamente', 10000]]],
      ['answered oddly', () => Promise.resolve('odd'), false, [DOWNLOADING, ['Falha na instalação: odd', 'Tentar Novamente', 10000]]],
    ])('%s', async (_name, answer, expected, shown) => {
      answers.set(Bus.DOWNLOAD_PLAYER, answer);
      expect(await service().downloadAndInstallPlayer('vlc')).toBe(expected);
      expect(toasts).toEqual(shown);
      expect(sent).toEqual([{ type: Bus.DOWNLOAD_PLAYER, payload: { player: 'vlc' } }]);
    });

    it('runs the installation again from the failure toast, beside everything else', async () => {
      let calls = 0;
      answers.set(Bus.DOWNLOAD_PLAYER, () => (++calls === 1 ? Promise.reject('no network') : Promise.resolve(true)));
      expect(await service().downloadAndInstallPlayer('mpv')).toBe(false);
      retries[1].next();
      // The second run has ended once its outcome is told.
      await vi.waitFor(() => expect(toasts).toHaveLength(4));
      expect(sent.map((entry) => entry.payload)).toEqual([{ player: 'mpv' }, { player: 'mpv' }]);
      expect(toasts.map((toast) => toast[0])).toEqual([
        'Baixando player...',
        'Falha na instalação: no network',
        'Baixando player...',
        'Instalação concluída!',
      ]);
    });
  });

  describe('choice dialog', () => {
    let overlay: HTMLElement;

    beforeEach(() => (overlay = TestBed.inject(OverlayContainer).getContainerElement()));

    /** Waits until the dialog is open and drawn. */
    const opened = () =>
      vi.waitFor(() => {
        TestBed.tick();
        expect(buttons().length).toBeGreaterThan(0);
      });

    const buttons = () => [...overlay.querySelectorAll('mat-dialog-actions button')].map((button) => button.textContent?.trim());

    const press = (text: string) => () =>
      [...overlay.querySelectorAll<HTMLButtonElement>('mat-dialog-actions button')].find((b) => b.textContent?.trim() === text)!.click();
    const escape = () => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', keyCode: 27, bubbles: true }));
    const backdrop = () => (overlay.querySelector('.cdk-overlay-backdrop') as HTMLElement).click();
    const BOTH = ['Continuar com Player Web', 'Usar Player Externo'];

    it.each<[string, boolean, string, string[], () => void, boolean | undefined]>([
      ['4K, accepted', true, 'Conteúdo 4K detectado', ['Usar Player Externo'], press('Usar Player Externo'), true],
      ['4K, Escape', true, 'Conteúdo 4K detectado', ['Usar Player Externo'], escape, undefined],
      ['4K, backdrop', true, 'Conteúdo 4K detectado', ['Usar Player Externo'], backdrop, undefined],
      ['high quality, web player', false, 'Conteúdo de alta qualidade detectado', BOTH, press('Continuar com Player Web'), false],
      ['high quality, accepted', false, 'Conteúdo de alta qualidade detectado', BOTH, press('Usar Player Externo'), true],
    ])('%s: offers its buttons and closes with the choice', async (kind, is4K, quality, offered, close, result) => {
      const closed = service().showPlayerChoiceDialog({ is4K, isHighQuality: true }, is4K);
      await opened();
      expect(overlay.querySelector('h2')?.textContent?.trim()).toBe('Player Externo Necessário');
      expect(overlay.querySelector('.quality span')?.textContent?.trim()).toBe(quality);
      expect(buttons()).toEqual(offered);
      close();
      expect(await closed).toBe(result);
      await vi.waitFor(() => expect(overlay.querySelector('mat-dialog-container'), kind).toBeNull());
    });
  });
});
