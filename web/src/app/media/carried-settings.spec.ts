import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';

import { ArtPlayerComponent, PlayableChannel } from './art-player/art-player.component';
import { VOLUME_STORAGE_KEY } from './carried-settings';
import { DPlayerComponent } from './d-player/d-player.component';
import { HtmlVideoPlayerComponent } from './html-video-player/html-video-player.component';
import { useEngineTestBed } from './testing/engine-test-bed';
import { VjsPlayerComponent } from './vjs-player/vjs-player.component';

// Each engine in its wrapper, with its library, handed one source after another as the channel
// list does: what the user set on one engine is what the next starts with.

type Engine = 'art' | 'dplayer' | 'vjs' | 'html5';

@Component({
  imports: [ArtPlayerComponent, DPlayerComponent, HtmlVideoPlayerComponent, VjsPlayerComponent],
  template: `
    @switch (engine) {
      @case ('art') {
        <app-art-player [channel]="channel()" [volume]="volume" [showCaptions]="true" />
      }
      @case ('dplayer') {
        <app-d-player [channel]="channel()" [volume]="volume" [showCaptions]="true" />
      }
      @case ('vjs') {
        <app-vjs-player [options]="{ sources: [{ src: channel().url!, type: 'video/mp4' }] }" [volume]="volume" />
      }
      @case ('html5') {
        <app-html-video-player [channel]="channel()" [volume]="volume" />
      }
    }
  `,
})
class HostComponent {
  engine: Engine = 'art';
  volume = 0.8;
  readonly channel = signal<PlayableChannel>({ url: 'http://tv/1.mp4' });
}

describe('what the user sets in an engine', () => {
  // The libraries load once, before the cases: on a busy machine that takes seconds.
  beforeAll(async () => {
    const [{ default: videojs }] = await Promise.all([import('video.js'), import('artplayer'), import('dplayer')]);
    // The quality selector's module build (the one Node takes) cannot extend this VideoJs's classes;
    // the page takes its browser build. It is no part of what is carried.
    await import('videojs-hls-quality-selector');
    videojs.deregisterPlugin('hlsQualitySelector');
    videojs.registerPlugin('hlsQualitySelector', () => undefined);
  }, 120_000);

  useEngineTestBed();
  afterEach(() => localStorage.clear());

  async function render(engine: Engine, volume = 0.8) {
    const fixture = TestBed.createComponent(HostComponent);
    fixture.componentInstance.engine = engine;
    fixture.componentInstance.volume = volume;
    await fixture.whenStable();
    const element = await engineElement(fixture.nativeElement as HTMLElement, null);
    return { fixture, element };
  }

  /** The engine's video element once it is made: a new one when `old` is given (the same one for HTML5). */
  async function engineElement(root: HTMLElement, old: HTMLVideoElement | null, engine?: Engine): Promise<HTMLVideoElement> {
    let found: HTMLVideoElement | null = null;
    await vi.waitFor(() => {
      found = root.querySelector('video');
      expect(found).not.toBeNull();
      if (old && engine !== 'html5') expect(found).not.toBe(old);
    }, 10_000);
    return found!;
  }

  /** Waits until the element shows `expected` (VideoJs sets it once its engine is ready, in a later task). */
  const shows = (element: HTMLVideoElement, expected: { volume: number; muted: boolean; rate?: number }) =>
    vi.waitFor(() =>
      expect({ volume: element.volume, muted: element.muted, rate: element.playbackRate }).toEqual({ rate: 1, ...expected }),
      5_000,
    );

  async function zap(fixture: Awaited<ReturnType<typeof render>>['fixture'], old: HTMLVideoElement, engine: Engine, url: string) {
    fixture.componentInstance.channel.set({ url });
    await fixture.whenStable();
    return engineElement(fixture.nativeElement as HTMLElement, old, engine);
  }

  it.each<Engine>(['art', 'dplayer', 'vjs', 'html5'])('%s: volume, mute and speed hold over five sources, and the volume is stored', async (engine) => {
    const { fixture, element: first } = await render(engine);
    await shows(first, { volume: 0.8, muted: false });
    first.volume = 0.3;
    first.muted = true;
    first.playbackRate = 1.5;
    let element = first;
    for (let n = 2; n <= 6; n++) {
      element = await zap(fixture, element, engine, `http://tv/${n}.mp4`);
      await shows(element, { volume: 0.3, muted: true, rate: 1.5 });
    }
    // A load resets the speed to the element's default: it carries too.
    expect(element.defaultPlaybackRate).toBe(1.5);
    expect(localStorage.getItem(VOLUME_STORAGE_KEY)).toBe('0.3');
  });

  it.each<[Engine, string, string]>([
    ['art', 'artplayer_settings', JSON.stringify({ volume: 0.9 })],
    ['dplayer', 'dplayer-volume', '0.9'],
  ])("%s: the caller's volume decides, not the one the engine keeps in its own store", async (engine, key, stored) => {
    localStorage.setItem(key, stored);
    const { fixture, element } = await render(engine, 0.4);
    await shows(element, { volume: 0.4, muted: false });
    const next = await zap(fixture, element, engine, 'http://tv/2.mp4');
    await shows(next, { volume: 0.4, muted: false });
  });

  it('art: the aspect ratio chosen holds in the next engine, with no notice', async () => {
    const { fixture, element } = await render('art');
    const root = fixture.nativeElement as HTMLElement;
    const ratioItem = [...root.querySelectorAll<HTMLElement>('.art-setting-item span[data-value="16:9"], [data-value="16:9"]')][0];
    expect(ratioItem).toBeDefined();
    ratioItem.click();
    expect(root.querySelector<HTMLElement>('.art-video-player')!.dataset['aspectRatio']).toBe('16:9');
    await zap(fixture, element, 'art', 'http://tv/2.mp4');
    const player = root.querySelector<HTMLElement>('.art-video-player')!;
    expect(player.dataset['aspectRatio']).toBe('16:9');
    expect(player.classList).not.toContain('art-notice-show');
  });

  it("vjs: the panel's mode and picture size hold in the next engine", async () => {
    const { fixture, element } = await render('vjs');
    const root = fixture.nativeElement as HTMLElement;
    root.querySelector<HTMLButtonElement>('.vjs-aspect-ratio-panel button[data-mode="4:3"]')!.click();
    const size = root.querySelector<HTMLInputElement>('.vjs-aspect-ratio-panel input[type="range"]')!;
    size.value = '75';
    size.dispatchEvent(new Event('input'));
    await zap(fixture, element, 'vjs', 'http://tv/2.mp4');
    const selected = [...root.querySelectorAll<HTMLButtonElement>('.vjs-aspect-ratio-panel button.vjs-selected')].map((b) => b.dataset['mode']);
    expect(selected).toEqual(['4:3']);
    expect(root.querySelector<HTMLInputElement>('.vjs-aspect-ratio-panel input[type="range"]')!.value).toBe('75');
    expect(root.querySelectorAll('.vjs-aspect-ratio-panel')).toHaveLength(1);
  });
});
