import { TestBed } from '@angular/core/testing';
import { of } from 'rxjs';

import { PlaylistsService } from '../../services/playlists.service';
import { provideTestTranslations } from '../../services/testing/translations';
import { SerialDetailsComponent, SeriesAnswer } from './serial-details.component';

async function render(item: SeriesAnswer) {
  TestBed.configureTestingModule({
    providers: [provideTestTranslations('pt'), { provide: PlaylistsService, useValue: { getPortalFavorites: () => of([]) } }],
  });
  const fixture = TestBed.createComponent(SerialDetailsComponent);
  fixture.componentRef.setInput('item', item);
  fixture.componentRef.setInput('seriesId', 5);
  await fixture.whenStable();
  return fixture.nativeElement.querySelector('.upper') as HTMLElement;
}

describe('SerialDetailsComponent (browser edition)', () => {
  it.each([
    [['http://img/back.jpg'], true],
    [[], false],
  ])('with the backdrop list %j, carries the dark palette over its shade: %s', async (backdrop, dark) => {
    const upper = await render({ info: { name: 'Show', backdrop_path: backdrop }, episodes: {} });
    // The gradient over a backdrop is dark in both themes; the page's light texts would vanish on it.
    expect(upper.style.background.includes('linear-gradient')).toBe(dark);
    expect(upper.classList.contains('dark-surface')).toBe(dark);
  });
});
