import { TestBed } from '@angular/core/testing';
import { MockStore, provideMockStore } from '@ngrx/store/testing';

import { setAdjacentChannelAsActive } from '../../state/playlists.actions';
import { AUDIO_ERROR_TEXT, AudioPlayerComponent } from './audio-player.component';

describe('AudioPlayerComponent', { timeout: 20_000 }, () => {
  let play: ReturnType<typeof vi.fn>;

  async function setUp(url = 'http://radio/a.aac') {
    play = vi.fn().mockResolvedValue(undefined);
    vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(play as never);
    vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => undefined);
    vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(function (this: HTMLMediaElement) {
      this.dispatchEvent(new Event('pause'));
    });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    TestBed.configureTestingModule({ providers: [provideMockStore()] });
    const fixture = TestBed.createComponent(AudioPlayerComponent);
    fixture.componentRef.setInput('url', url);
    await fixture.whenStable();
    return fixture;
  }

  const audio = (root: HTMLElement) => root.querySelector('audio')!;
  const text = (root: HTMLElement) => root.textContent ?? '';

  it('follows the element: "play" once it plays, "paused" on pause', async () => {
    const fixture = await setUp();
    const root = fixture.nativeElement as HTMLElement;
    expect(fixture.componentInstance.playState()).toBe('paused');
    expect(play).toHaveBeenCalledTimes(1);
    audio(root).dispatchEvent(new Event('playing'));
    await fixture.whenStable();
    expect(root.querySelector('.pause')).not.toBeNull();
    fixture.componentInstance.stop();
    await fixture.whenStable();
    expect(fixture.componentInstance.playState()).toBe('paused');
    expect(root.querySelector('.play')).not.toBeNull();
  });

  it('a refused start stays "paused" and shows the error under the controls', async () => {
    const fixture = await setUp();
    play.mockRejectedValueOnce(Object.assign(new Error('denied'), { name: 'NotAllowedError' }));
    fixture.componentInstance.play();
    // The refusal is told under the controls.
    await vi.waitFor(async () => {
      await fixture.whenStable();
      expect(text(fixture.nativeElement)).toContain(AUDIO_ERROR_TEXT);
    });
    expect(fixture.componentInstance.playState()).toBe('paused');
  });

  it('a new address reloads the element with it and starts it', async () => {
    const fixture = await setUp();
    fixture.componentRef.setInput('url', 'http://radio/b.aac');
    await fixture.whenStable();
    expect(audio(fixture.nativeElement).querySelector('source')!.getAttribute('src')).toBe('http://radio/b.aac');
    expect(play).toHaveBeenCalledTimes(2);
  });

  it.each([
    [0.7, 'volume_off', 0.7],
    [0, 'volume_off', 0],
  ])('mute at %d shows %s and unmute restores %d', async (start, icon, restored) => {
    const fixture = await setUp();
    const root = fixture.nativeElement as HTMLElement;
    audio(root).volume = start;
    fixture.componentInstance.mute();
    audio(root).dispatchEvent(new Event('volumechange'));
    await fixture.whenStable();
    expect(audio(root).volume).toBe(0);
    expect(root.querySelector('.mute')!.textContent).toContain(icon);
    fixture.componentInstance.mute();
    audio(root).dispatchEvent(new Event('volumechange'));
    await fixture.whenStable();
    expect(audio(root).volume).toBe(restored);
    expect(root.querySelector('.mute')!.textContent).toContain(restored > 0 ? 'volume_up' : 'volume_off');
  });

  it('previous and next go through the store', async () => {
    const fixture = await setUp();
    const store = TestBed.inject(MockStore);
    const dispatch = vi.spyOn(store, 'dispatch');
    fixture.componentInstance.switchChannel('next');
    expect(dispatch).toHaveBeenCalledWith(setAdjacentChannelAsActive({ direction: 'next' }));
  });
});
