import 'fake-indexeddb/auto';
import { TestBed } from '@angular/core/testing';
import { IDBFactory } from 'fake-indexeddb';

import { PENDING, type PortalRequest } from '../testing/fake-portal-bus';
import { StalkerTestBed, setUpStalkerTestBed, settle } from '../testing/stalker-test-bed';
import { StalkerMainContainerComponent } from './stalker-main-container.component';

const channels = Array.from({ length: 30 }, (_, i) => ({ id: String(100 + i), name: `Channel ${String(30 - i).padStart(2, '0')}`, cmd: `ffrt ${i}`, logo: '' }));

function portal(request: PortalRequest) {
  const { action, type, p } = request.params as Record<string, string | number>;
  if (action === 'get_genres') return { js: [{ id: 'g-1', title: 'News' }] };
  if (action === 'get_categories') return { js: [{ id: 10, title: 'Action' }] };
  if (action === 'get_ordered_list' && type === 'itv') return { js: { total_items: 30, data: channels.slice((Number(p) - 1) * 14, Number(p) * 14) } };
  if (action === 'create_link') return { js: { cmd: 'ffmpeg http://127.0.0.1/clip.mp4' } };
  return { js: { data: [] } };
}

describe('StalkerMainContainerComponent', () => {
  let bed: StalkerTestBed;

  beforeEach(async () => {
    globalThis.indexedDB = new IDBFactory();
    bed = await setUpStalkerTestBed({ favorites: [{ id: 101, category_id: 'itv', name: 'Channel 29' }] });
    bed.bus.respond = portal;
  });

  async function open() {
    const fixture = TestBed.createComponent(StalkerMainContainerComponent);
    await settle();
    await fixture.whenStable();
    return fixture;
  }

  const text = (el: HTMLElement) => el.textContent!.replace(/\s+/g, ' ').trim();
  const rows = (el: HTMLElement) => [...el.querySelectorAll<HTMLElement>('.channel-row')];
  const loadMore = (el: HTMLElement) => el.querySelector<HTMLButtonElement>('.load-more');

  it('lists the categories of the content type under "Todas as categorias", with placeholders while they load', async () => {
    bed.bus.respond = () => PENDING;
    const loading = await open();
    expect(loading.nativeElement.querySelectorAll('.placeholder-row')).toHaveLength(20);
    bed.bus.requests[0].answer({ js: [{ id: 10, title: 'Action' }] });
    await settle();
    await loading.whenStable();
    const el: HTMLElement = loading.nativeElement;
    expect(text(el.querySelector('.sidebar-title')!)).toBe('Todas as categorias');
    expect(text(el.querySelector('app-category-view')!)).toContain('Action');
    expect(text(el.querySelector('.select-category')!)).toBe('Selecionar categoria');
  });

  it('shows the error view when the categories cannot be read', async () => {
    bed.bus.respond = () => undefined;
    const el: HTMLElement = (await open()).nativeElement;
    expect(text(el.querySelector('app-playlist-error-view')!)).toContain('Algo deu errado');
  });

  it('pages a live genre 14 + 14 + 2 with its Load More button, then shows no button', async () => {
    bed.store.setSelectedContentType('itv');
    const fixture = await open();
    const el: HTMLElement = fixture.nativeElement;
    fixture.componentInstance.categoryClicked({ category_id: 'g-1' });
    await settle();
    await fixture.whenStable();
    expect(text(el.querySelector('.sidebar-title')!)).toBe('News');
    for (const [count, label] of [[14, 'Load More (Page 1)'], [28, 'Load More (Page 2)']] as const) {
      expect(rows(el)).toHaveLength(count);
      expect(text(loadMore(el)!)).toBe(label);
      loadMore(el)!.click();
      await fixture.whenStable();
      await settle();
      await fixture.whenStable();
    }
    expect(rows(el)).toHaveLength(30);
    expect(loadMore(el)).toBeNull();
    expect(text(rows(el)[0])).toContain('Channel 01');
  });

  it('stars a channel without playing it, toasting at once; a click on the row plays it', async () => {
    bed.store.setSelectedContentType('itv');
    const fixture = await open();
    const el: HTMLElement = fixture.nativeElement;
    fixture.componentInstance.categoryClicked({ category_id: 'g-1' });
    await settle();
    await fixture.whenStable();
    const stars = () => rows(el).map((row) => text(row.querySelector('.star-button')!));
    // The stored favourite's id is a number; the channel's is text.
    expect(stars().filter((star) => star === 'star')).toHaveLength(1);

    const row = rows(el).find((r) => text(r).includes('Channel 30'))!;
    row.querySelector<HTMLButtonElement>('.star-button')!.click();
    expect(bed.toasts.calls[0]).toEqual(['Added to favorites', undefined, { duration: 1000 }]);
    await settle();
    await fixture.whenStable();
    expect(bed.toasts.calls[1][0]).toBe('Adicionado aos favoritos');
    expect(bed.played.calls).toEqual([]);
    const stored = (await bed.stored()).favorites!.at(-1) as Record<string, unknown>;
    expect(stored).toMatchObject({ id: '100', category_id: 'itv', title: 'Channel 30', cover: '' });

    row.querySelector<HTMLButtonElement>('.star-button')!.click();
    expect(bed.toasts.calls[2][0]).toBe('Removed from favorites');
    await settle();
    expect((await bed.stored()).favorites).toHaveLength(1);

    row.click();
    await settle();
    expect(bed.store.selectedItem()!.id).toBe('100');
    expect(bed.played.calls).toEqual([['http://127.0.0.1/clip.mp4', 'Channel 30', '']]);
    expect(bed.bus.sent('create_link')[0].params).toMatchObject({ type: 'itv', cmd: 'ffrt 0' });
  });
});
