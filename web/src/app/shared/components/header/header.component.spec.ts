import { Component, signal, viewChild } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { MatDialog } from '@angular/material/dialog';
import { ActivatedRoute, Router, provideRouter } from '@angular/router';
import { TranslateService } from '@ngx-translate/core';
import { of, throwError } from 'rxjs';

import { IS_DESKTOP_HOST } from '../../../desktop-host';
import { DataService } from '../../../services/data.service';
import { SortBy, SortOrder, SortService } from '../../../services/sort.service';
import { SettingsService } from '../../../settings-store/settings.service';
import { trackCalls } from '../../../services/testing/settled';
import { provideTestTranslations } from '../../../services/testing/translations';
import { AboutDialogComponent } from '../about-dialog/about-dialog.component';
import { AddPlaylistDialogComponent } from '../add-playlist-dialog/add-playlist-dialog.component';
import { HeaderComponent, PlaylistUpdateCount, isNewerVersion, playlistUpdateText } from './header.component';
import { UPDATE_SERVICE_URL } from './update-host-operations';
import { UpdateInstallerService } from './update-installer.service';

interface Setup {
  environment?: 'desktop' | 'pwa';
  latest?: () => ReturnType<SettingsService['getAppVersion']>;
  routePath?: string;
}

async function setUp({ environment = 'desktop', latest = () => of('2.0.0'), routePath = '' }: Setup = {}) {
  localStorage.clear();
  const dialog = { open: vi.fn() };
  const installer = { install: vi.fn().mockResolvedValue(undefined) };
  TestBed.configureTestingModule({
    providers: [
      provideRouter([]),
      provideTestTranslations('pt'),
      { provide: DataService, useValue: { getAppVersion: () => '2.0.0' } },
      { provide: IS_DESKTOP_HOST, useValue: environment === 'desktop' },
      { provide: SettingsService, useValue: { getAppVersion: latest } },
      { provide: MatDialog, useValue: dialog },
      { provide: UpdateInstallerService, useValue: installer },
      { provide: UPDATE_SERVICE_URL, useValue: 'http://127.0.0.1:9' },
      { provide: ActivatedRoute, useValue: { snapshot: { routeConfig: { path: routePath } } } },
    ],
  });
  const updateChecks = trackCalls(HeaderComponent.prototype, 'checkForUpdates');
  const fixture = TestBed.createComponent(HostComponent);
  await fixture.whenStable();
  // The version check opening starts has ended and its banner (if any) is drawn.
  expect(updateChecks.calls).toHaveLength(1);
  await updateChecks.all();
  await fixture.whenStable();
  const el: HTMLElement = fixture.nativeElement;
  return {
    fixture,
    el,
    header: fixture.componentInstance.header(),
    dialog,
    installer,
    text: (selector: string) => el.querySelector(selector)?.textContent?.replace(/\s+/g, ' ').trim(),
    click: async (selector: string) => {
      (el.querySelector(selector) as HTMLElement).click();
      await fixture.whenStable();
    },
  };
}

