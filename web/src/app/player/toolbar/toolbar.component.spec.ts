import { TestBed } from '@angular/core/testing';
import { MatDialog } from '@angular/material/dialog';
import { MockStore, provideMockStore } from '@ngrx/store/testing';
import { provideTranslateService } from '@ngx-translate/core';

import type { Channel, PlaylistMeta } from '../../../../shared/playlist.interface';
import { SETTINGS_PAGE } from '../../shared/settings-dialog';
import { updateFavorites } from '../../state/playlists.actions';
import { selectActivePlaylist, selectActivePlaylistId, selectFavorites, selectIsEpgAvailable } from '../../state/playlists.selectors';
import { ToolbarComponent } from './toolbar.component';

/** Stands for the settings page the app lends the dialog. */
class SettingsPageStub {}

const CHANNEL = { id: 'c1', name: 'Globo HD', url: 'http://tv/1' } as Channel;

describe('ToolbarComponent', () => {
  let store: MockStore;
  const open = vi.fn();

  async function render({ playlistId = 'p', record = { _id: 'p', favorites: [] } as Partial<PlaylistMeta> | null, favorites = [] as string[], epg = false } = {}) {
    open.mockReset();
    TestBed.configureTestingModule({
      providers: [
        provideTranslateService({ fallbackLang: 'pt' }),
        { provide: SETTINGS_PAGE, useValue: () => Promise.resolve(SettingsPageStub) },
        provideMockStore({
          selectors: [
            { selector: selectFavorites, value: favorites },
            { selector: selectActivePlaylistId, value: playlistId },
            { selector: selectActivePlaylist, value: record },
            { selector: selectIsEpgAvailable, value: epg },
          ],
        }),
        { provide: MatDialog, useValue: { open } },
      ],
    });
    store = TestBed.inject(MockStore);
    const fixture = TestBed.createComponent(ToolbarComponent);
    fixture.componentRef.setInput('activeChannel', CHANNEL);
    await fixture.whenStable();
    const el = fixture.nativeElement as HTMLElement;
    const star = () => el.querySelector('.favorite-button mat-icon')?.textContent?.trim() ?? null;
    return { fixture, el, star };
  }

  afterEach(() => store?.resetSelectors());

  it.each<[string, Parameters<typeof render>[0], string | null]>([
    ['a favourite', { favorites: ['c1'], record: { _id: 'p', favorites: ['c1'] } }, 'star'],
    ['not a favourite', {}, 'star_outline'],
    ['the cross-playlist favourites', { playlistId: 'GLOBAL_FAVORITES' }, null],
    ['an id without a stored record', { record: null }, null],
    ['a record without a favourites list', { record: { _id: 'p' } }, null],
  ])('for %s shows the star %j', async (_case, setup, icon) => {
    const { star } = await render(setup);
    expect(star()).toBe(icon);
  });

  it('toggles the active channel through the store and names it', async () => {
    const { el } = await render();
    const dispatched = vi.spyOn(store, 'dispatch');
    el.querySelector<HTMLElement>('.favorite-button')!.click();
    expect(dispatched).toHaveBeenCalledWith(updateFavorites({ channel: CHANNEL }));
    expect(el.querySelector('.channel-name')!.textContent).toBe('Globo HD');
  });

  it.each([
    [false, false],
    [true, true],
  ])('with the guide flag %s shows the EPG button: %s', async (epg, shown) => {
    const { el } = await render({ epg });
    expect(el.querySelector('.epg-button')?.textContent?.trim() ?? null).toBe(shown ? 'EPG' : null);
  });

  it('reports the drawer and grid clicks', async () => {
    const { fixture, el } = await render({ epg: true });
    const seen: string[] = [];
    const c = fixture.componentInstance;
    c.toggleLeftDrawerClicked.subscribe(() => seen.push('left'));
    c.toggleRightDrawerClicked.subscribe(() => seen.push('right'));
    c.multiEpgClicked.subscribe(() => seen.push('grid'));
    for (const selector of ['.drawer-button', '.epg-button', '.multi-epg-button']) el.querySelector<HTMLElement>(selector)!.click();
    expect(seen).toEqual(['left', 'right', 'grid']);
  });

  it('opens the settings as a dialog', async () => {
    const { fixture } = await render();
    await fixture.componentInstance.openSettings();
    expect(open).toHaveBeenCalledWith(SettingsPageStub, { width: '1000px', maxWidth: '95vw', height: '90%', data: { isDialog: true } });
  });
});
