import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';

import { SearchResultItemComponent } from './search-result-item.component';

interface Inputs {
  title?: string;
  description?: string;
  posterUrl?: string;
  type?: string;
  playlistName?: string;
  showPlaylistInfo?: boolean;
}

async function render(inputs: Inputs) {
  const fixture = TestBed.createComponent(HostComponent);
  fixture.componentInstance.inputs.set(inputs);
  await fixture.whenStable();
  const el: HTMLElement = fixture.nativeElement;
  const text = (selector: string) => el.querySelector(selector)?.textContent?.replace(/\s+/g, ' ').trim();
  return { fixture, el, text };
}

describe('SearchResultItemComponent', () => {
  it.each([
    [{ title: 'Film', posterUrl: 'http://p/1.jpg' }, { poster: 'http://p/1.jpg', placeholder: false }],
    [{ title: 'Film' }, { poster: undefined, placeholder: true }],
  ])('shows the poster of %j', async (inputs, expected) => {
    const { el } = await render(inputs);
    const img = el.querySelector('img.poster');
    expect(img?.getAttribute('src') ?? undefined).toBe(expected.poster);
    if (img) expect(img.getAttribute('alt')).toBe('Film');
    expect(!!el.querySelector('.poster-placeholder mat-icon')).toBe(expected.placeholder);
  });

  it('replaces a poster that fails to load by the default poster', async () => {
    const { el } = await render({ posterUrl: 'http://p/broken.jpg' });
    const img = el.querySelector('img')!;
    img.dispatchEvent(new Event('error'));
    expect(img.getAttribute('src')).toBe('./assets/images/default-poster.png');
  });

  it.each([
    [{ title: 'A', type: 'vod' }, { h4: 'A', type: 'vod', description: undefined, playlist: undefined }],
    [{ title: 'A', description: 'About A' }, { h4: 'A', type: undefined, description: 'About A', playlist: undefined }],
    [{ title: 'A', showPlaylistInfo: true, playlistName: 'Mine' }, { h4: 'A', type: undefined, description: undefined, playlist: 'playlist_play Mine' }],
    [{ title: 'A', showPlaylistInfo: true, playlistName: '' }, { h4: 'A', type: undefined, description: undefined, playlist: undefined }],
    [{ title: 'A', showPlaylistInfo: false, playlistName: 'Mine' }, { h4: 'A', type: undefined, description: undefined, playlist: undefined }],
  ] as [Inputs, Record<string, string | undefined>][])('renders %j', async (inputs, expected) => {
    const { text, el } = await render(inputs);
    expect({
      h4: text('h4'),
      type: text('.type-badge'),
      description: text('p.description'),
      playlist: text('.playlist-badge')?.replace('playlist_play', 'playlist_play '),
    }).toEqual(expected);
    if (inputs.type) expect(el.querySelector('.type-badge')!.classList.contains(inputs.type)).toBe(true);
  });

  it('emits on a click anywhere on the card', async () => {
    const { el, fixture } = await render({ title: 'A' });
    (el.querySelector('h4') as HTMLElement).click();
    (el.querySelector('mat-card') as HTMLElement).click();
    expect(fixture.componentInstance.clicks).toBe(2);
  });
});

@Component({
  imports: [SearchResultItemComponent],
  template: `
    <app-search-result-item
      [title]="inputs().title ?? ''"
      [description]="inputs().description ?? ''"
      [posterUrl]="inputs().posterUrl ?? ''"
      [type]="inputs().type ?? ''"
      [playlistName]="inputs().playlistName ?? ''"
      [showPlaylistInfo]="inputs().showPlaylistInfo ?? false"
      (itemClick)="clicks = clicks + 1"
    />
  `,
})
class HostComponent {
  readonly inputs = signal<Inputs>({});
  clicks = 0;
}
