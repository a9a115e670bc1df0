import { TestBed } from '@angular/core/testing';
import { MAT_DIALOG_DATA, MatDialogRef } from '@angular/material/dialog';

import { RefreshProgressDialogComponent, bandText } from './refresh-progress-dialog.component';

describe('RefreshProgressDialogComponent', () => {
  let close: ReturnType<typeof vi.fn>;

  function render() {
    close = vi.fn();
    TestBed.configureTestingModule({
      providers: [
        { provide: MAT_DIALOG_DATA, useValue: { progress: 0 } },
        { provide: MatDialogRef, useValue: { close } },
      ],
    });
    const fixture = TestBed.createComponent(RefreshProgressDialogComponent);
    fixture.detectChanges();
    const el = fixture.nativeElement as HTMLElement;
    const view = () => {
      fixture.detectChanges();
      const button = el.querySelector<HTMLButtonElement>('.refresh-ok')!;
      return {
        message: el.querySelector('.refresh-message')!.textContent!.trim(),
        percent: el.querySelector('.refresh-percent')!.textContent!.trim(),
        bar: el.querySelector('mat-progress-bar')!.getAttribute('aria-valuenow'),
        button: button.textContent!.trim(),
        disabled: button.disabled,
      };
    };
    return { component: fixture.componentInstance, view, el };
  }

  it('starts empty and disabled', () => {
    expect(render().view()).toEqual({
      message: 'Iniciando atualização...',
      percent: '0% concluído',
      bar: '0',
      button: 'Atualizando...',
      disabled: true,
    });
  });

  it('shows fractions on the bar and whole numbers in the line', () => {
    const { component, view } = render();
    component.updateProgress(84.6);
    expect(view()).toMatchObject({ message: 'Buscando séries...', percent: '85% concluído', bar: '84.6', disabled: true });
  });

  it('completes at 100 with the opener text, stays completed and closes through OK', () => {
    const { component, view, el } = render();
    component.updateProgress(100, 'Tudo pronto');
    expect(view()).toMatchObject({ message: 'Tudo pronto', button: 'OK', disabled: false });
    component.updateProgress(90);
    expect(view()).toMatchObject({ button: 'OK', disabled: false });
    el.querySelector<HTMLButtonElement>('.refresh-ok')!.click();
    expect(close).toHaveBeenCalledTimes(1);
  });

  it.each<[number, string]>([
    [0, 'Iniciando atualização...'],
    [9.9, 'Iniciando atualização...'],
    [10, 'Buscando categorias ao vivo...'],
    [25, 'Buscando categorias de filmes...'],
    [35, 'Buscando categorias de séries...'],
    [45, 'Buscando canais ao vivo...'],
    [50, 'Buscando filmes...'],
    [70, 'Buscando séries...'],
    [99, 'Salvando dados...'],
    [100, 'Atualização concluída!'],
  ])('band text at %d', (progress, text) => {
    expect(bandText(progress)).toBe(text);
  });
});
