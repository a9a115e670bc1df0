import { TestBed } from '@angular/core/testing';
import { MatDialog } from '@angular/material/dialog';
import { provideRouter } from '@angular/router';
import { provideMockStore } from '@ngrx/store/testing';
import { of } from 'rxjs';

import { provideTestTranslations } from '../../services/testing/translations';
import { PLAYLIST_STATE_KEY, initialPlaylistState } from '../../state/playlists.state';
import { navigationContentTypes } from '../browser-xtream';
import { PortalStore } from '../../shared/portal.store';
import { SETTINGS_PAGE } from '../../shared/settings-dialog';
import { NavigationBarComponent, SEARCH_DEBOUNCE_MS } from './navigation-bar.component';

/** Stands for the settings page the app lends the dialog. */
class SettingsPageStub {}

describe('NavigationBarComponent (browser edition)', () => {
  let dialogs: unknown[][];

  function create(inputs: Record<string, unknown> = {}) {
    dialogs = [];
    TestBed.configureTestingModule({
      providers: [
        provideMockStore({ initialState: { [PLAYLIST_STATE_KEY]: initialPlaylistState } }),
        provideRouter([]),
        provideTestTranslations('en'),
        { provide: SETTINGS_PAGE, useValue: () => Promise.resolve(SettingsPageStub) },
        { provide: MatDialog, useValue: { open: (...args: unknown[]) => dialogs.push(args) } },
      ],
    });
    const fixture = TestBed.createComponent(NavigationBarComponent);
    fixture.componentRef.setInput('breadcrumbs', [{ title: 'All categories', action: 'get_vod_categories' }]);
    fixture.componentRef.setInput('contentType', 'vod');
    fixture.componentRef.setInput('contentTypeNavigationItems', navigationContentTypes);
    for (const [name, value] of Object.entries(inputs)) fixture.componentRef.setInput(name, value);
    fixture.detectChanges();
    return fixture;
  }

  afterEach(() => vi.useRealTimers());

  it('passes a typed phrase on after 600 ms of quiet, and again after a crumb has cleared it', () => {
    vi.useFakeTimers();
    const fixture = create();
    const bar = fixture.componentInstance;
    const store = TestBed.inject(PortalStore);
    const seen: string[] = [];
    const record = () => seen.push(store.searchPhrase());
    bar.onSearchInput('abc');
    vi.advanceTimersByTime(300);
    bar.onSearchInput('abd');
    vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS - 1);
    record();
    vi.advanceTimersByTime(1);
    record();
    expect(seen).toEqual(['', 'abd']);

    bar.processBreadcrumbClick({ title: 'All categories', action: 'get_vod_categories' });
    expect(store.searchPhrase()).toBe('');
    bar.onSearchInput('abd');
    vi.advanceTimersByTime(SEARCH_DEBOUNCE_MS);
    expect(store.searchPhrase()).toBe('abd');
  });

  it('reports only a change of content type, clearing the phrase first; favourites clear it too', () => {
    const fixture = create();
    const bar = fixture.componentInstance;
    const store = TestBed.inject(PortalStore);
    const changes: string[] = [];
    let favorites = 0;
    bar.contentTypeChanged.subscribe((type) => changes.push(`${type}:${store.searchPhrase()}`));
    bar.favoritesClicked.subscribe(() => favorites++);
    store.setSearchPhrase('x');
    bar.changeContentType('vod');
    bar.changeContentType('series');
    expect(changes).toEqual(['series:']);
    store.setSearchPhrase('y');
    (fixture.nativeElement.querySelector('.favorites') as HTMLElement).click();
    expect([favorites, store.searchPhrase()]).toEqual([1, '']);
  });

  it('stars the active channel by the text of its id and flips at once on a click', async () => {
    const fixture = create({
      favoriteVisible: true,
      favoritesLiveStream$: of([{ stream_id: '7', stream_type: 'live' }]),
      activeLiveStream: { stream_id: 7, name: 'Seven', stream_icon: 'i.png' },
    });
    await fixture.whenStable();
    const star = () => (fixture.nativeElement.querySelector('.star') as HTMLElement);
    expect(star().textContent!.trim()).toBe('star');
    const removed: unknown[] = [];
    const added: unknown[] = [];
    fixture.componentInstance.removeFromFavoritesClicked.subscribe((id) => removed.push(id));
    fixture.componentInstance.addToFavoritesClicked.subscribe((entry) => added.push(entry));
    star().click();
    fixture.detectChanges();
    expect(star().textContent!.trim()).toBe('star_outline');
    star().click();
    expect(removed).toEqual([7]);
    expect(added).toEqual([{ name: 'Seven', stream_id: 7, cover: 'i.png', stream_type: 'live' }]);
  });

  it('labels the information button "Info" and opens the settings as a large dialog', async () => {
    const fixture = create();
    const el: HTMLElement = fixture.nativeElement;
    expect(el.querySelector('.info')!.textContent!.trim()).toBe('infoInfo');
    (el.querySelector('.settings') as HTMLElement).click();
    await vi.waitFor(() => expect(dialogs).toEqual([[SettingsPageStub, { width: '1000px', maxWidth: '95vw', height: '90%', data: { isDialog: true } }]]));
    expect(el.querySelector('.star')).toBeNull();
    expect(el.querySelector('.sort')).toBeNull();
  });
});
