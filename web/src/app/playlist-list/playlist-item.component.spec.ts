import { ComponentFixture, TestBed } from '@angular/core/testing';
import { Store, provideStore } from '@ngrx/store';

import type { PlaylistMeta } from '../../../shared/playlist.interface';
import { DataService } from '../services/data.service';
import { PortalStatus, PortalStatusService } from '../services/portal-status.service';
import { trackCalls } from '../services/testing/settled';
import { provideTestTranslations } from '../services/testing/translations';
import { loadPlaylistsSuccess, updatePlaylistMeta } from '../state/playlists.actions';
import { playlistReducer } from '../state/playlists.reducer';
import { PLAYLIST_STATE_KEY } from '../state/playlists.state';
import { DAY_MS } from './playlist-library';
import { PlaylistItemComponent } from './playlist-item.component';

const HOUR = 3_600_000;

interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe('PlaylistItemComponent', () => {
  let fetchData: ReturnType<typeof vi.fn>;
  let checkPortalStatus: ReturnType<typeof vi.fn>;
  let store: Store;

  beforeEach(() => {
    fetchData = vi.fn(() => Promise.resolve({ user_info: {} }));
    checkPortalStatus = vi.fn(() => Promise.resolve('active' as PortalStatus));
    TestBed.configureTestingModule({
      providers: [
        provideTestTranslations('pt'),
        provideStore({ [PLAYLIST_STATE_KEY]: playlistReducer }),
        { provide: DataService, useValue: { fetchData, getAppEnvironment: () => 'desktop' } },
        {
          provide: PortalStatusService,
          useValue: { checkPortalStatus, getStatusClass: (s: string) => `status-${s}` },
        },
      ],
    });
    store = TestBed.inject(Store);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  afterEach(() => vi.restoreAllMocks());

  /** The card's start: the account's status and expiry asked, then the record judged. */
  let starts: ReturnType<typeof trackCalls>;

  async function render(item: PlaylistMeta, showActions = true, { started = true } = {}) {
    store.dispatch(loadPlaylistsSuccess({ playlists: [item] }));
    starts = trackCalls(PlaylistItemComponent.prototype, 'start' as never);
    const fixture = TestBed.createComponent(PlaylistItemComponent);
    fixture.componentRef.setInput('item', item);
    fixture.componentRef.setInput('showActions', showActions);
    fixture.detectChanges();
    if (started) await settle(fixture);
    return fixture;
  }

  async function settle(fixture: ComponentFixture<PlaylistItemComponent>) {
    await starts.all();
    await fixture.whenStable();
    fixture.detectChanges();
  }

  const el = (fixture: ComponentFixture<PlaylistItemComponent>) => fixture.nativeElement as HTMLElement;
  const text = (fixture: ComponentFixture<PlaylistItemComponent>, selector: string) =>
    el(fixture).querySelector(selector)?.textContent?.trim() ?? null;
  const warningIcon = (fixture: ComponentFixture<PlaylistItemComponent>) => text(fixture, '.warning-icon');

  it.each<[string, Partial<PlaylistMeta>, string, string, boolean]>([
    ['Xtream', { serverUrl: 'http://x', username: 'u', password: 'p' }, 'public', 'rgb(170, 136, 255)', true],
    ['Stalker', { macAddress: '00:1A', portalUrl: 'http://p' }, 'dashboard', 'rgb(255, 183, 77)', false],
    ['M3U by address', { url: 'http://a/l.m3u' }, 'cloud', 'rgb(100, 181, 246)', false],
    ['M3U from a file', { filePath: '/l.m3u' }, 'folder', 'rgb(129, 199, 132)', false],
  ])('%s tile', async (_name, fields, icon, color, dot) => {
    const fixture = await render({ _id: 'a', title: 'T', ...fields });
    const tileIcon = el(fixture).querySelector<HTMLElement>('.kind-icon')!;
    expect([tileIcon.textContent!.trim(), tileIcon.style.color]).toEqual([icon, color]);
    expect(!!el(fixture).querySelector('.status-dot')).toBe(dot);
  });

  it('asks nothing for an M3U record and shows its badge, count and import date', async () => {
    const fixture = await render({ _id: 'm', title: '', filename: 'list.m3u', count: 12, importDate: '2025-03-05T12:00:00Z' });
    expect(checkPortalStatus).not.toHaveBeenCalled();
    expect(fetchData).not.toHaveBeenCalled();
    expect(text(fixture, '.card-title')).toBe('list.m3u');
    expect(text(fixture, '.badge')).toBe('M3U');
    expect(text(fixture, '.fact-count')).toBe('live_tv12');
    expect(text(fixture, '.fact-date')).toBe('calendar_today5 Mar 2025');
    // No phrase in the M3U variant.
    expect(el(fixture).querySelector('.fact-update')).toBeNull();
  });

  it('hides the count of an empty M3U playlist', async () => {
    const fixture = await render({ _id: 'm', title: 'T', count: 0, importDate: '2025-03-05T12:00:00Z' });
    expect(el(fixture).querySelector('.fact-count')).toBeNull();
  });

  it('shows a Stalker portal with its badge and phrase, without account requests', async () => {
    const fixture = await render({ _id: 's', title: 'S', macAddress: '00:1A', portalUrl: 'http://p', updateDate: Date.now() - 30 * HOUR });
    expect(text(fixture, '.badge')).toBe('Stalker');
    expect(text(fixture, '.fact-update')).toBe('syncAtualizado ontem');
    expect(el(fixture).querySelector('.fact-expiry')).toBeNull();
    expect(checkPortalStatus).not.toHaveBeenCalled();
  });

  it.each<[string, number, string | null, string]>([
    ['8 days', 8 * DAY_MS, 'schedule', 'Atualizado há 8 dias - Precisa atualizar!'],
    ['exactly 7 days', 7 * DAY_MS, null, 'Atualizado há 7 dias'],
  ])('a record updated %s ago', async (_name, age, icon, phrase) => {
    const fixture = await render({ _id: 's', title: 'S', macAddress: 'aa', portalUrl: 'http://p', updateDate: Date.now() - age });
    expect(warningIcon(fixture)).toBe(icon);
    expect(text(fixture, '.fact-update')).toBe('sync' + phrase);
  });

  it('judges a never-updated record by its import date', async () => {
    const fixture = await render({ _id: 's', macAddress: 'aa', importDate: new Date(Date.now() - 9 * DAY_MS).toISOString() });
    expect(warningIcon(fixture)).toBe('schedule');
  });

  describe('Xtream account', () => {
    const account = (fields: Partial<PlaylistMeta> = {}): PlaylistMeta => ({
      _id: 'x',
      title: 'X',
      serverUrl: 'http://srv',
      username: 'u',
      password: 'p',
      updateDate: Date.now(),
      ...fields,
    });
    const expiresIn = (ms: number) => ({ user_info: { exp_date: String(Math.floor((Date.now() + ms) / 1000)) } });

    it('colours the dot by the account state and loads the expiry after it', async () => {
      const fixture = await render(account());
      expect(el(fixture).querySelector('.status-dot')!.classList).toContain('status-active');
      expect(checkPortalStatus).toHaveBeenCalledWith('http://srv', 'u', 'p');
      expect(fetchData).toHaveBeenCalledWith('http://srv/player_api.php', { username: 'u', password: 'p', action: 'get_account_info' });
      expect(text(fixture, '.badge')).toBe('Corvane');
    });

    it('writes the expiry in the order of the interface language', async () => {
      fetchData.mockResolvedValue({ user_info: { exp_date: String(Date.UTC(2027, 6, 3, 12) / 1000) } });
      const fixture = await render(account());
      expect(text(fixture, '.fact-expiry')).toContain('03/07/2027');
    });

    it.each<[string, Partial<PlaylistMeta>, string, boolean]>([
      ['expiring in 3 days', {}, 'timer', true],
      ['expiring and outdated', { updateDate: Date.now() - 10 * DAY_MS }, 'warning', true],
    ])('%s', async (_name, fields, icon, red) => {
      fetchData.mockResolvedValue(expiresIn(3 * DAY_MS + HOUR));
      const fixture = await render(account(fields));
      expect(warningIcon(fixture)).toBe(icon);
      expect(el(fixture).querySelector('.fact-expiry')!.classList.contains('expiring')).toBe(red);
    });

    it.each<[string, unknown]>([
      ['expired 2 hours ago', expiresIn(-2 * HOUR)],
      ['without exp_date', { user_info: { exp_date: null } }],
    ])('an account %s is never marked as expiring', async (_name, answer) => {
      fetchData.mockResolvedValue(answer);
      const fixture = await render(account());
      expect(warningIcon(fixture)).toBeNull();
    });

    it('follows the store: a new update date shows at once', async () => {
      const old = account({ updateDate: Date.now() - 9 * DAY_MS });
      const fixture = await render(old);
      expect(warningIcon(fixture)).toBe('schedule');
      store.dispatch(updatePlaylistMeta({ playlist: { ...old, updateDate: Date.now() } }));
      await settle(fixture);
      expect(warningIcon(fixture)).toBeNull();
      expect(text(fixture, '.fact-update')).toBe('syncAtualizado hoje');
    });

    it('drops late answers once destroyed', async () => {
      const status = deferred<PortalStatus>();
      checkPortalStatus.mockReturnValue(status.promise);
      const fixture = await render(account(), true, { started: false });
      const component = fixture.componentInstance;
      fixture.destroy();
      status.resolve('expired');
      await starts.all();
      expect(component.portalStatus()).toBe('unavailable');
      expect(fetchData).not.toHaveBeenCalled();
      expect(component.currentItem).toBeUndefined();
    });
  });

  describe('outputs', () => {
    it('reports a click on the card and, separately, each button', async () => {
      const item: PlaylistMeta = { _id: 'm', title: 'T' };
      const fixture = await render(item);
      const seen: [string, unknown][] = [];
      fixture.componentInstance.playlistClicked.subscribe((v) => seen.push(['open', v]));
      fixture.componentInstance.refreshClicked.subscribe((v) => seen.push(['refresh', v]));
      fixture.componentInstance.removeClicked.subscribe((v) => seen.push(['remove', v]));
      el(fixture).querySelector<HTMLElement>('.refresh-button')!.click();
      el(fixture).querySelector<HTMLElement>('.remove-button')!.click();
      el(fixture).querySelector<HTMLElement>('.card-title')!.click();
      expect(seen).toEqual([
        ['refresh', item],
        ['remove', 'm'],
        ['open', 'm'],
      ]);
    });

    it('has no buttons without actions', async () => {
      const fixture = await render({ _id: 'm', title: 'T' }, false);
      expect(el(fixture).querySelector('.card-actions')).toBeNull();
    });
  });
});
