import { TestBed } from '@angular/core/testing';
import { MatDialog } from '@angular/material/dialog';
import { MatSnackBar } from '@angular/material/snack-bar';
import { Subject, of } from 'rxjs';

import * as Bus from '../../../shared/ipc-commands';
import { IS_DESKTOP_HOST } from '../desktop-host';
import { SettingsStore } from '../settings-store/settings.store';
import { ExternalPlayerDialogComponent } from '../shared/components/external-player-dialog/external-player-dialog.component';
import { ExternalPlayerInfoDialogComponent } from '../shared/components/external-player-info-dialog/external-player-info-dialog.component';
import { trackCalls } from '../services/testing/settled';
import { provideTestTranslations } from '../services/testing/translations';
import { PlayerDialogComponent } from './player-dialog/player-dialog.component';
import { DataService } from '../services/data.service';
import { PLAYER_DIALOG_SIZE, PlayerService, VLC_DOWNLOAD_PAGE } from './player.service';

const INSTALL_FAILED = 'Failed to install VLC. Please install it manually from https://www.videolan.org/vlc/';

/** What the fake bridge answers, per bus type: a value, or `{ reject: text }`. */
type Answer = unknown | { reject: unknown };

/** A bridge that records every bus request and answers from a table. */
class FakeBridge {
  readonly sent: { type: string; payload: any }[] = [];
  readonly answers = new Map<string, Answer | (() => Answer)>();

  sendIpcEvent(type: string, payload?: unknown): Promise<unknown> {
    this.sent.push({ type, payload });
    const entry = this.answers.get(type);
    const answer = typeof entry === 'function' ? (entry as () => Answer)() : entry;
    if (answer && typeof answer === 'object' && 'reject' in answer) return Promise.reject(answer.reject);
    return Promise.resolve(answer);
  }
}

interface Scenario {
  setting?: string | null;
  mpvPath?: string;
  vlcPath?: string;
  desktop?: boolean;
  /** What the quality dialog closes with. */
  choice?: boolean;
  installed?: boolean;
  install?: Answer;
}

const STEP_OF_BUS: Record<string, (payload: any) => string> = {
  [Bus.CHECK_PLAYER_INSTALLED]: (payload) => `check:${payload.player}${payload.path ? ` ${payload.path}` : ''}`,
  [Bus.DOWNLOAD_PLAYER]: (payload) => `install:${payload.player}`,
  [Bus.OPEN_MPV_PLAYER]: () => 'mpv',
  [Bus.OPEN_VLC_PLAYER]: () => 'vlc',
};

function dialogStep(component: unknown, config: any): string {
  if (component === ExternalPlayerDialogComponent) return `ask:${config.data.forceExternalOnly ? '4k' : 'hq'}`;
  return component === PlayerDialogComponent ? 'embedded' : 'info';
}

function setUp(scenario: Scenario) {
  /** The route of the requests: dialogs opened and bus commands sent, in order. */
  const steps: string[] = [];
  const bridge = new FakeBridge();
  const send = bridge.sendIpcEvent.bind(bridge);
  bridge.sendIpcEvent = (type: string, payload?: any) => {
    steps.push(STEP_OF_BUS[type]?.(payload) ?? type);
    return send(type, payload);
  };
  bridge.answers.set(Bus.CHECK_PLAYER_INSTALLED, scenario.installed ?? false);
  bridge.answers.set(Bus.DOWNLOAD_PLAYER, scenario.install ?? { reject: INSTALL_FAILED });
  const opened: { component: unknown; config: any }[] = [];
  const dialog = {
    open: vi.fn((component: unknown, config: any = {}) => {
      steps.push(dialogStep(component, config));
      opened.push({ component, config });
      return { afterClosed: () => of(component === ExternalPlayerDialogComponent ? scenario.choice : undefined) };
    }),
  };
  const toasts: [string, string | undefined, number | undefined][] = [];
  const snackBar = {
    open: vi.fn((message: string, action?: string, config?: { duration?: number }) => {
      toasts.push([message, action, config?.duration]);
      return { onAction: () => new Subject<void>() };
    }),
  };
  const settings = {
    player: () => (scenario.setting === undefined ? 'artplayer' : scenario.setting),
    mpvPlayerPath: () => scenario.mpvPath ?? '',
    vlcPlayerPath: () => scenario.vlcPath ?? '',
  };
  TestBed.configureTestingModule({
    providers: [
      provideTestTranslations(),
      { provide: DataService, useValue: bridge },
      { provide: MatDialog, useValue: dialog },
      { provide: MatSnackBar, useValue: snackBar },
      { provide: SettingsStore, useValue: settings },
      { provide: IS_DESKTOP_HOST, useValue: scenario.desktop ?? true },
    ],
  });
  const service = TestBed.inject(PlayerService);
  // Opening hands an external player over without waiting for it; this waits for those.
  const launches = trackCalls(service, 'openExternalPlayer');
  return { service, launches, settings, bridge, opened, toasts, steps };
}

