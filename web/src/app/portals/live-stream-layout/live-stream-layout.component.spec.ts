import { Component, input, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { provideTranslateService } from '@ngx-translate/core';

import { WebPlayerViewComponent } from '../../media/web-player-view/web-player-view.component';
import { EpgViewComponent } from '../../shared/components/epg-view/epg-view.component';
import { LiveStreamItem, LiveStreamLayoutComponent } from './live-stream-layout.component';

@Component({ selector: 'app-web-player-view', template: '' })
class FakePlayerView {
  readonly streamUrl = input<string>();
}
@Component({ selector: 'app-epg-view', template: '' })
class FakeEpgView {
  readonly epgItems = input<unknown>();
}

const CHANNELS: LiveStreamItem[] = [
  { stream_id: 1, name: 'Globo HD', stream_icon: 'http://img/globo.png' },
  { stream_id: '2', name: 'sportv', stream_icon: '' },
  { stream_id: 3, name: 'Record News' },
];

describe('LiveStreamLayoutComponent', () => {
  async function render(inputs: Partial<Record<'player' | 'streamUrl' | 'activeLiveStream' | 'epgItems', unknown>> = {}) {
    TestBed.configureTestingModule({ providers: [provideTranslateService({ fallbackLang: 'pt' })] });
    TestBed.overrideComponent(LiveStreamLayoutComponent, {
      remove: { imports: [WebPlayerViewComponent, EpgViewComponent] },
      add: { imports: [FakePlayerView, FakeEpgView] },
    });
    const fixture = TestBed.createComponent(LiveStreamLayoutComponent);
    fixture.componentRef.setInput('channels', CHANNELS);
    fixture.componentRef.setInput('player', inputs.player);
    for (const [name, value] of Object.entries(inputs)) if (name !== 'player') fixture.componentRef.setInput(name, value);
    await fixture.whenStable();
    // The viewport measures itself after the first render.
    await new Promise((resolve) => requestAnimationFrame(resolve));
    fixture.detectChanges();
    await fixture.whenStable();
    const el = fixture.nativeElement as HTMLElement;
    const rows = () => [...el.querySelectorAll<HTMLElement>('mat-list-option')];
    return { fixture, el, rows, titles: () => rows().map((row) => row.querySelector('[matListItemTitle]')!.textContent!.trim()) };
  }

  it('before the first choice lists every channel, asks for one and shows no player', async () => {
    const { el, titles } = await render();
    expect(titles()).toEqual(['Globo HD', 'sportv', 'Record News']);
    expect(el.querySelector('.no-channel')?.textContent).toBe('Please select a channel');
    expect(el.querySelector('app-web-player-view')).toBeNull();
    expect(el.querySelector('app-epg-view')).toBeNull();
  });

  it.each([
    ['artplayer', true],
    ['videojs', true],
    ['html5', true],
    ['mpv', false],
    ['vlc', false],
    ['dplayer', false],
  ])('with the player "%s" shows the player above the guide: %s', async (player, withPlayer) => {
    const epgItems = [{ title: 'Jornal', start: '2026-01-01 10:00:00', end: '2026-01-01 11:00:00' }];
    const { el, fixture } = await render({ player, streamUrl: 'http://tv/live/1.m3u8', epgItems });
    const view = el.querySelector('app-web-player-view');
    expect(!!view).toBe(withPlayer);
    if (view) expect(view.compareDocumentPosition(el.querySelector('app-epg-view')!) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(el.classList.contains('embedded')).toBe(withPlayer);
    const guide = fixture.debugElement.query((d) => d.componentInstance instanceof FakeEpgView);
    expect(guide.componentInstance.epgItems()).toBe(epgItems);
    expect(el.querySelector('.no-channel')).toBeNull();
  });

  it('hands the address to the player view', async () => {
    const { fixture } = await render({ player: 'videojs', streamUrl: 'http://tv/live/7.ts' });
    const view = fixture.debugElement.query((d) => d.componentInstance instanceof FakePlayerView);
    expect(view.componentInstance.streamUrl()).toBe('http://tv/live/7.ts');
  });

  it.each([
    ['SPORTV', ['sportv']],
    ['news', ['Record News']],
    ['o', ['Globo HD', 'sportv', 'Record News']],
    ['zzz', []],
  ])('the search "%s" lists %j, ignoring case', async (term, expected) => {
    const { fixture, titles } = await render();
    fixture.componentInstance.searchText.set(term);
    await fixture.whenStable();
    expect(titles()).toEqual(expected);
  });

  it('shows an avatar only for a row with an icon', async () => {
    const { rows } = await render();
    expect(rows().map((row) => row.querySelector('img')?.getAttribute('src') ?? null)).toEqual(['http://img/globo.png', null, null]);
  });

  it('marks the row whose stream id is the active one, whatever the id type', async () => {
    const { rows } = await render({ activeLiveStream: { stream_id: 2, name: 'sportv' } });
    expect(rows().map((row) => row.getAttribute('aria-selected'))).toEqual(['false', 'true', 'false']);
  });

  it('reports the clicked channel and leaves choosing it to the caller', async () => {
    const { fixture, rows, el } = await render();
    const clicked: LiveStreamItem[] = [];
    fixture.componentInstance.itemClicked.subscribe((item) => clicked.push(item));
    rows()[2].click();
    await fixture.whenStable();
    expect(clicked).toEqual([CHANNELS[2]]);
    expect(el.querySelector('.no-channel')).not.toBeNull();
  });
});
