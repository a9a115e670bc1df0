import { Component } from '@angular/core';
import { TestBed } from '@angular/core/testing';

import { useEngineTestBed } from '../testing/engine-test-bed';
import { VjsPlayerComponent } from './vjs-player.component';

// The quality menu with the real VideoJs: VHS loads the source at once and, on a busy machine,
// lists the renditions before the engine is ready, when the menu starts listening for them.

@Component({
  imports: [VjsPlayerComponent],
  template: `<app-vjs-player [options]="{ sources: [{ src: 'http://tv/master.m3u8', type: 'video/mp4' }] }" />`,
})
class HostComponent {}

interface Level {
  width: number;
  height: number;
}

describe('the VideoJs quality menu', () => {
  // What the menu was built from, each time it was.
  const builds: number[][] = [];
  // Whether the renditions come before the engine is ready (as VHS's do on a busy machine) or after.
  let early = true;

  beforeAll(async () => {
    const { default: videojs } = await import('video.js');
    // The quality selector's module build cannot extend this VideoJs's classes under Node: a stand-in
    // that listens as it does, from the engine's ready on, and builds its menu from every rendition.
    await import('videojs-hls-quality-selector');
    videojs.deregisterPlugin('hlsQualitySelector');
    type Levels = { levels_: Level[]; on(event: string, fn: () => void): void; addQualityLevel(level: object): void };
    type Player = { ready(fn: () => void): void; qualityLevels(): Levels };
    const Plugin = videojs.getPlugin('plugin') as unknown as new (player: Player) => { player: Player };
    class StandIn extends Plugin {
      constructor(player: Player) {
        super(player);
        const add = () => player.qualityLevels().addQualityLevel({ id: 'low', width: 320, height: 240, enabled: () => true });
        if (early) add();
        player.ready(() => {
          player.qualityLevels().on('addqualitylevel', () => this.onAddQualityLevel());
          if (!early) add();
        });
      }
      onAddQualityLevel(): void {
        builds.push(this.player.qualityLevels().levels_.map((level) => level.height));
      }
    }
    videojs.registerPlugin('hlsQualitySelector', StandIn as never);
  }, 120_000);

  useEngineTestBed();
  beforeEach(() => {
    builds.length = 0;
  });

  it.each([
    ['listed before the engine was ready', true],
    ['listed after', false],
  ])('lists renditions %s', async (_name, before) => {
    early = before;
    const fixture = TestBed.createComponent(HostComponent);
    await fixture.whenStable();
    await vi.waitFor(() => expect(builds.at(-1)).toEqual([240]), 10_000);
  });
});
