import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { MatDialog } from '@angular/material/dialog';
import { ActivatedRoute, convertToParamMap, provideRouter } from '@angular/router';
import { provideMockStore } from '@ngrx/store/testing';

import type { PlaylistMeta } from '../../../../shared/playlist.interface';
import { XtreamApiService } from '../../services/xtream-api.service';
import { PlaylistInfoComponent } from '../../shared/components/playlist-info/playlist-info.component';
import { provideTestTranslations } from '../../services/testing/translations';
import { SETTINGS_PAGE } from '../../shared/settings-dialog';
import { PLAYLIST_STATE_KEY, initialPlaylistState } from '../../state';
import { XtreamStore } from '../xtream.store';
import { AccountInfoComponent } from '../account-info/account-info.component';
import { NavigationComponent, NavigationItem, statusLook } from './navigation.component';

/** Stands for the settings page the app lends the dialog. */
class SettingsPageStub {}

const XTREAM: PlaylistMeta = { _id: 'x1', title: 'My TV', serverUrl: 'http://srv', username: 'u', password: 'p' };
const STALKER: PlaylistMeta = { _id: 's1', title: 'Portal', portalUrl: 'http://portal', macAddress: '00:1A:79:00:00:01' } as PlaylistMeta;
const ITEMS: NavigationItem[] = [
  { id: 'vod', icon: 'movie', labelKey: 'PORTALS.SIDEBAR.MOVIES' },
  { id: 'itv', icon: 'live_tv', labelKey: 'PORTALS.SIDEBAR.LIVE_TV' },
];

@Component({
  imports: [NavigationComponent],
  template: `<app-navigation
    [portalStatus]="$any(status())"
    [navigationItems]="items"
    [selectedContentType]="type()"
    (categoryClick)="events.push(['category', $event])"
    (pageClicked)="events.push(['page', $event])"
  />`,
})
class HostComponent {
  readonly status = signal<string | null>(null);
  readonly type = signal<string | null>('vod');
  readonly items = ITEMS;
  readonly events: [string, string][] = [];
}

describe('statusLook', () => {
  it.each([
    [false, 'active', 'status-active', 'check_circle'],
    [false, 'inactive', 'status-inactive', 'cancel'],
    [false, 'expired', 'status-expired', 'warning'],
    [false, 'unavailable', 'status-unavailable', 'error'],
    [false, undefined, 'status-unavailable', 'error'],
    [false, 'Banned', 'status-unavailable', 'error'],
    [true, 'expired', 'status-active', 'play_circle'],
  ])('stalker %s, status %s → %s %s', (isStalker, status, cssClass, icon) => {
    expect(statusLook(isStalker, status)).toEqual({ cssClass, icon });
  });
});

