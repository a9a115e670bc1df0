import { TestBed } from '@angular/core/testing';
import { MockStore, provideMockStore } from '@ngrx/store/testing';
import { TranslateService, provideTranslateService } from '@ngx-translate/core';

import type { Channel } from '../../../../shared/playlist.interface';
import { EpgService } from '../../epg/epg.service';
import { setActiveChannel, setChannels, setFavorites, updateFavorites } from '../../state/playlists.actions';
import { selectActivePlaylistId, selectFavorites } from '../../state/playlists.selectors';
import { ChannelListContainerComponent } from './channel-list-container.component';

const channel = (id: string, name: string, group = ''): Channel =>
  ({ id, name, url: `http://tv/${id}`, tvg: { logo: '' }, group: { title: group } }) as Channel;

const PLAYLIST = [
  channel('1', 'BBC News', 'NEWS'),
  channel('2', 'Music', 'Sports 10'),
  channel('3', 'NEWS 24', 'News'),
  channel('4', 'Arena', 'Sports 9'),
  channel('5', '', ''),
  channel('6', 'Sport TV', 'Sports 2 HD'),
  channel('7', '   ', ''),
  channel('8', 'Radio', ''),
];

describe('ChannelListContainerComponent', () => {
  let store: MockStore;
  const getChannelPrograms = vi.fn();

  async function render({ channels = PLAYLIST as Channel[] | null, favorites = [] as string[], playlistId = 'p' } = {}) {
    getChannelPrograms.mockReset();
    TestBed.configureTestingModule({
      providers: [
        provideTranslateService({ fallbackLang: 'pt' }),
        provideMockStore({
          selectors: [
            { selector: selectFavorites, value: favorites },
            { selector: selectActivePlaylistId, value: playlistId },
          ],
        }),
        { provide: EpgService, useValue: { getChannelPrograms } },
      ],
    });
    TestBed.inject(TranslateService).setTranslation('pt', {
      CHANNELS: { UNGROUPED: 'Não agrupados', UNNAMED_CHANNEL: 'Canal sem nome', NO_FAVORITES: 'Nenhum favorito ainda' },
    });
    store = TestBed.inject(MockStore);
    const dispatched = vi.spyOn(store, 'dispatch');
    const fixture = TestBed.createComponent(ChannelListContainerComponent);
    fixture.componentRef.setInput('channelList', channels);
    await settle(fixture);
    const el = fixture.nativeElement as HTMLElement;
    const texts = (selector: string) => [...el.querySelectorAll(selector)].map((node) => node.textContent!.trim());
    const openTab = async (index: number) => {
      el.querySelectorAll<HTMLElement>('.mdc-tab')[index].click();
      await settle(fixture);
    };
    return { fixture, el, texts, openTab, dispatched, component: fixture.componentInstance };
  }

  async function settle(fixture: { whenStable(): Promise<unknown>; detectChanges(): void }) {
    await fixture.whenStable();
    // Virtual lists measure themselves after a frame.
    await new Promise((resolve) => requestAnimationFrame(resolve));
    fixture.detectChanges();
    await fixture.whenStable();
  }

  afterEach(() => store?.resetSelectors());

  it('shows only its fixed text while there is no list', async () => {
    const { el } = await render({ channels: null });
    expect(el.textContent!.trim()).toBe('No channels there');
  });

  describe('all channels', () => {
    it.each([
      ['', ['1. BBC News', '2. Music', '3. NEWS 24', '4. Arena']],
      ['news', ['1. BBC News', '2. NEWS 24']],
      [' news', ['1. BBC News']],
      ['SPORT', ['1. Sport TV']],
    ])('the search %j lists and numbers %j', async (term, expected) => {
      const { fixture, component, texts } = await render();
      component.setSearch(term);
      await settle(fixture);
      // The jsdom viewport has no height and renders the first four rows only.
      expect(texts('.all-channels .label')).toEqual(expected);
    });

    it('keeps a name of blanks as it is', async () => {
      const { component } = await render({ channels: [channel('7', '   ')] });
      expect(component.label(0, '   ', 'Canal sem nome')).toBe('1.    ');
    });

    it('keeps the search text and its rows across a tab switch', async () => {
      const { fixture, component, texts, openTab } = await render();
      component.setSearch('news');
      await settle(fixture);
      await openTab(1);
      await openTab(0);
      expect((fixture.nativeElement.querySelector('input[type=search]') as HTMLInputElement).value).toBe('news');
      expect(texts('.all-channels .label')).toEqual(['1. BBC News', '2. NEWS 24']);
    });

    it('moves the focus into the search field on an uncancelled Ctrl+F only', async () => {
      const { el } = await render();
      const field = el.querySelector<HTMLInputElement>('input[type=search]')!;
      const press = (init: KeyboardEventInit) => {
        document.dispatchEvent(new KeyboardEvent('keydown', { cancelable: true, ...init }));
      };
      for (const init of [{ key: 'f', metaKey: true }, { key: 'F', ctrlKey: true, shiftKey: true }, { key: 'g', ctrlKey: true }]) {
        press(init);
        expect(document.activeElement).not.toBe(field);
      }
      // The desktop's global search cancels the key first.
      const cancel = (event: Event) => event.preventDefault();
      document.addEventListener('keydown', cancel, { capture: true });
      press({ key: 'f', ctrlKey: true });
      document.removeEventListener('keydown', cancel, { capture: true });
      expect(document.activeElement).not.toBe(field);
      press({ key: 'f', ctrlKey: true });
      expect(document.activeElement).toBe(field);
    });
  });

  describe('choosing a channel', () => {
    it('makes it active, highlights it and asks the guide by trimmed name', async () => {
      const { fixture, el, dispatched, component } = await render();
      const picked = { ...PLAYLIST[0], name: '  BBC News ' };
      component.selectChannel(picked);
      await settle(fixture);
      expect(dispatched).toHaveBeenCalledWith(setActiveChannel({ channel: picked }));
      expect(getChannelPrograms).toHaveBeenCalledWith('BBC News');
      expect(el.querySelector('.channel-row.selected .label')!.textContent!.trim()).toBe('1. BBC News');
    });

    it('asks no guide for a name of blanks', async () => {
      const { component } = await render();
      component.selectChannel(PLAYLIST[6]);
      expect(getChannelPrograms).not.toHaveBeenCalled();
    });

    it('chooses a row on click', async () => {
      const { el, dispatched } = await render();
      el.querySelectorAll<HTMLElement>('.all-channels .channel-row')[1].click();
      expect(dispatched).toHaveBeenCalledWith(setActiveChannel({ channel: PLAYLIST[1] }));
    });
  });

  describe('groups', () => {
    it('lists the panels in order, title-cased, with their counts', async () => {
      const { texts, openTab } = await render();
      await openTab(1);
      expect(texts('mat-panel-title')).toEqual([
        'Não Agrupados (3)',
        'News (1)',
        'News (1)',
        'Sports 2 Hd (1)',
        'Sports 9 (1)',
        'Sports 10 (1)',
      ]);
    });

    it('creates a panel\'s rows when it opens, numbered from 1, and keeps it open across tabs', async () => {
      const { fixture, el, texts, openTab } = await render();
      await openTab(1);
      expect(el.querySelectorAll('.groups-list app-channel-list-item')).toHaveLength(0);
      el.querySelectorAll<HTMLElement>('mat-expansion-panel-header')[0].click();
      await settle(fixture);
      expect(texts('.groups-list .label')).toEqual(['1. Canal sem nome', '2.', '3. Radio']);
      await openTab(0);
      await openTab(1);
      expect(el.querySelector('mat-expansion-panel')!.classList).toContain('mat-expanded');
    });

    it('draws every row of an open group and none of a panel never opened; the last row is chosen on click', async () => {
      const big = Array.from({ length: 300 }, (_, k) => channel(`b${k}`, `Canal ${k}`, 'Grande'));
      const { fixture, el, texts, dispatched, openTab } = await render({ channels: [channel('s', 'Solo', 'Pequeno'), ...big] });
      await openTab(1);
      const panels = () => [...el.querySelectorAll('mat-expansion-panel')];
      const labels = (panel: Element) => [...panel.querySelectorAll('.label')].map((node) => node.textContent!.trim());
      expect(panels().map((panel) => panel.querySelector('mat-panel-title')!.textContent!.trim())).toEqual(['Grande (300)', 'Pequeno (1)']);
      panels()[0].querySelector<HTMLElement>('mat-expansion-panel-header')!.click();
      await settle(fixture);
      expect(labels(panels()[0])).toEqual(big.map((c, k) => `${k + 1}. ${c.name}`));
      expect(panels()[1].querySelectorAll('app-channel-list-item')).toHaveLength(0);

      const rows = panels()[0].querySelectorAll<HTMLElement>('.channel-row');
      rows[299].click();
      await settle(fixture);
      expect(dispatched).toHaveBeenCalledWith(setActiveChannel({ channel: big[299] }));
      expect(texts('.groups-list .channel-row.selected .label')).toEqual(['300. Canal 299']);
    });
  });

  it('sorts the groups and draws the favourites only once their tab opens', async () => {
    // Reads of a group title, and of the logo of a favourite past the first rows drawn.
    const reads = { group: 0, favoriteLogo: 0 };
    const channels = PLAYLIST.map((item) => {
      const counted = { ...item };
      Object.defineProperty(counted, 'group', { get: () => (reads.group++, item.group) });
      if (item.id === '8') Object.defineProperty(counted, 'tvg', { get: () => (reads.favoriteLogo++, item.tvg) });
      return counted as Channel;
    });
    const { texts, openTab } = await render({ channels, favorites: ['8'] });
    expect(texts('.all-channels .label')).toEqual(['1. BBC News', '2. Music', '3. NEWS 24', '4. Arena']);
    expect(reads).toEqual({ group: 0, favoriteLogo: 0 });
    await openTab(1);
    expect(reads.group).toBeGreaterThan(0);
    expect(texts('mat-panel-title')).toHaveLength(6);
    await openTab(2);
    expect(reads.favoriteLogo).toBeGreaterThan(0);
    expect(texts('#favorites-list .label')).toEqual(['1. Radio']);
  });

  describe('favourites', () => {
    it('lists the favourites in their order, skipping ids without a channel, numbered without gaps', async () => {
      const { texts, openTab } = await render({ favorites: ['3', 'gone', '1'] });
      await openTab(2);
      expect(texts('#favorites-list .label')).toEqual(['1. NEWS 24', '2. BBC News']);
    });

    it('shows the two empty-state lines without favourites', async () => {
      const { texts, openTab } = await render();
      await openTab(2);
      expect(texts('#favorites-list .no-favorites')).toEqual(['Nenhum favorito ainda', 'CHANNELS.USE_STAR_TO_FAVORITE']);
    });

    it('offers no favourites tab for the cross-playlist favourites', async () => {
      const { texts } = await render({ playlistId: 'GLOBAL_FAVORITES' });
      expect(texts('.mdc-tab .tab-title')).toEqual(['CHANNELS.ALL_CHANNELS', 'CHANNELS.GROUPS']);
    });

    it('removes a favourite with its star without choosing the row', async () => {
      const { el, dispatched, openTab } = await render({ favorites: ['2'] });
      await openTab(2);
      el.querySelector<HTMLElement>('#favorites-list .favorite-button')!.click();
      expect(dispatched).toHaveBeenCalledWith(updateFavorites({ channel: PLAYLIST[1] }));
      expect(dispatched).not.toHaveBeenCalledWith(setActiveChannel(expect.anything()));
    });

    it.each([
      [0, 2, ['2', '3', '1']],
      [1, 1, ['1', '2', '3']],
    ])('a drop from %i to %i stores the order %j', async (previousIndex, currentIndex, ids) => {
      const { component, dispatched } = await render();
      const favorites = ['1', '2', '3'].map((id) => PLAYLIST.find((c) => c.id === id)!);
      component.drop({ previousIndex, currentIndex }, favorites);
      expect(dispatched).toHaveBeenCalledWith(setFavorites({ channelIds: ids }));
    });
  });

  it('empties the store\'s channel list when it goes', async () => {
    const { fixture, dispatched } = await render();
    fixture.destroy();
    expect(dispatched).toHaveBeenCalledWith(setChannels({ channels: [] }));
  });
});
