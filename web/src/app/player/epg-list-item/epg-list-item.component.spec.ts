import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { MatDialog } from '@angular/material/dialog';

import type { EpgProgram } from '../../../../shared/host-commands';
import { epgProgram } from '../../epg/testing/programs';
import { EpgItemDescriptionComponent } from '../../shared/components/epg-item-description/epg-item-description.component';
import { inZone } from '../../services/testing/time-zone';
import { provideTestTranslations } from '../../services/testing/translations';
import { EpgListItemComponent } from './epg-list-item.component';

const NOW = '2026-12-15T15:00:00.000Z';
const WINDOW = '2026-12-12T15:00:00.000Z';

@Component({
  imports: [EpgListItemComponent],
  template: `<div class="row" (click)="rowClicks = rowClicks + 1">
    <app-epg-list-item [item]="item()" [timeNow]="now" [timeshiftUntil]="window" />
  </div>`,
})
class HostComponent {
  readonly item = signal<EpgProgram>(epgProgram(NOW, NOW));
  readonly now = NOW;
  readonly window = WINDOW;
  rowClicks = 0;
}

async function render(item: EpgProgram) {
  const open = vi.fn();
  TestBed.configureTestingModule({ providers: [provideTestTranslations('pt'), { provide: MatDialog, useValue: { open } }] });
  const fixture = TestBed.createComponent(HostComponent);
  fixture.componentInstance.item.set(item);
  await fixture.whenStable();
  const el: HTMLElement = fixture.nativeElement;
  return { fixture, el, open, badges: () => [...el.querySelectorAll('.badge')].map((b) => b.textContent!.trim()) };
}

describe('EpgListItemComponent', () => {
  inZone('America/Sao_Paulo');

  it.each([
    ['on air', '2026-12-15T14:30:00.000Z', '2026-12-15T15:30:00.000Z', ['live']],
    ['on air, ending now', '2026-12-15T14:30:00.000Z', NOW, ['live']],
    ['finished inside the window', '2026-12-14T10:00:00.000Z', '2026-12-14T11:00:00.000Z', ['r']],
    ['finished, starting at the window start', WINDOW, '2026-12-12T16:00:00.000Z', []],
    ['finished before the window', '2026-12-11T10:00:00.000Z', '2026-12-11T11:00:00.000Z', []],
    ['later', '2026-12-15T18:00:00.000Z', '2026-12-15T19:00:00.000Z', []],
  ])('a programme %s carries the badges %j', async (_case, start, stop, badges) => {
    expect((await render(epgProgram(start, stop))).badges()).toEqual(badges);
  });

  it('writes the local times of the programme', async () => {
    const { el } = await render(epgProgram('2026-12-15T14:30:00.000Z', '2026-12-15T15:45:00.000Z'));
    expect(el.querySelector('.times')!.textContent!.trim()).toBe('11:30 - 12:45');
  });

  it('offers details only with a description, and their click stays off the row', async () => {
    const withDesc = epgProgram('2026-12-15T18:00:00.000Z', '2026-12-15T19:00:00.000Z', 'Filme', { desc: 'Um filme', category: 'Cinema' });
    const { el, open, fixture } = await render(withDesc);
    el.querySelector<HTMLElement>('.details')!.click();
    expect(open).toHaveBeenCalledWith(EpgItemDescriptionComponent, { data: withDesc });
    expect(fixture.componentInstance.rowClicks).toBe(0);

    fixture.componentInstance.item.set({ ...withDesc, desc: '' });
    await fixture.whenStable();
    expect(el.querySelector('.details')).toBeNull();
  });
});