async function play(scenario: Scenario, title: string, live = false, url = 'http://srv.example/movie/u/p/1001.mp4') {
  const env = setUp(scenario);
  await env.service.openPlayer(url, title, 'http://img.example/p.jpg', true, live);
  await env.launches.all();
  return env;
}

describe('PlayerService', () => {
  afterEach(() => vi.restoreAllMocks());

  describe('routing', () => {
    const FAILED = { reject: INSTALL_FAILED };
    const PAGE = { reject: 'VLC download page opened in browser. Please complete the installation manually.' };
    it.each<[string, Scenario, string, boolean, string[]]>([
      // setting, quality, live, dialog answer, install outcome
      ['artplayer, high quality', { setting: 'artplayer' }, 'Film 1080p', false, ['embedded']],
      ['html5, plain', { setting: 'html5' }, 'Film', false, ['embedded']],
      ['videojs, high quality, declined', { setting: 'videojs', choice: false }, 'Film 1080p', false, ['ask:hq', 'embedded']],
      ['videojs, high quality, dismissed', { setting: 'videojs' }, 'Film FULLHD', false, ['ask:hq', 'embedded']],
      ['unset, high quality, declined', { setting: null, choice: false }, 'Film bluray', false, ['ask:hq', 'embedded']],
      ['videojs, high quality, accepted, VLC there', { setting: 'videojs', choice: true, installed: true }, 'Film 1080p', false, ['ask:hq', 'check:vlc', 'vlc']],
      ['html5, high quality, accepted, installed now', { setting: 'html5', choice: true, install: true }, 'Film 1080p', false, ['ask:hq', 'check:vlc', 'install:vlc', 'vlc']],
      ['videojs, high quality, accepted, install fails', { setting: 'videojs', choice: true, install: FAILED }, 'Film 1080p', false, ['ask:hq', 'check:vlc', 'install:vlc', 'embedded']],
      ['videojs, high quality, accepted, page opened', { setting: 'videojs', choice: true, install: PAGE }, 'Film 1080p', false, ['ask:hq', 'check:vlc', 'install:vlc', 'embedded']],
      ['videojs, high quality, accepted, VLC path usable', { setting: 'videojs', choice: true, installed: true, vlcPath: '/opt/vlc' }, 'Film 1080p', false, ['ask:hq', 'check:vlc /opt/vlc', 'vlc']],
      ['videojs, high quality, accepted, VLC path unusable', { setting: 'videojs', choice: true, vlcPath: '/opt/vlc.AppImage' }, 'Film 1080p', false, ['ask:hq', 'check:vlc /opt/vlc.AppImage']],
      ['mpv, 4K, accepted, mpv there', { setting: 'mpv', choice: true, installed: true }, 'Film 2160p', false, ['ask:4k', 'check:mpv', 'mpv']],
      ['mpv, 4K, accepted, mpv path usable', { setting: 'mpv', choice: true, installed: true, mpvPath: '/opt/mpv' }, 'Film HEVC', false, ['ask:4k', 'check:mpv /opt/mpv', 'mpv']],
      ['mpv, 4K, accepted, mpv path unusable', { setting: 'mpv', choice: true, install: true, mpvPath: '/opt/mpv-wrapper' }, 'Film HEVC', false, ['ask:4k', 'check:mpv /opt/mpv-wrapper']],
      ['mpv, 4K, dismissed', { setting: 'mpv' }, 'Film 2160p', false, ['ask:4k']],
      ['vlc, 4K, accepted, installed now', { setting: 'vlc', choice: true, install: true }, 'Film x265', false, ['ask:4k', 'check:vlc', 'install:vlc', 'vlc']],
      ['artplayer, 4K, accepted, VLC there', { setting: 'artplayer', choice: true, installed: true }, 'Film UHD', false, ['ask:4k', 'check:vlc', 'vlc']],
      ['artplayer, 4K, accepted, install fails', { setting: 'artplayer', choice: true, install: FAILED }, 'Film 4K', false, ['ask:4k', 'check:vlc', 'install:vlc', 'embedded']],
      ['mpv, 4K, accepted, mpv missing', { setting: 'mpv', choice: true, install: PAGE }, 'Film 4K', false, ['ask:4k', 'check:mpv', 'install:mpv', 'embedded']],
      ['artplayer, 4K, dismissed', { setting: 'artplayer' }, 'Film 4K', false, ['ask:4k']],
      ['mpv, high quality', { setting: 'mpv' }, 'Film 1080p', false, ['mpv']],
      ['vlc, plain', { setting: 'vlc' }, 'Film', false, ['vlc']],
      ['mpv, live 4K: no quality check', { setting: 'mpv' }, 'Channel UHD', true, ['mpv']],
      ['vlc, live', { setting: 'vlc' }, 'Channel', true, ['vlc']],
      ['artplayer, live 4K', { setting: 'artplayer' }, 'Channel UHD', true, []],
      ['videojs, live high quality', { setting: 'videojs' }, 'Channel 1080p', true, []],
      ['browser, mpv, 4K', { setting: 'mpv', desktop: false }, 'Film 2160p', false, ['embedded']],
      ['browser, videojs, high quality', { setting: 'videojs', desktop: false }, 'Film 1080p', false, ['embedded']],
      ['browser, vlc, plain', { setting: 'vlc', desktop: false }, 'Film', false, ['embedded']],
      ['browser, mpv, live', { setting: 'mpv', desktop: false }, 'Channel', true, []],
    ])('%s', async (_name, scenario, title, live, expected) => {
      const env = await play(scenario, title, live);
      expect(env.steps).toEqual(expected);
    });

    it('names a configured path the host cannot use, offers no installation and starts no other player', async () => {
      const env = await play({ setting: 'mpv', choice: true, install: true, mpvPath: '/opt/mpv-x86_64.AppImage' }, 'Film 4K');
      expect(env.toasts).toEqual([['O programa configurado para MPV não pode ser usado: /opt/mpv-x86_64.AppImage', undefined, 8000]]);
      expect(env.bridge.sent.map((entry) => entry.type)).toEqual([Bus.CHECK_PLAYER_INSTALLED]);
    });

    it('finds keywords only in the title and the file name, never in the account', async () => {
      const env = await play(
        { setting: 'artplayer' },
        'Plain film',
        false,
        'http://uhd4k.example:8080/movie/fhd-user/x265pass/1001.mp4?token=2160p',
      );
      expect(env.bridge.sent).toEqual([]);
      expect(env.steps).toEqual(['embedded']);
    });

    it('plays nothing for a request without a stream address', async () => {
      const env = setUp({ setting: 'mpv' });
      await env.service.openPlayer('', 'Film 4K');
      expect(env.steps).toEqual([]);
      expect(env.toasts).toEqual([]);
    });

    it('hands the embedded-player dialog the caller\'s record unchanged, at its size, the first focus left to the player', async () => {
      const env = setUp({ setting: 'artplayer' });
      const episode = { id: 7, title: 'E1', season: '1', episode_num: 1, container_extension: 'mp4' };
      const onEpisodeEnded = vi.fn();
      const playlist = { id: 'pl', serverUrl: 'http://srv', username: 'u', password: 'p' };
      await env.service.openPlayer('http://s/e.mp4', 'E1', 'cover.jpg', true, false, episode, [episode], playlist, 42, onEpisodeEnded, 9);
      const entry = env.opened.find((item) => item.component === PlayerDialogComponent)!;
      expect(entry.config).toEqual({
        ...PLAYER_DIALOG_SIZE,
        autoFocus: 'dialog',
        data: { streamUrl: 'http://s/e.mp4', title: 'E1', currentEpisode: episode, episodes: [episode], playlist, seriesId: 42, onEpisodeEnded, movieId: 9 },
      });
      expect(PLAYER_DIALOG_SIZE).toEqual({ width: '80%', maxWidth: '1200px', maxHeight: '90vh' });
    });

    it('reads the setting and the paths anew for every request', async () => {
      const env = setUp({ setting: 'mpv' });
      await env.service.openPlayer('http://s/a.mp4', 'A');
      env.settings.player = () => 'vlc';
      await env.service.openPlayer('http://s/b.mp4', 'B');
      await env.launches.all();
      expect(env.steps).toEqual(['mpv', 'vlc']);
    });
  });

  describe('external players', () => {
    it('sends the configured paths with title and thumbnail, and opens the notice on request', async () => {
      const env = setUp({ mpvPath: '/opt/mpv', vlcPath: '/opt/vlc' });
      await env.service.openExternalPlayer('mpv', 'http://s/1.mp4', 'One', 'p.jpg');
      await env.service.openExternalPlayer('vlc', 'http://s/2.mp4', 'Two', undefined, false);
      expect(env.bridge.sent).toEqual([
        { type: Bus.OPEN_MPV_PLAYER, payload: { url: 'http://s/1.mp4', title: 'One', thumbnail: 'p.jpg', mpvPlayerPath: '/opt/mpv' } },
        { type: Bus.OPEN_VLC_PLAYER, payload: { url: 'http://s/2.mp4', title: 'Two', thumbnail: undefined, vlcPlayerPath: '/opt/vlc' } },
      ]);
      expect(env.steps).toEqual(['mpv', 'info', 'vlc']);
      expect(env.opened.find((item) => item.component === ExternalPlayerInfoDialogComponent)?.config).toEqual({});
    });

    it.each<[string, 'mpv' | 'vlc', string, boolean, [string, undefined, number][]]>([
      ['VLC missing', 'vlc', 'Failed to launch VLC: program not found', true, [['VLC não encontrado. Página de download aberta no navegador.', undefined, 5000]]],
      ['VLC refused otherwise', 'vlc', 'Failed to launch VLC: Permission denied', false, []],
      ['VLC stream refused', 'vlc', 'Unsupported stream address', false, []],
      ['mpv missing', 'mpv', 'Failed to launch MPV: program not found', false, [['Falha ao abrir mpv. Verifique se está instalado.', undefined, 5000]]],
      ['mpv refused otherwise', 'mpv', 'Failed to launch MPV: Exec format error', false, []],
    ])('%s', async (_name, player, rejection, opensPage, toasts) => {
      const env = setUp({});
      env.bridge.answers.set(player === 'mpv' ? Bus.OPEN_MPV_PLAYER : Bus.OPEN_VLC_PLAYER, { reject: rejection });
      const open = vi.spyOn(window, 'open').mockReturnValue(null);
      await env.service.openExternalPlayer(player, 'http://s/1.mp4', 'One');
      expect(open.mock.calls.map((call) => call[0])).toEqual(opensPage ? [VLC_DOWNLOAD_PAGE] : []);
      expect(env.toasts).toEqual(toasts);
      expect(env.opened).toEqual([]);
    });

    it('opens the VLC page on the online service', () => {
      expect(VLC_DOWNLOAD_PAGE).toBe('https://corvane.halbryn.dev/vlc');
    });
  });
});
