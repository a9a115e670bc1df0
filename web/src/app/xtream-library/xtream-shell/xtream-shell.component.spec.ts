import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { provideRouter } from '@angular/router';
import { RouterTestingHarness } from '@angular/router/testing';
import { provideMockStore } from '@ngrx/store/testing';

import { LibraryContentType } from '../../library/library-rules';
import { XtreamStore } from '../../library/xtream.store';
import { XtreamShellComponent } from './xtream-shell.component';

@Component({ template: '' })
class PageComponent {}

/** The store members the shell reads and sets. */
function fakeStore() {
  const selectedContentType = signal<LibraryContentType | null>(null);
  return {
    selectedContentType,
    setSelectedContentType: vi.fn((type: LibraryContentType | null) => selectedContentType.set(type)),
    currentPlaylist: signal(null),
    checkPortalStatus: vi.fn(),
    initializeContent: vi.fn(),
  };
}

describe('XtreamShellComponent', () => {
  it('follows deep links into the open account to the kind they name, leaving the kind alone otherwise', async () => {
    const store = fakeStore();
    TestBed.configureTestingModule({
      providers: [
        provideRouter([{ path: 'xtreams/:id', component: XtreamShellComponent, children: [{ path: '**', component: PageComponent }] }]),
        provideMockStore(),
      ],
    });
    TestBed.overrideComponent(XtreamShellComponent, { set: { template: '<router-outlet />', providers: [{ provide: XtreamStore, useValue: store }] } });
    const harness = await RouterTestingHarness.create();
    await harness.navigateByUrl('/xtreams/a/favorites');
    // The page itself marks no kind.
    store.setSelectedContentType(null);
    store.setSelectedContentType.mockClear();

    const steps: [string, LibraryContentType | null, number][] = [
      ['/xtreams/a/vod/2/50010', 'vod', 1],
      ['/xtreams/a/series/3/70001', 'series', 2],
      // Same kind: not set again, so the selected category stays.
      ['/xtreams/a/series/3/70002', 'series', 2],
      ['/xtreams/a/recent', 'series', 2],
      ['/xtreams/a/live/1?streamId=1000', 'live', 3],
    ];
    for (const [url, type, calls] of steps) {
      await harness.navigateByUrl(url);
      expect([url, store.selectedContentType(), store.setSelectedContentType.mock.calls.length]).toEqual([url, type, calls]);
    }
  });
});
