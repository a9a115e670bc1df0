import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';

import type { PlayableChannel } from '../art-player/art-player.component';
import { PlaybackSupervisor } from '../playback-supervisor';
import { useEngineTestBed } from '../testing/engine-test-bed';
import { DPlayerComponent } from './d-player.component';

@Component({
  imports: [DPlayerComponent],
  template: `<app-d-player [channel]="channel()" [volume]="0.8" [showCaptions]="true" />`,
})
class HostComponent {
  readonly channel = signal<PlayableChannel>({ url: 'http://tv/0.mp4' });
}

describe('DPlayerComponent: the user’s volume and mute over a new source', () => {
  beforeAll(async () => {
    await import('dplayer');
  }, 120_000);

  useEngineTestBed();

  async function engineVideo(root: HTMLElement, old: HTMLVideoElement | null): Promise<HTMLVideoElement> {
    let found: HTMLVideoElement | null = null;
    await vi.waitFor(() => {
      found = root.querySelector('video');
      expect(found).not.toBeNull();
      expect(found).not.toBe(old);
    }, 10_000);
    return found!;
  }

  it.each([
    ['muted', true],
    ['not muted', false],
  ])('starts the next engine %s at the volume set, through the engine and without a press in the player', async (_name, muted) => {
    const fixture = TestBed.createComponent(HostComponent);
    await fixture.whenStable();
    const root = fixture.nativeElement as HTMLElement;
    const presses: string[] = [];
    for (const type of ['click', 'pointerdown', 'pointerup']) root.addEventListener(type, () => presses.push(type), true);
    let video = await engineVideo(root, null);
    expect(video.volume).toBeCloseTo(0.8);

    video.volume = 0.3;
    video.muted = muted;
    video.dispatchEvent(new Event('volumechange'));
    fixture.componentInstance.channel.set({ url: 'http://tv/1.mp4' });
    await fixture.whenStable();
    video = await engineVideo(root, video);

    expect(video.muted).toBe(muted);
    expect(video.volume).toBeCloseTo(0.3);
    const bar = root.querySelector<HTMLElement>('.dplayer-volume-bar-inner');
    expect(bar?.style.width).toBe(muted ? '0%' : '30%');
    expect(presses).toEqual([]);
  });

  it('tells the play button and the progress bar as the user\u2019s, and not the engine following a pause of the element', async () => {
    const user = vi.spyOn(PlaybackSupervisor.prototype, 'user');
    const fixture = TestBed.createComponent(HostComponent);
    await fixture.whenStable();
    const root = fixture.nativeElement as HTMLElement;
    const video = await engineVideo(root, null);
    video.dispatchEvent(new Event('pause'));
    expect(user).not.toHaveBeenCalled();
    // The element stands paused (the stand-in never plays): the button plays it.
    root.querySelector<HTMLElement>('.dplayer-play-icon')!.click();
    Object.defineProperty(video, 'paused', { configurable: true, get: () => false });
    root.querySelector<HTMLElement>('.dplayer-play-icon')!.click();
    Object.defineProperty(video, 'duration', { configurable: true, get: () => 60 });
    root.querySelector<HTMLElement>('.dplayer-bar-wrap')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, clientX: 5 }));
    document.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, clientX: 5 }));
    expect(user.mock.calls).toEqual([['play'], ['pause'], ['seek']]);
  });
});
