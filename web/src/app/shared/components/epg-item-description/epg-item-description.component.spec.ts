import { TestBed } from '@angular/core/testing';
import { MAT_DIALOG_DATA, MatDialogRef } from '@angular/material/dialog';

import { provideTestTranslations } from '../../../services/testing/translations';
import { EpgItemDescriptionComponent, EpgItemDescriptionData } from './epg-item-description.component';

async function render(data: EpgItemDescriptionData & Record<string, unknown>) {
  TestBed.configureTestingModule({
    providers: [
      provideTestTranslations('pt'),
      { provide: MAT_DIALOG_DATA, useValue: data },
      { provide: MatDialogRef, useValue: { close: vi.fn() } },
    ],
  });
  const fixture = TestBed.createComponent(EpgItemDescriptionComponent);
  await fixture.whenStable();
  const el: HTMLElement = fixture.nativeElement;
  const sections = [...el.querySelectorAll('section')].map((s) => [s.querySelector('h4')!.textContent!.trim(), s.querySelector('p')!.textContent]);
  return { el, sections };
}

describe('EpgItemDescriptionComponent', () => {
  it.each([
    [
      'every field',
      { title: 'Tom & Jerry <b>Live</b>', category: 'Kids', desc: 'Cat & mouse', start: '2026-12-15T10:00:00.000Z', width: 75 },
      [['Título', 'Tom & Jerry <b>Live</b>'], ['Categoria', 'Kids'], ['Descrição', 'Cat & mouse']],
    ],
    ['a title only (null fields)', { title: 'News', category: null, desc: null }, [['Título', 'News']]],
    ['an empty title', { title: '', desc: 'No description' }, [['Descrição', 'No description']]],
  ])('shows %s as plain text', async (_case, data, sections) => {
    const { el, sections: shown } = await render(data);
    expect(shown).toEqual(sections);
    expect(el.querySelector('h2')!.textContent!.trim()).toBe('Detalhes sobre o programa de TV');
    expect(el.querySelector('mat-dialog-actions button')!.textContent!.trim()).toBe('Fechar');
  });
});
