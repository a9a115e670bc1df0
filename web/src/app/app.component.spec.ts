import { TestBed } from '@angular/core/testing';

import { AppComponent } from './app.component';

describe('AppComponent', () => {
  it('shows the player title in the element the host page looks for', async () => {
    const fixture = TestBed.createComponent(AppComponent);
    await fixture.whenStable();

    const title = (fixture.nativeElement as HTMLElement).querySelector('#app-title');
    expect(title?.textContent?.trim()).toBe('Corvane Player');
  });
});