describe('NavigationComponent', () => {
  let requests: unknown[];
  let opened: [unknown, unknown][];
  let contentTypes: unknown[];
  let answer: () => Promise<unknown>;
  let answers: Promise<unknown>[];

  async function render(record: PlaylistMeta) {
    requests = [];
    answers = [];
    opened = [];
    contentTypes = [];
    TestBed.configureTestingModule({
      providers: [
        provideTestTranslations('pt'),
        { provide: SETTINGS_PAGE, useValue: () => Promise.resolve(SettingsPageStub) },
        provideRouter([]),
        provideMockStore({
          initialState: {
            [PLAYLIST_STATE_KEY]: {
              ...initialPlaylistState,
              playlists: { ...initialPlaylistState.playlists, ids: [record._id], entities: { [record._id]: record }, allPlaylistsLoaded: true },
            },
          },
        }),
        { provide: ActivatedRoute, useValue: { snapshot: { paramMap: convertToParamMap({ id: record._id }) } } },
        {
          provide: XtreamApiService,
          useValue: { getAccountInfo: (account: unknown) => (requests.push(account), answers.push(answer()), answers.at(-1)) },
        },
        { provide: MatDialog, useValue: { open: (component: unknown, config: unknown) => opened.push([component, config]) } },
        {
          provide: XtreamStore,
          useValue: {
            portalStatus: signal('active'),
            vodStreams: signal([1, 2, 3]),
            liveStreams: signal([1]),
            serialStreams: signal([]),
            setSelectedContentType: (type: unknown) => contentTypes.push(type),
          },
        },
      ],
    });
    const fixture = TestBed.createComponent(HostComponent);
    await fixture.whenStable();
    // The account check has answered (or failed) and is drawn.
    await Promise.allSettled(answers);
    await fixture.whenStable();
    const el: HTMLElement = fixture.nativeElement;
    return { fixture, el, host: fixture.componentInstance };
  }

  beforeEach(() => {
    answer = async () => ({ user_info: { exp_date: String(Date.UTC(2030, 0, 2, 12) / 1000) } });
  });

  it('turns red "error" into green "check_circle" when the account check answers active', async () => {
    const { el, fixture, host } = await render(XTREAM);
    const icon = () => el.querySelector('.status-icon')?.textContent?.trim();
    expect(icon()).toBe('error');
    expect(el.querySelector('.status-area')?.classList).toContain('status-unavailable');
    host.status.set('active');
    await fixture.whenStable();
    expect(icon()).toBe('check_circle');
    expect(el.querySelector('.status-area')?.classList).toContain('status-active');
  });

  it('asks for the expiry once and keeps it in the hidden status text', async () => {
    const { el } = await render(XTREAM);
    expect(requests).toEqual([{ serverUrl: 'http://srv', username: 'u', password: 'p' }]);
    const hidden = el.querySelector('.status-text') as HTMLElement;
    expect(hidden.hidden).toBe(true);
    expect(hidden.textContent).toContain('My TV');
    expect(hidden.textContent).toContain('Ativo');
    expect(hidden.querySelector('.portal-expiry')?.textContent).toContain('Expira em: 02/01/2030');
  });

  it.each([
    ['a failed request', () => Promise.reject(new Error('down'))],
    ['no exp_date', async () => ({ user_info: { exp_date: null } })],
    ['a non-numeric exp_date', async () => ({ user_info: { exp_date: 'unlimited' } })],
  ])('shows no expiry after %s', async (_case, reply) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    answer = reply as () => Promise<unknown>;
    const { el } = await render(XTREAM);
    expect(el.querySelector('.portal-expiry')).toBeNull();
    expect(el.textContent).not.toContain('Invalid Date');
  });

  it('shows a Stalker portal as playing, without the account button and without asking', async () => {
    const { el } = await render(STALKER);
    expect(el.querySelector('.status-icon')?.textContent?.trim()).toBe('play_circle');
    expect(el.querySelector('.account-info-button')).toBeNull();
    expect(requests).toEqual([]);
  });

  it('emits content types and pages, clearing the store type on a page, and marks the open type', async () => {
    const { el, host, fixture } = await render(STALKER);
    const entry = (id: string) => el.querySelector(`[data-content-type="${id}"]`) as HTMLElement;
    expect(entry('vod').classList).toContain('active');
    entry('itv').click();
    (el.querySelector('.favorites-link') as HTMLElement).click();
    host.type.set(null);
    await fixture.whenStable();
    expect(host.events).toEqual([
      ['category', 'itv'],
      ['page', 'favorites'],
    ]);
    expect(contentTypes).toEqual([null]);
    expect(entry('vod').classList).not.toContain('active');
  });

  it('opens the three dialogs with their sizes and data', async () => {
    const { el } = await render(XTREAM);
    (el.querySelector('.account-info-button') as HTMLElement).click();
    (el.querySelector('.playlist-info-button') as HTMLElement).click();
    (el.querySelector('.settings-button') as HTMLElement).click();
    await vi.waitFor(() => expect(opened).toHaveLength(3), { timeout: 15_000 });
    const byComponent = new Map(opened);
    expect(byComponent.get(AccountInfoComponent)).toEqual({
      width: '80%',
      maxWidth: '1200px',
      maxHeight: '90vh',
      data: { vodStreamsCount: 3, liveStreamsCount: 1, seriesCount: 0 },
    });
    expect(byComponent.get(PlaylistInfoComponent)).toEqual({ data: XTREAM });
    expect(byComponent.get(SettingsPageStub)).toEqual({ width: '80%', maxWidth: '1200px', maxHeight: '90vh', data: { isDialog: true } });
  });
});
