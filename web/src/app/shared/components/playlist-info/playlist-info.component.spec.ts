import { ComponentFixture, TestBed } from '@angular/core/testing';
import { MAT_DIALOG_DATA } from '@angular/material/dialog';
import { MatSnackBar } from '@angular/material/snack-bar';
import { of, throwError } from 'rxjs';

import { PlaylistUpdateState, type PlaylistMeta } from '../../../../../shared/playlist.interface';
import { IS_DESKTOP_HOST } from '../../../desktop-host';
import { DataService } from '../../../services/data.service';
import { HOST_IPC } from '../../../services/host-client';
import { PlaylistsService } from '../../../services/playlists.service';
import { FakeHostIpc } from '../../../services/testing/fake-host-ipc';
import { trackCalls } from '../../../services/testing/settled';
import { provideTestTranslations } from '../../../services/testing/translations';
import { PlaylistInfoComponent } from './playlist-info.component';

const EXPORT_TEXT = '#EXTM3U\r\n#EXTINF:-1,A\r\nhttp://a.tv/1';

const FIELDS = [
  'title',
  'mac',
  'expiry',
  'username',
  'password',
  'url',
  'filename',
  'import-date',
  'count',
  'user-agent',
  'file-path',
] as const;

describe('PlaylistInfoComponent', () => {
  let ipc: FakeHostIpc;
  let fetchData: ReturnType<typeof vi.fn>;
  let toasts: [string, string | undefined, number | undefined][];
  let raw: ReturnType<typeof vi.fn>;

  function render(playlist: PlaylistMeta, environment: 'desktop' | 'pwa' = 'desktop') {
    TestBed.configureTestingModule({
      providers: [
        provideTestTranslations('en'),
        { provide: MAT_DIALOG_DATA, useValue: playlist },
        { provide: HOST_IPC, useValue: ipc },
        { provide: DataService, useValue: { fetchData } },
        { provide: IS_DESKTOP_HOST, useValue: environment === 'desktop' },
        { provide: PlaylistsService, useValue: { getRawPlaylistById: raw } },
        {
          provide: MatSnackBar,
          useValue: { open: (t: string, a?: string, c?: { duration?: number }) => toasts.push([t, a, c?.duration]) },
        },
      ],
    });
    const fixture = TestBed.createComponent(PlaylistInfoComponent);
    fixture.detectChanges();
    return fixture;
  }

  beforeEach(() => {
    ipc = new FakeHostIpc();
    fetchData = vi.fn(() => Promise.resolve({ user_info: { exp_date: '1767225600' } }));
    raw = vi.fn(() => of(EXPORT_TEXT));
    toasts = [];
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  afterEach(() => vi.restoreAllMocks());

  const el = (f: ComponentFixture<PlaylistInfoComponent>) => f.nativeElement as HTMLElement;
  const shown = (f: ComponentFixture<PlaylistInfoComponent>) =>
    FIELDS.filter((name) => el(f).querySelector(`.field-${name}`));
  const value = (f: ComponentFixture<PlaylistInfoComponent>, name: string) =>
    el(f).querySelector<HTMLInputElement>(`.field-${name} input`)!;

  // Waits for the account check and the export read the view started, then draws.
  async function settled(f: ComponentFixture<PlaylistInfoComponent>) {
    await Promise.allSettled([...fetchData.mock.results, ...raw.mock.results].map((result) => result.value));
    await f.whenStable();
    f.detectChanges();
    return f;
  }

  it('shows an Xtream account with its expiry, masked password and no export', async () => {
    const f = await settled(
      render({ _id: 'x', title: 'X', serverUrl: 'http://srv', username: 'u', password: 'secret', importDate: '2025-03-05T12:00:00Z' }),
    );
    expect(shown(f)).toEqual(['title', 'expiry', 'username', 'password', 'import-date', 'user-agent']);
    expect(fetchData).toHaveBeenCalledWith('http://srv/player_api.php', { username: 'u', password: 'secret', action: 'get_account_info' });
    expect(value(f, 'password').type).toBe('password');
    expect(value(f, 'import-date').value).toBe('Mar 5, 2025');
    // English order for the expiry (an en-US short date); the import date keeps its fixed form in every language.
    expect(value(f, 'expiry').value).toMatch(/^(1\/1\/2026|12\/31\/2025)$/);
    expect(value(f, 'expiry').readOnly).toBe(true);
    expect(value(f, 'title').disabled).toBe(true);
    expect(el(f).querySelector('.export-button')).toBeNull();
  });

  it('keeps the expiry hidden when the account request fails', async () => {
    fetchData.mockRejectedValue(new Error('HTTP 500'));
    const f = await settled(render({ _id: 'x', title: 'X', serverUrl: 'http://srv', username: 'u', password: 'p' }));
    expect(shown(f)).not.toContain('expiry');
  });

  it('shows a Stalker portal by its MAC address only', async () => {
    const f = await settled(render({ _id: 's', title: 'S', macAddress: '00:1A', portalUrl: 'http://p', username: '', password: '' }, 'pwa'));
    expect(shown(f)).toEqual(['title', 'mac', 'import-date']);
    expect(fetchData).not.toHaveBeenCalled();
    expect(el(f).querySelector('.export-button')).toBeNull();
  });

  it('shows an M3U file record with its path, update hint and locked auto-refresh box', async () => {
    const f = await settled(
      render({ _id: 'm', title: 'News', filename: 'n.m3u', filePath: '/n.m3u', count: 0, autoRefresh: true, updateState: PlaylistUpdateState.NOT_UPDATED }),
    );
    expect(shown(f)).toEqual(['title', 'filename', 'import-date', 'user-agent', 'file-path']);
    expect(value(f, 'import-date').value).toBe('');
    expect(el(f).querySelector('.update-failed')!.textContent!.trim()).toBe('Last playlist update failed');
    const box = el(f).querySelector<HTMLInputElement>('.field-auto-update input')!;
    expect([box.checked, box.disabled]).toEqual([true, true]);
    expect(el(f).querySelector('.export-button')).not.toBeNull();
  });

  describe('export on the desktop', () => {
    /** Clicks Export and waits for the export to end. */
    const click = async (f: ComponentFixture<PlaylistInfoComponent>) => {
      const exports = trackCalls(f.componentInstance, 'exportPlaylist');
      el(f).querySelector<HTMLElement>('.export-button')!.click();
      expect(exports.calls).toHaveLength(1);
      await exports.all();
    };

    it.each([
      ['News', 'News.m3u8'],
      ['', 'exported.m3u8'],
    ])('title %j proposes %s and writes the stored text', async (title, proposed) => {
      ipc.handle('plugin:dialog|save', () => '/tmp/out.m3u8');
      const f = render({ _id: 'm', title, url: 'http://a/l.m3u' });
      await click(f);
      expect(ipc.callsOf('plugin:dialog|save')).toEqual([
        { filters: [{ name: 'Playlist', extensions: ['m3u8'] }], defaultPath: proposed },
      ]);
      expect(raw).toHaveBeenCalledWith('m');
      expect(ipc.callsOf('plugin:fs|write_text_file')).toEqual([{ path: '/tmp/out.m3u8', contents: EXPORT_TEXT }]);
      expect(toasts).toEqual([['Playlist was exported successfully.', 'Close', 3000]]);
    });

    it('writes nothing and says nothing when the save dialog is cancelled', async () => {
      ipc.handle('plugin:dialog|save', () => null);
      const f = render({ _id: 'm', title: 'News', url: 'http://a/l.m3u' });
      await click(f);
      expect(ipc.callsOf('plugin:fs|write_text_file')).toEqual([]);
      expect(toasts).toEqual([]);
    });

    it.each([
      ['the save dialog', 'plugin:dialog|save'],
      ['the write', 'plugin:fs|write_text_file'],
    ])('reports a failure of %s', async (_name, failing) => {
      ipc.handle('plugin:dialog|save', () => '/tmp/out.m3u8');
      ipc.handle(failing, () => {
        throw 'Permission denied';
      });
      const f = render({ _id: 'm', title: 'News', url: 'http://a/l.m3u' });
      await click(f);
      expect(toasts).toEqual([['Error: Playlist export failed.', 'Close', 3000]]);
    });

    it('ends silently when the stored record cannot be read', async () => {
      raw.mockReturnValue(throwError(() => new Error('Not an M3U playlist')));
      const f = render({ _id: 'm', title: 'News', url: 'http://a/l.m3u' });
      await click(f);
      expect(ipc.calls).toEqual([]);
      expect(toasts).toEqual([]);
    });
  });

  it.each([
    ['News', 'News'],
    ['', 'exported.m3u'],
  ])('in a browser, title %j downloads as %s', async (title, name) => {
    const links: HTMLAnchorElement[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      links.push(this);
    });
    const f = render({ _id: 'm', title, url: 'http://a/l.m3u' }, 'pwa');
    await f.componentInstance.exportPlaylist();
    expect(links.map((l) => [l.download, l.href])).toEqual([
      [name, 'data:text/plain;charset=utf-8,' + encodeURIComponent(EXPORT_TEXT)],
    ]);
    expect(links[0].isConnected).toBe(false);
    expect(ipc.calls).toEqual([]);
  });
});
