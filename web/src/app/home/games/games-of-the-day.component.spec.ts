import { Location } from '@angular/common';
import { TestBed } from '@angular/core/testing';

import { GAMES_SITE_URL, GamesOfTheDayComponent } from './games-of-the-day.component';

describe('GamesOfTheDayComponent', () => {
  async function setup() {
    const location = { back: vi.fn() };
    TestBed.configureTestingModule({ providers: [{ provide: Location, useValue: location }] });
    const fixture = TestBed.createComponent(GamesOfTheDayComponent);
    await fixture.whenStable();
    return { location, el: fixture.nativeElement as HTMLElement };
  }

  it('frames the games site sandboxed, without top navigation', async () => {
    const { el } = await setup();
    const frame = el.querySelector('iframe')!;
    expect(frame.getAttribute('src')).toBe(GAMES_SITE_URL);
    expect(GAMES_SITE_URL.startsWith('https://')).toBe(true);
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts allow-same-origin allow-popups');
    expect(frame.getAttribute('sandbox')).not.toContain('top-navigation');
  });

  it('the back button goes one step back in the history', async () => {
    const { el, location } = await setup();
    const back = el.querySelector('[data-test="back"]') as HTMLButtonElement;
    expect(back.textContent?.trim()).toBe('arrow_back');
    back.click();
    expect(location.back).toHaveBeenCalledTimes(1);
  });
});
