import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { provideTranslateService } from '@ngx-translate/core';

import { PlaybackSupervisor } from '../playback-supervisor';
import { useEngineTestBed } from '../testing/engine-test-bed';
import { ArtPlayerComponent, PlayableChannel } from './art-player.component';

// The page's fullscreen API, which the engine looks for when its module is evaluated, is given
// to every spec by src/test-setup.ts.

@Component({
  imports: [ArtPlayerComponent],
  template: `<app-art-player [channel]="channel()" [showCaptions]="true" />`,
})
class HostComponent {
  readonly channel = signal<PlayableChannel>({ url: 'http://tv/0.mp4' });
}

const FULLSCREEN_EVENTS = ['fullscreenchange', 'fullscreenerror'];

describe('ArtPlayerComponent: an engine the player leaves', () => {
  beforeAll(async () => {
    await import('artplayer');
  }, 120_000);

  useEngineTestBed();

  /** The fullscreen listeners on document that were added and not removed since the call. */
  function documentListeners(): () => number {
    const live = new Set<unknown>();
    const add = document.addEventListener.bind(document);
    const remove = document.removeEventListener.bind(document);
    vi.spyOn(document, 'addEventListener').mockImplementation((type, listener, options) => {
      if (FULLSCREEN_EVENTS.includes(type)) live.add(listener);
      add(type, listener, options);
    });
    vi.spyOn(document, 'removeEventListener').mockImplementation((type, listener, options) => {
      if (FULLSCREEN_EVENTS.includes(type)) live.delete(listener);
      remove(type, listener, options);
    });
    return () => live.size;
  }

  /**
   * The engine's video element once it is made, a new one when `old` is given, with its metadata
   * read. The engine adds its fullscreen handling at the first metadata of each instance, but it
   * may take its element up a little after the element shows (a loaded machine): the metadata is
   * given again until the document holds fullscreen listeners.
   */
  async function engineVideo(root: HTMLElement, old: HTMLVideoElement | null, listeners: () => number): Promise<HTMLVideoElement> {
    let found: HTMLVideoElement | null = null;
    await vi.waitFor(() => {
      found = root.querySelector('video');
      expect(found).not.toBeNull();
      expect(found).not.toBe(old);
      found!.dispatchEvent(new Event('loadedmetadata'));
      expect(listeners()).toBeGreaterThanOrEqual(2);
    }, 10_000);
    return found!;
  }

  it('leaves no listener on document, through channel changes and the end of the player', async () => {
    const listeners = documentListeners();
    const fixture = TestBed.createComponent(HostComponent);
    await fixture.whenStable();
    const root = fixture.nativeElement as HTMLElement;
    let video = await engineVideo(root, null, listeners);
    expect(listeners()).toBe(2);
    for (let n = 1; n <= 3; n++) {
      fixture.componentInstance.channel.set({ url: `http://tv/${n}.mp4` });
      await fixture.whenStable();
      video = await engineVideo(root, video, listeners);
      // The one engine alive holds its own two.
      expect(listeners()).toBe(2);
    }
    fixture.destroy();
    expect(listeners()).toBe(0);
  });
});

describe('ArtPlayerComponent: the user\u2019s own play, pause and seek', () => {
  beforeAll(async () => {
    await import('artplayer');
  }, 120_000);

  useEngineTestBed();

  it('tells the engine\u2019s own calls as the user\u2019s, and not a pause or an error of the element', async () => {
    const { default: Engine } = await import('artplayer');
    const user = vi.spyOn(PlaybackSupervisor.prototype, 'user');
    // The error brings the program's message.
    TestBed.configureTestingModule({ providers: [provideTranslateService()] });
    const fixture = TestBed.createComponent(HostComponent);
    await fixture.whenStable();
    const root = fixture.nativeElement as HTMLElement;
    await vi.waitFor(() => expect(root.querySelector('video')).not.toBeNull(), 10_000);
    const engine = (fixture.debugElement.children[0].componentInstance as unknown as { player: import('artplayer').default }).player;
    engine.video.dispatchEvent(new Event('pause'));
    expect(user).not.toHaveBeenCalled();
    // An error of the element is the supervisor's to recover: the engine loads nothing again itself.
    const reconnects = vi.fn();
    engine.on('error', reconnects);
    engine.video.dispatchEvent(new Event('error'));
    await new Promise((resolve) => setTimeout(resolve, Engine.RECONNECT_SLEEP_TIME + 200));
    expect(reconnects).not.toHaveBeenCalled();
    engine.pause();
    engine.seek = 3;
    await engine.play();
    expect(user.mock.calls).toEqual([['pause'], ['seek'], ['play']]);
  });
});
