import { Component, input, output } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { By } from '@angular/platform-browser';
import { MatSnackBar } from '@angular/material/snack-bar';
import { Store, provideStore } from '@ngrx/store';
import { firstValueFrom } from 'rxjs';

import { ERROR, PLAYLIST_PARSE_RESPONSE } from '../../../shared/ipc-commands';
import { DataService } from '../services/data.service';
import { HeaderComponent, PlaylistUpdateCount } from '../shared/components/header/header.component';
import { provideTestTranslations } from '../services/testing/translations';
import { playlistReducer } from '../state/playlists.reducer';
import { selectAllPlaylistsMeta } from '../state/playlists.selectors';
import { PLAYLIST_STATE_KEY } from '../state/playlists.state';
import { HomeComponent } from './home.component';
import { RecentPlaylistsComponent } from '../playlist-list/recent-playlists.component';

@Component({ selector: 'app-header', template: '{{ title() }}|{{ subtitle() }}' })
class HeaderStub {
  readonly title = input<string>();
  readonly subtitle = input<string>();
  readonly playlistUpdate = input<PlaylistUpdateCount | null>(null);
}

@Component({ selector: 'app-recent-playlists', template: '' })
class ListStub {
  readonly playlistUpdate = output<PlaylistUpdateCount>();
}

function post(data: unknown): void {
  window.dispatchEvent(new MessageEvent('message', { data, source: window, origin: window.location.origin }));
}

describe('HomeComponent', () => {
  let toasts: [string, string | undefined, number | undefined][];

  beforeEach(() => {
    toasts = [];
    TestBed.configureTestingModule({
      providers: [
        provideTestTranslations('en'),
        provideStore({ [PLAYLIST_STATE_KEY]: playlistReducer }),
        { provide: DataService, useValue: { listenOn: (_: string, cb: EventListener) => window.addEventListener('message', cb) } },
        {
          provide: MatSnackBar,
          useValue: { open: (t: string, a?: string, c?: { duration?: number }) => toasts.push([t, a, c?.duration]) },
        },
      ],
    });
    TestBed.overrideComponent(HomeComponent, {
      remove: { imports: [HeaderComponent, RecentPlaylistsComponent] },
      add: { imports: [HeaderStub, ListStub] },
    });
  });

  function render() {
    const fixture = TestBed.createComponent(HomeComponent);
    fixture.detectChanges();
    return fixture;
  }

  it('frames the library under the translated header', () => {
    const el = render().nativeElement as HTMLElement;
    expect(el.querySelector('app-header')!.textContent).toBe('Corvane|Please select a playlist from the list or add a new playlist');
    expect(el.querySelector('.section-label')!.textContent!.trim()).toBe('Minha Biblioteca');
  });

  it("hands the library's recount to the header's banner", async () => {
    const fixture = render();
    const update = { count: 3 };
    fixture.debugElement.query(By.directive(ListStub)).componentInstance.playlistUpdate.emit(update);
    await fixture.whenStable();
    expect(fixture.debugElement.query(By.directive(HeaderStub)).componentInstance.playlistUpdate()).toBe(update);
  });

  it.each([
    ['with its message', { type: ERROR, message: 'HTTP 404' }, 'Error: HTTP 404'],
    ['without a message', { type: ERROR }, 'Error: Something went wrong'],
  ])('shows an error notice %s for 2 s', (_name, notice, text) => {
    render();
    post(notice);
    post({ type: 'PLAYLIST:UPDATE_RESPONSE', payload: {} });
    expect(toasts).toEqual([[text, undefined, 2000]]);
  });

  it('adds a parsed playlist to the store under its own id', async () => {
    render();
    post({ type: PLAYLIST_PARSE_RESPONSE, payload: { _id: 'p1', title: 'From URL' } });
    const ids = (await firstValueFrom(TestBed.inject(Store).select(selectAllPlaylistsMeta))).map((p) => p._id);
    expect(ids).toEqual(['p1']);
  });

  it('answers each notice once after leaving and coming back', () => {
    render().destroy();
    render();
    post({ type: ERROR, message: 'x' });
    expect(toasts).toHaveLength(1);
  });
});
