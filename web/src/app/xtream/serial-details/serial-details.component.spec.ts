import { TestBed } from '@angular/core/testing';
import { of } from 'rxjs';

import { PlaylistsService } from '../../services/playlists.service';
import { provideTestTranslations } from '../../services/testing/translations';
import { SerialDetailsComponent, SeriesAnswer } from './serial-details.component';

async function renderPage(item: SeriesAnswer, seriesId: unknown = 5) {
  TestBed.configureTestingModule({
    providers: [provideTestTranslations('pt'), { provide: PlaylistsService, useValue: { getPortalFavorites: () => of([]) } }],
  });
  const fixture = TestBed.createComponent(SerialDetailsComponent);
  fixture.componentRef.setInput('item', item);
  fixture.componentRef.setInput('seriesId', seriesId);
  await fixture.whenStable();
  return fixture;
}

const render = async (item: SeriesAnswer) => (await renderPage(item)).nativeElement.querySelector('.upper') as HTMLElement;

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

  it.each([
    ['its name and id', { name: 'Show', cover: 'c' }, 5, { name: 'Show', series_id: 5, cover: 'c' }],
    ['its id as text', { name: 'Show' }, '5', { name: 'Show', series_id: '5', cover: undefined }],
    ['no name', { cover: 'c' }, 5, null],
    ['an empty name', { name: '', cover: 'c' }, 5, null],
    ['no id', { name: 'Show' }, null, null],
  ])('with %s, offers Add and stores that favourite; without, no Add', async (_case, info, seriesId, favourite) => {
    const fixture = await renderPage({ info, episodes: {} }, seriesId);
    const added: unknown[] = [];
    fixture.componentInstance.addToFavoritesClicked.subscribe((entry) => added.push(entry));
    const add = fixture.nativeElement.querySelector('button.add') as HTMLElement | null;
    expect(!!add).toBe(favourite !== null);
    add?.click();
    expect(added).toEqual(favourite ? [favourite] : []);
  });
});