describe('HeaderComponent', () => {
  afterEach(() => vi.restoreAllMocks());

  it('shows the titles its page passes in', async () => {
    const { text } = await setUp();
    expect(text('.title')).toBe('Corvane');
    expect(text('.subtitle')).toBe('Uma lista');
  });

  describe('new-version banner', () => {
    it.each([
      ['2.0.0', null],
      ['2.0.1', '2.0.1'],
      ['v2.0.1', 'v2.0.1'],
      [' 2.1.0 ', ' 2.1.0 '],
      ['2.1.0-beta.1', '2.1.0-beta.1'],
      ['2.0.0-rc.1', null],
      ['1.9.9', null],
    ])('latest version %j shows %j', async (latest, shown) => {
      const { text } = await setUp({ latest: () => of(latest) });
      if (shown === null) expect(text('.new-version-banner')).toBeUndefined();
      else expect(text('.new-version-banner .banner-text')).toBe(`🚀 Nova versão ${shown.trim()} disponível!`);
    });

    it.each([
      ['a text that is no version', () => of('latest')],
      ['an answer without a version', () => of(undefined as unknown as string)],
      ['a failed request', () => throwError(() => new Error('offline'))],
    ])('stays hidden after %s and writes one console line', async (_, latest) => {
      const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
      const { text } = await setUp({ latest });
      expect(text('.new-version-banner')).toBeUndefined();
      expect(log).toHaveBeenCalledTimes(1);
      expect(log.mock.calls[0][0]).toBe('Header - Error checking for updates:');
    });

    it('closes for good with its close button; "Baixar" runs the installer and keeps it', async () => {
      const { el, click, installer } = await setUp({ latest: () => of('2.0.1') });
      await click('.download-button');
      expect(installer.install).toHaveBeenCalledTimes(1);
      expect(el.querySelector('.new-version-banner')).not.toBeNull();
      await click('.close-new-version');
      expect(el.querySelector('.new-version-banner')).toBeNull();
    });

    it('opens the download page in a browser instead of installing', async () => {
      const open = vi.spyOn(window, 'open').mockReturnValue(null);
      const { click, installer } = await setUp({ environment: 'pwa', latest: () => of('2.0.1') });
      await click('.download-button');
      expect(open).toHaveBeenCalledWith('http://127.0.0.1:9/download', '_blank', 'noopener,noreferrer');
      expect(installer.install).not.toHaveBeenCalled();
    });
  });

  describe('playlist-update banner', () => {
    it.each([
      [1, '⚠️ 1 playlist precisa ser atualizada (mais de 7 dias)'],
      [2, '⚠️ 2 playlists precisam ser atualizadas (mais de 7 dias)'],
      [3, '⚠️ 3 playlists precisam ser atualizadas (mais de 7 dias)'],
    ])('reads for %i outdated playlists: %s', (count, expected) => {
      expect(playlistUpdateText(count)).toBe(expected);
    });

    it.each([['.ok-button'], ['.close-playlist-update']])(
      'shows what the library writes and hides on %s, keeping the count',
      async (button) => {
        const { fixture, header, text, click, el } = await setUp();
        fixture.componentInstance.playlistUpdate.set({ count: 2 });
        await fixture.whenStable();
        expect(text('.playlist-update-banner .banner-text')).toBe(playlistUpdateText(2));
        await click(button);
        expect(el.querySelector('.playlist-update-banner')).toBeNull();
        expect(header.playlistsNeedingUpdate()).toBe(2);
      },
    );

    it('shows a closed banner again at the next recount while the count is above 0, and never for 0', async () => {
      const { fixture, click, el } = await setUp();
      const banner = () => el.querySelector('.playlist-update-banner');
      fixture.componentInstance.playlistUpdate.set({ count: 1 });
      await fixture.whenStable();
      await click('.ok-button');
      expect(banner()).toBeNull();
      fixture.componentInstance.playlistUpdate.set({ count: 1 });
      await fixture.whenStable();
      expect(banner()).not.toBeNull();
      fixture.componentInstance.playlistUpdate.set({ count: 0 });
      await fixture.whenStable();
      expect(banner()).toBeNull();
    });
  });

  describe('controls', () => {
    it.each([
      ['desktop', '.settings-button', '.menu-button'],
      ['pwa', '.menu-button', '.settings-button'],
    ] as const)('in the %s edition show %s and not %s', async (environment, shown, hidden) => {
      const { el } = await setUp({ environment });
      expect(el.querySelector(shown)).not.toBeNull();
      expect(el.querySelector(hidden)).toBeNull();
      expect(el.querySelector('.add-button')).not.toBeNull();
    });

    it('shows neither controls nor banners on the settings page, though the check still runs', async () => {
      const latest = vi.fn(() => of('3.0.0'));
      const { el } = await setUp({ routePath: 'settings', latest });
      expect(el.querySelector('.controls')).toBeNull();
      expect(latest).toHaveBeenCalledTimes(1);
    });

    it('opens the add-playlist dialog on the server-list login', async () => {
      const { click, dialog } = await setUp();
      await click('.add-button');
      expect(dialog.open).toHaveBeenCalledWith(AddPlaylistDialogComponent, {
        width: '600px',
        data: { type: 'server-list' },
        delayFocusTrap: false,
      });
    });

    it('opens the about dialog with the running version', async () => {
      const { header, dialog } = await setUp({ environment: 'pwa' });
      header.openAboutDialog();
      expect(dialog.open).toHaveBeenCalledWith(AboutDialogComponent, {
        width: '600px',
        panelClass: 'about-dialog-overlay',
        data: '2.0.0',
      });
    });

    it('routes to the settings page', async () => {
      const { click } = await setUp();
      const navigate = vi.spyOn(TestBed.inject(Router), 'navigate').mockResolvedValue(true);
      await click('.settings-button');
      expect(navigate).toHaveBeenCalledWith(['/settings']);
    });
  });

  describe('sort menu', () => {
    it('marks the sort chosen anywhere and publishes a new one', async () => {
      const { header, fixture } = await setUp();
      const sort = TestBed.inject(SortService);
      sort.setSortOptions({ by: SortBy.NAME, order: SortOrder.DESC });
      await fixture.whenStable();
      expect(header.isSortActive(SortBy.NAME, SortOrder.DESC)).toBe(true);
      expect(header.isSortActive(SortBy.NAME, SortOrder.ASC)).toBe(false);

      header.setSortOptions(SortBy.DATE_ADDED, SortOrder.ASC);
      expect(JSON.parse(localStorage.getItem('Corvane-sort-options')!)).toEqual({ by: 'date', order: 'asc' });
      expect(header.isSortActive(SortBy.DATE_ADDED, SortOrder.ASC)).toBe(true);
    });

    it('lists the four entries with a check on the active one', async () => {
      const { click, fixture } = await setUp();
      await click('.sort-button');
      await fixture.whenStable();
      const entries = [...document.querySelectorAll('.sort-entry')];
      expect(entries.map((e) => e.querySelector('.sort-label')!.textContent!.trim())).toEqual(
        ['NAME_ASC', 'NAME_DESC', 'NEWEST', 'OLDEST'].map((key) =>
          TestBed.inject(TranslateService).instant(`HOME.SORT_OPTIONS.${key}`),
        ),
      );
      expect(entries.map((e) => e.classList.contains('active-sort'))).toEqual([false, false, true, false]);
      expect(entries.map((e) => !!e.querySelector('.check'))).toEqual([false, false, true, false]);
      expect(entries[0].querySelector('.sort-label')!.textContent!.trim()).toBe('Nome (A-Z)');
      expect(document.querySelector('.sort-heading')?.textContent?.trim()).toBe('Ordenar por');
    });
  });
});

describe('isNewerVersion', () => {
  it.each([
    ['2.0.1', true],
    ['2.0.0+build.7', false],
    ['2.0.1-alpha', true],
    ['2.0.0-alpha', false],
  ])('%s against 2.0.0 gives %s', (latest, expected) => {
    expect(isNewerVersion(latest, '2.0.0')).toBe(expected);
  });

  it.each([['2.0'], [''], [null]])('refuses %j', (latest) => {
    expect(() => isNewerVersion(latest, '2.0.0')).toThrow();
  });
});

@Component({
  imports: [HeaderComponent],
  template: `<app-header [title]="title()" [subtitle]="subtitle()" [playlistUpdate]="playlistUpdate()" />`,
})
class HostComponent {
  readonly title = signal('Corvane');
  readonly subtitle = signal('Uma lista');
  readonly playlistUpdate = signal<PlaylistUpdateCount | null>(null);
  readonly header = viewChild.required(HeaderComponent);
}
