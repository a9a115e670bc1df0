import { Component, Directive, input, output, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';

import { SettingsStore } from '../../settings-store/settings.store';
import { ArtPlayerComponent } from '../art-player/art-player.component';
import { HtmlVideoPlayerComponent } from '../html-video-player/html-video-player.component';
import { VjsPlayerComponent } from '../vjs-player/vjs-player.component';
import { WebPlayerViewComponent } from './web-player-view.component';

/** Takes whatever the view binds; real engines load nothing in jsdom. */
@Directive()
abstract class FakePlayer {
  readonly channel = input<unknown>();
  readonly volume = input<unknown>();
  readonly showCaptions = input<unknown>();
  readonly options = input<unknown>();
  readonly playlistId = input<unknown>();
  readonly seriesId = input<unknown>();
  readonly season = input<unknown>();
  readonly episodeNum = input<unknown>();
  readonly movieId = input<unknown>();
  readonly episodeEnded = output<void>();
}
@Component({ selector: 'app-art-player', template: '' })
class FakeArt extends FakePlayer {}
@Component({ selector: 'app-html-video-player', template: '' })
class FakeHtml extends FakePlayer {}
@Component({ selector: 'app-vjs-player', template: '' })
class FakeVjs extends FakePlayer {}

describe('WebPlayerViewComponent', () => {
  async function render(player: string) {
    TestBed.configureTestingModule({ providers: [{ provide: SettingsStore, useValue: { player: signal(player) } }] });
    TestBed.overrideComponent(WebPlayerViewComponent, {
      remove: { imports: [ArtPlayerComponent, HtmlVideoPlayerComponent, VjsPlayerComponent] },
      add: { imports: [FakeArt, FakeHtml, FakeVjs] },
    });
    const fixture = TestBed.createComponent(WebPlayerViewComponent);
    fixture.componentRef.setInput('streamUrl', 'http://tv/series/1.m3u8?token=x');
    await fixture.whenStable();
    return fixture;
  }

  it.each([
    ['videojs', ['app-vjs-player']],
    ['html5', ['app-html-video-player']],
    ['artplayer', ['app-art-player']],
    ['', ['app-art-player']],
    ['mpv', []],
    ['vlc', []],
    ['dplayer', []],
  ])('with the setting "%s" shows %j', async (player, shown) => {
    const fixture = await render(player);
    const children = [...(fixture.nativeElement as HTMLElement).children].map((c) => c.tagName.toLowerCase());
    expect(children).toEqual(shown);
  });

  it('gives VideoJs one HLS source for an address with a query', async () => {
    const fixture = await render('videojs');
    expect(fixture.componentInstance.vjsOptions()).toEqual({
      sources: [{ src: 'http://tv/series/1.m3u8?token=x', type: 'application/x-mpegURL' }],
    });
    expect(fixture.componentInstance.channel()).toEqual({ url: 'http://tv/series/1.m3u8?token=x' });
  });
});

