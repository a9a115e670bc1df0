import { Component, input, output } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { Router } from '@angular/router';
import { MockStore, provideMockStore } from '@ngrx/store/testing';
import { provideTranslateService } from '@ngx-translate/core';

import type { Channel } from '../../../../shared/playlist.interface';
import { RecentPlaylistsComponent } from '../../playlist-list/recent-playlists.component';
import { resetActiveChannel, setChannels } from '../../state/playlists.actions';
import { selectActivePlaylistId, selectPlaylistTitle } from '../../state/playlists.selectors';
import { ChannelListContainerComponent } from '../channel-list-container/channel-list-container.component';
import { SidebarComponent } from './sidebar.component';

@Component({ selector: 'app-channel-list-container', template: '' })
class FakeChannelList {
  readonly channelList = input<unknown>();
}
@Component({ selector: 'app-recent-playlists', template: '' })
class FakeLibrary {
  readonly sidebarMode = input(false);
  readonly playlistClicked = output<string>();
}

const CHANNELS = [{ id: '1', name: 'A' }, { id: '2', name: 'B' }] as Channel[];

describe('SidebarComponent', () => {
  let store: MockStore;
  const navigate = vi.fn();

  async function render(channels: Channel[] | null = CHANNELS) {
    navigate.mockReset();
    TestBed.configureTestingModule({
      providers: [
        provideTranslateService({ fallbackLang: 'pt' }),
        provideMockStore({
          selectors: [
            { selector: selectPlaylistTitle, value: 'Minha lista' },
            { selector: selectActivePlaylistId, value: 'p' },
          ],
        }),
        { provide: Router, useValue: { navigate } },
      ],
    });
    TestBed.overrideComponent(SidebarComponent, {
      remove: { imports: [ChannelListContainerComponent, RecentPlaylistsComponent] },
      add: { imports: [FakeChannelList, FakeLibrary] },
    });
    store = TestBed.inject(MockStore);
    const dispatched = vi.spyOn(store, 'dispatch');
    const fixture = TestBed.createComponent(SidebarComponent);
    fixture.componentRef.setInput('channels', channels);
    await fixture.whenStable();
    const el = fixture.nativeElement as HTMLElement;
    const view = () => ({
      name: el.querySelector('.name')!.textContent!.trim(),
      sub: el.querySelector('.sub')!.textContent!.trim(),
      list: !!el.querySelector('app-channel-list-container'),
      library: !!el.querySelector('app-recent-playlists'),
      home: !!el.querySelector('.home-button'),
    });
    const click = async (selector: string) => {
      el.querySelector<HTMLElement>(selector)!.click();
      await fixture.whenStable();
    };
    return { fixture, el, view, click, dispatched };
  }

  afterEach(() => store?.resetSelectors());

  it('shows the title over the channel count, reading 0 while nothing is bound', async () => {
    expect((await render()).view()).toEqual({ name: 'Minha lista', sub: '2 HOME.PLAYLISTS.CHANNELS', list: true, library: false, home: true });
    TestBed.resetTestingModule();
    expect((await render(null)).view().sub).toBe('0 HOME.PLAYLISTS.CHANNELS');
  });

  it('one back press shows the library, a second leaves with no active channel', async () => {
    const { view, click, dispatched } = await render();
    await click('.back-button');
    expect(view()).toEqual({
      name: 'HOME.PLAYLISTS.MY_PLAYLISTS',
      sub: 'HOME.PLAYLISTS.MY_PLAYLISTS_SUBTITLE',
      list: false,
      library: true,
      home: false,
    });
    expect(navigate).not.toHaveBeenCalled();
    await click('.back-button');
    expect(dispatched).toHaveBeenCalledWith(resetActiveChannel());
    expect(navigate).toHaveBeenCalledWith(['/']);
  });

  it('the home button leaves and keeps the active channel', async () => {
    const { click, dispatched } = await render();
    await click('.home-button');
    expect(navigate).toHaveBeenCalledWith(['/']);
    expect(dispatched).not.toHaveBeenCalledWith(resetActiveChannel());
  });

  it.each([
    ['the open playlist', 'p', [setChannels({ channels: CHANNELS })]],
    ['another playlist', 'q', []],
  ])('choosing %s returns to the channel view and restores the store list only for it', async (_case, id, expected) => {
    const { fixture, view, click, dispatched } = await render();
    await click('.back-button');
    dispatched.mockClear();
    fixture.debugElement.query((d) => d.componentInstance instanceof FakeLibrary).componentInstance.playlistClicked.emit(id);
    await fixture.whenStable();
    expect(view().list).toBe(true);
    expect(dispatched.mock.calls.map(([action]) => action)).toEqual(expected);
  });
});
