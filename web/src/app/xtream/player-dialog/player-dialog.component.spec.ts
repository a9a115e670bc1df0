import { OverlayContainer } from '@angular/cdk/overlay';
import { Component, ElementRef, input, signal, viewChild } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { MATERIAL_ANIMATIONS } from '@angular/material/core';
import { MatDialog } from '@angular/material/dialog';
import { firstValueFrom } from 'rxjs';

import { PlaybackFailedComponent, type PlaybackMessage } from '../../media/playback-supervisor';
import { PLAYER_DIALOG_FOCUS } from '../../media/player-focus';
import { WebPlayerViewComponent } from '../../media/web-player-view/web-player-view.component';
import { provideTestTranslations } from '../../services/testing/translations';
import { PosterLoadService } from '../../shared/services/poster-load.service';
import { PlayerDialogComponent } from './player-dialog.component';

/**
 * Stands where the real view goes, with the elements an engine builds (its video with a source and
 * an empty subtitle track, a picture of its own) and the player's message; makes its engine's
 * focusable element when a test says so.
 */
@Component({
  selector: 'app-web-player-view',
  imports: [PlaybackFailedComponent],
  template: `
    <div #engine class="fake-engine" tabindex="-1">
      <video><source src="film.mp4" /><track kind="subtitles" /></video>
      <img class="engine-icon" alt="" />
    </div>
    <app-playback-failed [reason]="message()" />
  `,
})
class FakePlayerView {
  static last: FakePlayerView | undefined;
  readonly streamUrl = input.required<string>();
  private readonly engine = viewChild.required<ElementRef<HTMLElement>>('engine');
  readonly focusTarget = signal<HTMLElement | null>(null);
  readonly message = signal<PlaybackMessage | null>(null);
  constructor() {
    FakePlayerView.last = this;
  }
  engineMade() {
    this.focusTarget.set(this.engine().nativeElement);
    TestBed.tick();
  }
}

describe('PlayerDialogComponent (browser edition)', () => {
  it('plays the address under its heading, and gives the keyboard to the player once its engine exists, not to Fechar', async () => {
    TestBed.configureTestingModule({
      providers: [provideTestTranslations('pt'), { provide: MATERIAL_ANIMATIONS, useValue: { animationsDisabled: true } }],
    });
    TestBed.overrideComponent(PlayerDialogComponent, { remove: { imports: [WebPlayerViewComponent] }, add: { imports: [FakePlayerView] } });
    const overlay = TestBed.inject(OverlayContainer).getContainerElement();
    const ref = TestBed.inject(MatDialog).open(PlayerDialogComponent, { data: { streamUrl: 'http://tv.test/movie/u/p/4.mp4', title: 'Alpine' }, width: '80%', ...PLAYER_DIALOG_FOCUS });
    await firstValueFrom(ref.afterOpened());
    TestBed.tick();
    expect(overlay.querySelector('h2')?.textContent?.trim()).toBe('Alpine');
    expect(FakePlayerView.last!.streamUrl()).toBe('http://tv.test/movie/u/p/4.mp4');
    expect([...overlay.querySelectorAll('button')].map((b) => b.textContent!.trim())).toEqual(['Fechar']);
    expect(document.activeElement?.tagName).not.toBe('BUTTON');
    FakePlayerView.last!.engineMade();
    expect(document.activeElement?.classList.contains('fake-engine')).toBe(true);
  });

  async function openDialog() {
    TestBed.configureTestingModule({
      providers: [provideTestTranslations('pt'), { provide: MATERIAL_ANIMATIONS, useValue: { animationsDisabled: true } }],
    });
    TestBed.overrideComponent(PlayerDialogComponent, { remove: { imports: [WebPlayerViewComponent] }, add: { imports: [FakePlayerView] } });
    const overlay = TestBed.inject(OverlayContainer).getContainerElement();
    const ref = TestBed.inject(MatDialog).open(PlayerDialogComponent, { data: { streamUrl: 'http://tv.test/movie/u/p/4.mp4', title: 'Alpine' } });
    TestBed.tick();
    const spinner = () => overlay.querySelector('mat-spinner') !== null;
    expect(spinner()).toBe(true);
    await firstValueFrom(ref.afterOpened());
    FakePlayerView.last!.engineMade();
    return { overlay, ref, spinner };
  }

  // A media event does not bubble; each element sends its own as the browser would.
  it.each([
    ['loadeddata', 'video', 'ends'],
    ['playing', 'video', 'ends'],
    ['error', 'video', 'ends'],
    ['error', 'source', 'ends'],
    ['error', 'track', 'keeps'],
    ['error', 'img', 'keeps'],
  ])('shows its spinner from the first moment, before any engine; the %s event of the engine\'s %s %s it', async (event, element, outcome) => {
    const { overlay, spinner } = await openDialog();
    overlay.querySelector(`.fake-engine ${element}`)!.dispatchEvent(new Event(event, { bubbles: false }));
    TestBed.tick();
    expect(spinner()).toBe(outcome === 'keeps');
  });

  it.each(['failed', 'ended'] as const)('ends its spinner once the player shows its message (%s), which no element error announces', async (reason) => {
    const { spinner } = await openDialog();
    FakePlayerView.last!.message.set(reason);
    TestBed.tick();
    await Promise.resolve();
    TestBed.tick();
    expect(spinner()).toBe(false);
  });

  it('holds the posters back while it is open, and lets them load once it has closed', async () => {
    const { ref } = await openDialog();
    const posters = TestBed.inject(PosterLoadService);
    expect(posters.open()).toBe(false);
    ref.close();
    await firstValueFrom(ref.afterClosed());
    TestBed.tick();
    expect(posters.open()).toBe(true);
  });
});
