import { OverlayContainer } from '@angular/cdk/overlay';
import { Component, ElementRef, input, output, signal, viewChild } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { MATERIAL_ANIMATIONS } from '@angular/material/core';
import { MatDialog } from '@angular/material/dialog';
import { firstValueFrom } from 'rxjs';

import type { XtreamEpisode } from '../../../../shared/xtream-codes';
import { WebPlayerViewComponent } from '../web-player-view/web-player-view.component';
import { provideTestTranslations } from '../../services/testing/translations';
import { PLAYER_DIALOG_FOCUS } from '../player-focus';
import { PlayerDialogComponent, PlayerDialogData } from './player-dialog.component';

/**
 * Stands where the real view goes; keeps what the dialog binds, lets a test report an end, and
 * makes its engine's focusable element when a test says the engine exists.
 */
@Component({ selector: 'app-web-player-view', template: '<div #engine class="fake-engine" tabindex="-1"></div>' })
class FakePlayerView {
  static last: FakePlayerView | undefined;
  readonly streamUrl = input.required<string>();
  readonly playlistId = input<string>();
  readonly seriesId = input<number>();
  readonly season = input<string>();
  readonly episodeNum = input<string>();
  readonly movieId = input<number>();
  readonly episodeEnded = output<void>();
  private readonly engine = viewChild.required<ElementRef<HTMLElement>>('engine');
  readonly focusTarget = signal<HTMLElement | null>(null);
  constructor() {
    FakePlayerView.last = this;
  }
  engineMade() {
    this.focusTarget.set(this.engine().nativeElement);
    TestBed.tick();
  }
  keys() {
    return {
      streamUrl: this.streamUrl(),
      playlistId: this.playlistId(),
      seriesId: this.seriesId(),
      season: this.season(),
      episodeNum: this.episodeNum(),
      movieId: this.movieId(),
    };
  }
}

const PLAYLIST = { id: 'pl-1', serverUrl: 'http://tv.test', username: 'us er', password: 'p/w' };
const episode = (id: number | string, season: XtreamEpisode['season'], num: XtreamEpisode['episode_num'], ext = 'mp4'): XtreamEpisode => ({
  id,
  season,
  episode_num: num,
  title: `Episode ${id}`,
  container_extension: ext,
});
// Flat, in the series page's order: season 1 then season 2.
const EPISODES = [episode(11, '1', 1), episode(12, '1', 2), episode(21, '2', 1)];

