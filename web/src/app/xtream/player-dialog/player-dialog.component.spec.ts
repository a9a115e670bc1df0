import { OverlayContainer } from '@angular/cdk/overlay';
import { Component, ElementRef, input, signal, viewChild } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { MATERIAL_ANIMATIONS } from '@angular/material/core';
import { MatDialog } from '@angular/material/dialog';
import { firstValueFrom } from 'rxjs';

import { PLAYER_DIALOG_FOCUS } from '../../media/player-focus';
import { WebPlayerViewComponent } from '../../media/web-player-view/web-player-view.component';
import { provideTestTranslations } from '../../services/testing/translations';
import { PlayerDialogComponent } from './player-dialog.component';

/** Stands where the real view goes; makes its engine's focusable element when a test says so. */
@Component({ selector: 'app-web-player-view', template: '<div #engine class="fake-engine" tabindex="-1"></div>' })
class FakePlayerView {
  static last: FakePlayerView | undefined;
  readonly streamUrl = input.required<string>();
  private readonly engine = viewChild.required<ElementRef<HTMLElement>>('engine');
  readonly focusTarget = signal<HTMLElement | null>(null);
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

  it.each(['loadeddata', 'playing', 'error'])('shows its spinner from the first moment, before any engine, until the player reports %s', async (event) => {
    TestBed.configureTestingModule({
      providers: [provideTestTranslations('pt'), { provide: MATERIAL_ANIMATIONS, useValue: { animationsDisabled: true } }],
    });
    TestBed.overrideComponent(PlayerDialogComponent, { remove: { imports: [WebPlayerViewComponent] }, add: { imports: [FakePlayerView] } });
    const overlay = TestBed.inject(OverlayContainer).getContainerElement();
    const ref = TestBed.inject(MatDialog).open(PlayerDialogComponent, { data: { streamUrl: 'http://tv.test/movie/u/p/4.mp4', title: 'Alpine' } });
    TestBed.tick();
    expect(overlay.querySelector('mat-spinner')).not.toBeNull();
    await firstValueFrom(ref.afterOpened());
    FakePlayerView.last!.engineMade();
    // A media event does not bubble; the engine's element sends it as a video would.
    overlay.querySelector('.fake-engine')!.dispatchEvent(new Event(event, { bubbles: false }));
    TestBed.tick();
    expect(overlay.querySelector('mat-spinner')).toBeNull();
  });
});
