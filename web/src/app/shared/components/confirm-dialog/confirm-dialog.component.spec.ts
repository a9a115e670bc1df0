import { OverlayContainer } from '@angular/cdk/overlay';
import { TestBed } from '@angular/core/testing';
import { MATERIAL_ANIMATIONS } from '@angular/material/core';
import { MatDialog } from '@angular/material/dialog';
import { firstValueFrom } from 'rxjs';
import { TranslateService, provideTranslateService } from '@ngx-translate/core';

import { DialogService } from '../../services/dialog.service';

describe('confirm dialog', () => {
  let overlay: HTMLElement;

  beforeEach(() => {
    TestBed.configureTestingModule({ providers: [
        provideTranslateService({ fallbackLang: 'pt' }),
        { provide: MATERIAL_ANIMATIONS, useValue: { animationsDisabled: true } },
      ], });
    const translate = TestBed.inject(TranslateService);
    translate.setTranslation('pt', { YES: 'Sim', NO: 'Não' });
    translate.setTranslation('en', { YES: 'Yes', NO: 'No' });
    translate.use('pt');
    overlay = TestBed.inject(OverlayContainer).getContainerElement();
  });

  let closed: Promise<unknown>;

  /** Opens the dialog and waits until it is open and drawn. */
  async function open(extra: { cancelLabel?: string; confirmLabel?: string } = {}) {
    const onConfirm = vi.fn();
    TestBed.inject(DialogService).openConfirmDialog({ title: 'HOME.TITLE', message: 'Really?', onConfirm, ...extra });
    const ref = TestBed.inject(MatDialog).openDialogs.at(-1)!;
    // The service's own listener was added first, so it has run once this resolves.
    closed = firstValueFrom(ref.afterClosed());
    await firstValueFrom(ref.afterOpened());
    await vi.waitFor(() => {
      TestBed.tick();
      expect(confirmButton().textContent?.trim()).not.toBe('');
    });
    return onConfirm;
  }

  /** Waits until the dialog has closed and left the page. */
  async function gone() {
    await closed;
    await vi.waitFor(() => expect(overlay.querySelector('mat-dialog-container')).toBeNull());
  }

  it.each([
    ['pt', {}, 'Não', 'Sim'],
    ['en', {}, 'No', 'Yes'],
    ['pt', { cancelLabel: '', confirmLabel: '' }, 'Não', 'Sim'],
    ['pt', { cancelLabel: 'KEEP', confirmLabel: 'YES' }, 'KEEP', 'Sim'],
  ])('in %s with labels %j shows "%s" and "%s"', async (lang, labels, cancel, confirm) => {
    TestBed.inject(TranslateService).use(lang);
    await open(labels);
    expect(cancelButton().textContent?.trim()).toBe(cancel);
    expect(confirmButton().textContent?.trim()).toBe(confirm);
    // Title and message are shown as given, never translated.
    expect(overlay.querySelector('h2')?.textContent?.trim()).toBe('HOME.TITLE');
  });

  it('runs the action once, after the dialog closed, only for the confirm button', async () => {
    const onConfirm = await open();
    expect(onConfirm).not.toHaveBeenCalled();
    confirmButton().click();
    await gone();
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['the cancel button', () => cancelButton().click()],
    ['Escape', () => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', keyCode: 27, bubbles: true }))],
    ['a backdrop click', () => (overlay.querySelector('.cdk-overlay-backdrop') as HTMLElement).click()],
  ])('closes without the action on %s', async (_case, close) => {
    const onConfirm = await open();
    close();
    await gone();
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it('puts the focus on the cancel button', async () => {
    await open();
    expect(document.activeElement).toBe(cancelButton());
  });

  function cancelButton(): HTMLButtonElement {
    return overlay.querySelector('.confirm-dialog-cancel') as HTMLButtonElement;
  }

  function confirmButton(): HTMLButtonElement {
    return overlay.querySelector('.confirm-dialog-confirm') as HTMLButtonElement;
  }
});
