import { InteractivityChecker } from '@angular/cdk/a11y';
import { OverlayContainer } from '@angular/cdk/overlay';
import { TestBed } from '@angular/core/testing';
import { MATERIAL_ANIMATIONS } from '@angular/material/core';
import { MatDialog } from '@angular/material/dialog';
import { firstValueFrom } from 'rxjs';

import { PortalStore } from '../../portal.store';
import { provideTestTranslations } from '../../../services/testing/translations';
import { ExternalPlayerInfoDialogComponent } from './external-player-info-dialog.component';

/** jsdom lays nothing out, so every element would count as hidden and unfocusable. */
class LaidOutChecker extends InteractivityChecker {
  override isVisible(): boolean {
    return true;
  }
}

describe('ExternalPlayerInfoDialogComponent', () => {
  let overlay: HTMLElement;

  beforeEach(() => {
    localStorage.clear();
    TestBed.configureTestingModule({
      providers: [
        provideTestTranslations(),
        { provide: MATERIAL_ANIMATIONS, useValue: { animationsDisabled: true } },
        { provide: InteractivityChecker, useClass: LaidOutChecker },
      ],
    });
    overlay = TestBed.inject(OverlayContainer).getContainerElement();
  });

  afterEach(() => {
    vi.restoreAllMocks();
    localStorage.clear();
  });

  /** Opens the dialog and waits until it is open and drawn. */
  async function open() {
    const ref = TestBed.inject(MatDialog).open(ExternalPlayerInfoDialogComponent);
    await firstValueFrom(ref.afterOpened());
    await vi.waitFor(() => {
      TestBed.tick();
      expect(checkbox()).not.toBeNull();
    });
    return ref;
  }

  const checkbox = () => overlay.querySelector('.dont-show input') as HTMLInputElement;

  it.each<[string, number, string, boolean]>([
    ['ticked', 1, 'true', true],
    ['ticked and unticked', 2, 'false', false],
    ['ticked, unticked and ticked', 3, 'true', true],
  ])('stores the wish on every change: %s leaves "%s"', async (_name, clicks, stored, flag) => {
    await open();
    expect(checkbox().checked).toBe(false);
    for (let i = 0; i < clicks; i++) {
      checkbox().click();
      const ticked = i % 2 === 0;
      await vi.waitFor(() => {
        TestBed.tick();
        expect(checkbox().checked).toBe(ticked);
      });
    }
    expect(localStorage.getItem('hideExternalInfoDialog')).toBe(stored);
    expect(TestBed.inject(PortalStore).hideExternalInfoDialog()).toBe(flag);
  });

  it('shows its texts, focuses Close and closes with no value', async () => {
    const ref = await open();
    expect(overlay.querySelector('h2')?.textContent?.trim()).toBe('Informação');
    expect(overlay.textContent).toContain('O vídeo está sendo reproduzido em uma janela de player externo.');
    const close = overlay.querySelector('button.close') as HTMLButtonElement;
    expect(close.textContent?.trim()).toBe('Fechar');
    expect(document.activeElement).toBe(close);
    const closed = new Promise((resolve) => ref.afterClosed().subscribe(resolve));
    close.click();
    expect(await closed).toBeUndefined();
  });

  it('opens the mpv installation page in a new window', async () => {
    const openWindow = vi.spyOn(window, 'open').mockReturnValue(null);
    await open();
    const link = overlay.querySelector('a.help-link') as HTMLAnchorElement;
    expect(link.textContent?.trim()).toBe('instruções de instalação');
    link.click();
    expect(openWindow).toHaveBeenCalledWith('https://mpv.io/installation/', '_blank', 'noopener,noreferrer');
  });
});
