import { Component, input, output, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { ActivatedRoute, convertToParamMap } from '@angular/router';

import { WebPlayerViewComponent } from '../../media/web-player-view/web-player-view.component';
import { DatabaseService } from '../../services/database.service';
import { SettingsStore } from '../../settings-store/settings.store';
import { MpvPlayerBarComponent } from '../../shared/components/mpv-player-bar/mpv-player-bar.component';
import { trackCalls } from '../../services/testing/settled';
import { provideTestTranslations } from '../../services/testing/translations';
import { PortalChannelsListComponent } from '../portal-channels-list/portal-channels-list.component';
import { XtreamStore } from '../../library/xtream.store';
import { LiveStreamLayoutComponent } from './live-stream-layout.component';

@Component({ selector: 'app-web-player-view', template: '<span class="playing" [attr.data-player]="player()">{{ streamUrl() }}</span>' })
class FakePlayerView {
  readonly streamUrl = input<string>();
  readonly player = input<string | null>();
}

@Component({ selector: 'app-portal-channels-list', template: '<span class="channel-list"></span>' })
class FakeChannelList {
  readonly playClicked = output<unknown>();
}

@Component({ selector: 'app-mpv-player-bar', template: '' })
class FakeMpvBar {}

const ROW = { id: 3, xtream_id: 42, title: 'Loopback One', stream_icon: 'http://icon', poster_url: '' };

describe('LiveStreamLayoutComponent', () => {
  let played: unknown[][];
  let built: unknown[];
  let lookups: unknown[][];
  let playerSetting: ReturnType<typeof signal<string>>;

  afterEach(() => vi.restoreAllMocks());

  async function render({
    child = { categoryId: '5', streamId: '42' } as Record<string, string> | null,
    player = 'artplayer',
    playlist = { id: 'acc' } as { id: string } | null,
    lookup = async (): Promise<unknown> => ROW,
    type = 'live' as string | null,
    guide = [{ title: 'Morning news' }] as { title: string }[] | null,
  } = {}) {
    played = [];
    built = [];
    playerSetting = signal(player);
    lookups = [];
    const selectedCategoryId = signal<number | null>(null);
    const selectedContentType = signal<string | null>(type);
    const store = {
      selectedContentType,
      // As the library store: a new kind clears the category.
      setSelectedContentType: (next: string | null) => (selectedContentType.set(next), selectedCategoryId.set(null)),
      getCategoriesBySelectedType: signal([{ id: 5, name: 'News' }]),
      selectedCategoryId,
      epgItems: signal(guide),
      currentPlaylist: signal(playlist),
      fetchXtreamPlaylist: async () => undefined,
      setSelectedCategory: (id: number | null) => selectedCategoryId.set(id === null ? null : Number(id)),
      constructStreamUrl: (row: { xtream_id: number }) => {
        if (!playlist) throw new Error('No current playlist available');
        built.push(row);
        return `http://srv/live/u/p/${row.xtream_id}.ts`;
      },
      openPlayer: (...args: unknown[]) => played.push(args),
    };
    const snapshot = child
      ? { firstChild: { paramMap: convertToParamMap({ categoryId: child['categoryId'] }), queryParamMap: convertToParamMap(child['streamId'] ? { streamId: child['streamId'] } : {}) } }
      : { firstChild: null };
    TestBed.configureTestingModule({
      providers: [
        provideTestTranslations('pt'),
        { provide: ActivatedRoute, useValue: { snapshot } },
        { provide: XtreamStore, useValue: store },
        { provide: SettingsStore, useValue: { player: playerSetting } },
        { provide: DatabaseService, useValue: { getLiveChannel: (...args: unknown[]) => (lookups.push(args), lookup()) } },
      ],
    });
    TestBed.overrideComponent(LiveStreamLayoutComponent, {
      remove: { imports: [WebPlayerViewComponent, PortalChannelsListComponent, MpvPlayerBarComponent] },
      add: { imports: [FakePlayerView, FakeChannelList, FakeMpvBar] },
    });
    const plays = trackCalls(LiveStreamLayoutComponent.prototype, 'playStreamById');
    const fixture = TestBed.createComponent(LiveStreamLayoutComponent);
    // The deep link's channel has been looked up and played, or refused.
    await plays.all();
    await fixture.whenStable();
    return { fixture, el: fixture.nativeElement as HTMLElement, store };
  }

  it('opens on the categories with the invitation when the address has no category', async () => {
    const { el } = await render({ child: null });
    expect(el.querySelector('.sidebar-title')?.textContent?.trim()).toBe('Todas as categorias');
    expect(el.querySelector('app-category-view')?.textContent).toContain('News');
    expect(el.querySelector('.select-category')?.textContent?.trim()).toBe('Selecionar categoria');
    expect(lookups).toEqual([]);
  });

  it('plays the channel of a deep link from the library inside its category', async () => {
    const { el } = await render();
    expect(lookups).toEqual([['acc', '42']]);
    expect(built).toEqual([ROW]);
    expect(el.querySelector('.sidebar-title')?.textContent?.trim()).toBe('Canais');
    expect(el.querySelector('.channel-list')).not.toBeNull();
    expect(el.querySelector('.playing')?.textContent).toBe('http://srv/live/u/p/42.ts');
    expect(el.querySelector('app-epg-view')?.textContent).toContain('Morning news');
    expect(played).toEqual([]);
  });

  it.each([
    ['no row', async () => null, ''],
    ['a failing lookup', () => Promise.reject(new Error('db')), 'Error playing stream by ID:'],
  ])('plays a minimal channel after %s', async (_case, lookup, logged) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    const { el } = await render({ lookup });
    expect(built).toEqual([{ xtream_id: 42, title: 'Channel 42', stream_icon: '', poster_url: '' }]);
    expect(el.querySelector('.playing')?.textContent).toBe('http://srv/live/u/p/42.ts');
    if (logged) expect(errors).toHaveBeenCalledWith(logged, expect.any(Error));
  });

  it.each(['vod', 'series', null])('a deep link arriving while the account shows %s opens live TV on its category', async (type) => {
    const { store, el } = await render({ type });
    expect([store.selectedContentType(), store.selectedCategoryId()]).toEqual(['live', 5]);
    expect(el.querySelector('.channel-list')).not.toBeNull();
    expect(built).toEqual([ROW]);
  });

  it('plays nothing without a playlist', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { el } = await render({ playlist: null });
    expect(errors).toHaveBeenCalledWith('No playlist ID found in route or store');
    expect(lookups).toEqual([]);
    expect(el.querySelector('.playing')).toBeNull();
  });

  it('hands the channel to an external player as live content and shows the guide alone', async () => {
    const { el } = await render({ player: 'mpv' });
    expect(el.querySelector('.player-area')).toBeNull();
    expect(el.querySelector('app-epg-view')?.textContent).toContain('Morning news');
    expect(played).toEqual([['http://srv/live/u/p/42.ts', 'Loopback One', 'http://icon', true, true]]);
  });

  it.each([
    ['an empty or failed answer', [], 'Ops, EPG não está disponível para este canal.'],
    ['an answer still awaited', null, null],
  ])('under the player, %s shows %s', async (_case, guide, text) => {
    const { el } = await render({ guide });
    expect(el.querySelector('.playing')).not.toBeNull();
    expect(el.querySelector('.guide-area .not-available')?.textContent?.trim() ?? null).toBe(text);
  });

  it('keeps the playing channel in the player it started with; a changed setting takes effect at the next channel', async () => {
    const { el, fixture } = await render();
    const shown = () => [el.querySelector('.playing')?.getAttribute('data-player') ?? null, el.querySelector('.playing')?.textContent ?? null];
    expect(shown()).toEqual(['artplayer', 'http://srv/live/u/p/42.ts']);
    playerSetting.set('videojs');
    await fixture.whenStable();
    expect(shown()).toEqual(['artplayer', 'http://srv/live/u/p/42.ts']);
    fixture.componentInstance.playLive({ ...ROW, xtream_id: 43 } as never);
    await fixture.whenStable();
    expect(shown()).toEqual(['videojs', 'http://srv/live/u/p/43.ts']);
    playerSetting.set('mpv');
    fixture.componentInstance.playLive({ ...ROW, xtream_id: 44 } as never);
    await fixture.whenStable();
    expect(el.querySelector('.playing')).toBeNull();
    expect(played.at(-1)?.[0]).toBe('http://srv/live/u/p/44.ts');
  });

  it('goes back to the categories and keeps the channel playing', async () => {
    const { el, fixture } = await render();
    (el.querySelector('.back-button') as HTMLElement).click();
    await fixture.whenStable();
    expect(el.querySelector('app-category-view')).not.toBeNull();
    expect(el.querySelector('.playing')?.textContent).toBe('http://srv/live/u/p/42.ts');
  });
});
