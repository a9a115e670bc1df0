import { TestBed } from '@angular/core/testing';

import { LoadingOverlayComponent } from './loading-overlay.component';

describe('LoadingOverlayComponent', () => {
  it.each([
    [0, 0, 'indeterminate', null],
    [0, 350, 'indeterminate', null],
    [100, 0, 'indeterminate', null],
    [100, 350, 'determinate', '100 / 350'],
  ])('with %d of %d shows a %s bar and the count %j', async (current, total, mode, text) => {
    const fixture = TestBed.createComponent(LoadingOverlayComponent);
    fixture.componentRef.setInput('current', current);
    fixture.componentRef.setInput('total', total);
    await fixture.whenStable();
    const element: HTMLElement = fixture.nativeElement;
    expect(element.querySelector('.loading-title')?.textContent).toBe('Carregando playlist...');
    expect(element.querySelector('mat-progress-bar')?.getAttribute('mode')).toBe(mode);
    expect(element.querySelector('.loading-count')?.textContent ?? null).toBe(text);
    if (text) expect(Number(element.querySelector('mat-progress-bar')?.getAttribute('aria-valuenow'))).toBeCloseTo((current / total) * 100);
  });

  it('draws the bar at the share it is given, under the same count', async () => {
    const fixture = TestBed.createComponent(LoadingOverlayComponent);
    fixture.componentRef.setInput('current', 20000);
    fixture.componentRef.setInput('total', 140000);
    fixture.componentRef.setInput('progress', 40);
    await fixture.whenStable();
    const element: HTMLElement = fixture.nativeElement;
    expect(element.querySelector('mat-progress-bar')?.getAttribute('aria-valuenow')).toBe('40');
    expect(element.querySelector('.loading-count')?.textContent).toBe('20000 / 140000');
  });
});