describe('PlayerDialogComponent', () => {
  let overlay: HTMLElement;

  beforeEach(() => {
    TestBed.configureTestingModule({
      providers: [provideTestTranslations('pt'), { provide: MATERIAL_ANIMATIONS, useValue: { animationsDisabled: true } }],
    });
    TestBed.overrideComponent(PlayerDialogComponent, { remove: { imports: [WebPlayerViewComponent] }, add: { imports: [FakePlayerView] } });
    overlay = TestBed.inject(OverlayContainer).getContainerElement();
  });

  // A press changes the dialog's state at once: one pass draws it.
  async function settle() {
    TestBed.tick();
  }

  async function open(data: PlayerDialogData) {
    const ref = TestBed.inject(MatDialog).open(PlayerDialogComponent, { width: '80%', maxWidth: '1200px', maxHeight: '90vh', ...PLAYER_DIALOG_FOCUS, data });
    await firstValueFrom(ref.afterOpened());
    TestBed.tick();
    return ref;
  }

  const heading = () => overlay.querySelector('.player-dialog-title')?.textContent?.trim();
  const buttons = () => [...overlay.querySelectorAll('mat-dialog-actions button')].map((b) => b.textContent!.trim());
  const press = async (selector: string) => {
    (overlay.querySelector(selector) as HTMLElement).click();
    await settle();
  };

  it('a film: heading, player keys under the film id, CLOSE only', async () => {
    await open({ streamUrl: 'http://tv.test/movie/u/p/9.mp4', title: 'Film', episodes: [], playlist: PLAYLIST, movieId: 9 });
    expect(heading()).toBe('Film');
    expect(buttons()).toEqual(['Fechar']);
    expect(FakePlayerView.last!.keys()).toEqual({
      streamUrl: 'http://tv.test/movie/u/p/9.mp4',
      playlistId: 'pl-1',
      seriesId: undefined,
      season: '0',
      episodeNum: '0',
      movieId: 9,
    });
  });

  it.each([
    [EPISODES[0], ['skip_nextPróximo Episódio', 'Fechar']],
    [EPISODES[1], ['skip_previousEpisódio Anterior', 'skip_nextPróximo Episódio', 'Fechar']],
    [EPISODES[2], ['skip_previousEpisódio Anterior', 'Fechar']],
  ])('episode %j shows %j', async (current, shown) => {
    await open({ streamUrl: 'x', title: current.title, currentEpisode: current, episodes: EPISODES, playlist: PLAYLIST, seriesId: 5 });
    expect(buttons()).toEqual(shown);
  });

  it('Next from the last episode of a season plays the next season with its own keys and address', async () => {
    const onEpisodeEnded = vi.fn();
    await open({ streamUrl: 'x', title: 'Episode 12', currentEpisode: EPISODES[1], episodes: EPISODES, playlist: PLAYLIST, seriesId: 5, onEpisodeEnded });
    await press('.next-episode');
    expect(heading()).toBe('Episode 21');
    expect(FakePlayerView.last!.keys()).toEqual({
      streamUrl: 'http://tv.test/series/us%20er/p%2Fw/21.mp4',
      playlistId: 'pl-1',
      seriesId: 5,
      season: '2',
      episodeNum: '1',
      movieId: undefined,
    });
    expect(buttons()).toEqual(['skip_previousEpisódio Anterior', 'Fechar']);
    await press('.previous-episode');
    expect(heading()).toBe('Episode 12');
    expect(onEpisodeEnded).not.toHaveBeenCalled();
  });

  it('does not switch to an episode whose extension could change the address', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const list = [EPISODES[0], episode(99, '1', 2, 'mp4?x=/../')];
    await open({ streamUrl: 'first', title: 'Episode 11', currentEpisode: list[0], episodes: list, playlist: PLAYLIST, seriesId: 5 });
    await press('.next-episode');
    expect(heading()).toBe('Episode 11');
    expect(FakePlayerView.last!.streamUrl()).toBe('first');
  });

  it.each([
    ['absent', undefined, undefined],
    ['empty', '', undefined],
    ['a real 0', 0, '0'],
    ['numeric text', '7', '7'],
  ])('an episode number that is %s gives the view %j', async (_what, num, expected) => {
    const current = { ...EPISODES[0], season: 0, episode_num: num as never };
    await open({ streamUrl: 'x', currentEpisode: current, episodes: [current], playlist: PLAYLIST, seriesId: 5 });
    expect(FakePlayerView.last!.episodeNum()).toBe(expected);
    expect(FakePlayerView.last!.season()).toBe('0');
  });

  it.each([
    ['CLOSE', () => press('.player-dialog-close')],
    ['Escape', async () => {
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', keyCode: 27, bubbles: true }));
      await settle();
    }],
    ['the backdrop', () => press('.cdk-overlay-backdrop')],
  ])('closing by %s runs the callback once', async (_how, close) => {
    const onEpisodeEnded = vi.fn(async () => undefined);
    await open({ streamUrl: 'x', title: 'Film', playlist: PLAYLIST, movieId: 9, onEpisodeEnded });
    await close();
    expect(overlay.querySelector('mat-dialog-container')).toBeNull();
    expect(onEpisodeEnded).toHaveBeenCalledTimes(1);
  });

  it('each end report runs the callback and keeps the dialog; runs never overlap, also with a close behind them', async () => {
    const log: string[] = [];
    let release!: () => void;
    let calls = 0;
    const onEpisodeEnded = () => {
      const n = ++calls;
      log.push(`start ${n}`);
      return new Promise<void>((resolve) => {
        release = () => {
          log.push(`end ${n}`);
          resolve();
        };
      });
    };
    const ref = await open({ streamUrl: 'x', title: 'E', currentEpisode: EPISODES[0], episodes: EPISODES, playlist: PLAYLIST, seriesId: 5, onEpisodeEnded });
    FakePlayerView.last!.episodeEnded.emit();
    await settle();
    expect(overlay.querySelector('mat-dialog-container')).not.toBeNull();
    const closing = ref.componentInstance.onDialogClose();
    await settle();
    expect(log).toEqual(['start 1']);
    release();
    // The close's run starts once the first has ended.
    await vi.waitFor(() => expect(log).toEqual(['start 1', 'end 1', 'start 2']));
    release();
    await closing;
    expect(log).toEqual(['start 1', 'end 1', 'start 2', 'end 2']);
  });

  it('a failing callback is logged and the next close still runs', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const onEpisodeEnded = vi.fn().mockRejectedValueOnce('boom').mockResolvedValue(undefined);
    const ref = await open({ streamUrl: 'x', title: 'E', playlist: PLAYLIST, movieId: 1, onEpisodeEnded });
    FakePlayerView.last!.episodeEnded.emit();
    await ref.componentInstance.onDialogClose();
    expect(onEpisodeEnded).toHaveBeenCalledTimes(2);
    expect(error).toHaveBeenCalledWith('Error refreshing after playback:', 'boom');
  });

  describe('the keyboard focus', () => {
    const focused = () => document.activeElement as HTMLElement | null;

    it('is on no button while the player has no engine, and on the engine once it exists', async () => {
      await open({ streamUrl: 'x', title: 'Episode 12', currentEpisode: EPISODES[1], episodes: EPISODES, playlist: PLAYLIST, seriesId: 5 });
      expect(focused()?.tagName).not.toBe('BUTTON');
      expect(overlay.querySelector('mat-dialog-container')!.contains(focused())).toBe(true);
      FakePlayerView.last!.engineMade();
      expect(focused()?.classList.contains('fake-engine')).toBe(true);
    });

    it('stays on the button the user moved it to before the engine existed, and is not taken later', async () => {
      await open({ streamUrl: 'x', title: 'Episode 12', currentEpisode: EPISODES[1], episodes: EPISODES, playlist: PLAYLIST, seriesId: 5 });
      const next = overlay.querySelector<HTMLElement>('.next-episode')!;
      next.focus();
      FakePlayerView.last!.engineMade();
      expect(focused()).toBe(next);
      // A new engine (another episode, a rebuilt player) leaves the focus where it is.
      FakePlayerView.last!.focusTarget.set(null);
      TestBed.tick();
      FakePlayerView.last!.engineMade();
      expect(focused()).toBe(next);
    });
  });

  it('an opening with address and title only shows the heading, the player and CLOSE, with no playlist key', async () => {
    await open({ streamUrl: 'x', title: 'Only title' });
    expect(heading()).toBe('Only title');
    expect(buttons()).toEqual(['Fechar']);
    expect(FakePlayerView.last!.playlistId()).toBeUndefined();
  });
});
