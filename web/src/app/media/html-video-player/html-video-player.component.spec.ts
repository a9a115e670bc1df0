import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';

import { CHANNEL_SET_USER_AGENT, SET_FULLSCREEN } from '../../../../shared/ipc-commands';
import { DataService } from '../../services/data.service';
import { DatabaseService } from '../../services/database.service';
import type { PlayableChannel } from '../art-player/art-player.component';
import { HtmlVideoPlayerComponent, followUser } from './html-video-player.component';

@Component({
  imports: [HtmlVideoPlayerComponent],
  template: `<app-html-video-player [channel]="channel()" [volume]="volume()" />`,
})
class HostComponent {
  readonly channel = signal<PlayableChannel | undefined>(undefined);
  readonly volume = signal<number | undefined>(undefined);
}

describe('HtmlVideoPlayerComponent', () => {
  let sent: { type: string; payload: unknown }[];
  let userAgentGate: Promise<void>;

  async function setUp(channel?: PlayableChannel) {
    sent = [];
    userAgentGate = Promise.resolve();
    const data: Partial<DataService> = {
      sendIpcEvent: (type: string, payload?: unknown) => {
        sent.push({ type, payload });
        return type === CHANNEL_SET_USER_AGENT ? userAgentGate : Promise.resolve(undefined);
      },
    };
    vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => undefined);
    vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
    TestBed.configureTestingModule({
      providers: [
        { provide: DataService, useValue: data },
        { provide: DatabaseService, useValue: {} },
      ],
    });
    const fixture = TestBed.createComponent(HostComponent);
    fixture.componentInstance.channel.set(channel);
    await fixture.whenStable();
    return fixture;
  }

  const video = () => document.querySelector('#video-player') as HTMLVideoElement;
  const sources = () => [...video().querySelectorAll('source')].map((s) => [s.getAttribute('src'), s.getAttribute('type')]);

  afterEach(() => localStorage.clear());

  it.each([
    ['http://tv/film.MP4?t=1', 'video/mp4'],
    ['http://tv/film.mkv', 'video/mp4'],
    ['http://tv/live/1.ts', null],
  ])('loads %s as a plain source of type %s, with the catch-up query', async (url, type) => {
    const fixture = await setUp({ url, epgParams: '?utc=1&lutc=2' });
    const expected = url.includes('?') ? `${url}&utc=1&lutc=2` : `${url}?utc=1&lutc=2`;
    await vi.waitFor(async () => {
      await fixture.whenStable();
      expect(sources()).toEqual([[expected, type]]);
    });
  });

  it('sends the request headers and loads only once that request has settled', async () => {
    let release!: () => void;
    const fixture = await setUp();
    userAgentGate = new Promise((resolve) => (release = resolve));
    fixture.componentInstance.channel.set({ url: 'http://tv/a.mp4', http: { 'user-agent': 'UA', referrer: 'http://ref', origin: '' } });
    await fixture.whenStable();
    expect(sent).toEqual([{ type: CHANNEL_SET_USER_AGENT, payload: { userAgent: 'UA', referer: 'http://ref', origin: '' } }]);
    expect(sources()).toEqual([]);
    release();
    await vi.waitFor(() => expect(sources()).toEqual([['http://tv/a.mp4', 'video/mp4']]));
  });

  it('stores every volume change as text and leaves the volume alone when none is passed', async () => {
    const fixture = await setUp({ url: 'http://tv/a.mp4' });
    expect(video().volume).toBe(1);
    fixture.componentInstance.volume.set(0.5);
    await fixture.whenStable();
    video().dispatchEvent(new Event('volumechange'));
    expect(localStorage.getItem('volume')).toBe('0.5');
  });

  it('mirrors the element fullscreen to the window once per change', async () => {
    await setUp({ url: 'http://tv/a.mp4' });
    // jsdom has no fullscreen; stand in for the document's fullscreen element.
    let current: Element | null = video();
    Object.defineProperty(document, 'fullscreenElement', { configurable: true, get: () => current });
    video().dispatchEvent(new Event('fullscreenchange'));
    video().dispatchEvent(new Event('webkitfullscreenchange'));
    current = null;
    video().dispatchEvent(new Event('fullscreenchange'));
    delete (document as { fullscreenElement?: unknown }).fullscreenElement;
    expect(sent.filter((m) => m.type === SET_FULLSCREEN).map((m) => m.payload)).toEqual([{ fullscreen: true }, { fullscreen: false }]);
  });

  it('offers picture-in-picture only where the platform has it', async () => {
    await setUp({ url: 'http://tv/a.mp4' });
    expect(document.querySelector('.pip-button')).toBeNull();
  });
});

describe('followUser: the user\u2019s play, pause and seek on the element\u2019s own controls', () => {
  type Change = { paused?: boolean; currentTime?: number; error?: object | null; seeking?: boolean };
  it.each([
    ['a press that pauses it', 'pointerup', { paused: true }, ['pause']],
    ['a key that plays it', 'keydown', { paused: false }, ['play']],
    ['a press on its timeline', 'click', { currentTime: 30, seeking: true }, ['seek']],
    ['a press that changes nothing', 'click', {}, []],
    ['a pause its error made at the press', 'pointerdown', { paused: true, error: {} }, []],
  ] as [string, string, Change, string[]][])('%s', async (_name, input, change, told) => {
    const video = document.createElement('video');
    // Before the press it stood the other way.
    const state: Required<Change> = { paused: change.paused === undefined ? video.paused : !change.paused, currentTime: 10, error: null, seeking: false };
    for (const key of ['paused', 'currentTime', 'error', 'seeking'] as const) Object.defineProperty(video, key, { get: () => state[key] });
    const actions: string[] = [];
    const release = followUser(video, (action) => actions.push(action));
    // The controls act after the page's listeners have run, in the same task.
    video.addEventListener(input, () => Object.assign(state, change));
    video.dispatchEvent(new Event(input));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(actions).toEqual(told);
    release();
  });
});
