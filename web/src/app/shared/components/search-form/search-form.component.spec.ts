import { Component, signal, viewChild } from '@angular/core';
import { TestBed } from '@angular/core/testing';

import { provideTestTranslations } from '../../../services/testing/translations';
import { MAX_SEARCH_TERM_LENGTH, SearchFilterOption, SearchFormComponent } from './search-form.component';

const STALKER_FILTERS: SearchFilterOption[] = [
  { key: 'vod', translationKey: 'PORTALS.SIDEBAR.MOVIES', label: 'Movies' },
  { key: 'series', translationKey: 'PORTALS.SIDEBAR.SERIES', label: 'Series' },
];

async function render(config: SearchFilterOption[], filters: Record<string, boolean>, single = false) {
  TestBed.configureTestingModule({ providers: [provideTestTranslations('pt')] });
  const fixture = TestBed.createComponent(HostComponent);
  const host = fixture.componentInstance;
  host.config.set(config);
  host.filters = filters;
  host.single.set(single);
  await fixture.whenStable();
  const el: HTMLElement = fixture.nativeElement;
  const input = el.querySelector('input[matInput]') as HTMLInputElement;
  const type = (text: string) => {
    input.value = text;
    input.dispatchEvent(new Event('input'));
  };
  const boxes = () => [...el.querySelectorAll<HTMLInputElement>('mat-checkbox input[type=checkbox]')];
  return { fixture, host, el, input, type, boxes };
}

describe('SearchFormComponent', () => {
  afterEach(() => vi.useRealTimers());

  describe('publishing the term', () => {
    it.each([
      ['three keys within 500 ms', [[0, 'a'], [200, 'ab'], [400, 'abc']], [[500, 'abc']]],
      ['two keys 600 ms apart', [[0, 'a'], [600, 'ab']], [[500, 'a'], [1100, 'ab']]],
      ['a key deleted again', [[0, 'a'], [100, '']], []],
    ] as [string, [number, string][], [number, string][]][])('%s', async (_, keys, expected) => {
      const { type, host } = await render([], {});
      vi.useFakeTimers();
      const start = Date.now();
      let elapsed = 0;
      for (const [at, text] of keys) {
        vi.advanceTimersByTime(at - elapsed);
        elapsed = at;
        type(text);
      }
      vi.advanceTimersByTime(2000);
      expect(host.terms.map(([at, term]) => [at - start, term])).toEqual(expected);
    });

    it('keeps the keys typed between a publish and the next render', async () => {
      const { fixture, type, host, input } = await render([], {});
      vi.useFakeTimers();
      type('Fi');
      vi.advanceTimersByTime(500);
      // A key the busy page handles before it renders the published term.
      type('Fil');
      vi.useRealTimers();
      await fixture.whenStable();
      expect(input.value).toBe('Fil');
      type('Film');
      await new Promise((done) => setTimeout(done, 600));
      expect(host.terms.map(([, term]) => term)).toEqual(['Fi', 'Film']);
    });

    it('shows a term written by the host and starts no timer', async () => {
      const { fixture, host, input } = await render([], {});
      host.term.set('news');
      await fixture.whenStable();
      expect(input.value).toBe('news');
      vi.useFakeTimers();
      vi.advanceTimersByTime(1000);
      expect(host.terms).toEqual([]);
    });

    it('bounds the term: the field takes 100 characters and a longer value is published cut', async () => {
      const { type, host, input } = await render([], {});
      expect(input.maxLength).toBe(MAX_SEARCH_TERM_LENGTH);
      vi.useFakeTimers();
      type('x'.repeat(1000));
      vi.advanceTimersByTime(600);
      expect(host.terms.map(([, term]) => term)).toEqual(['x'.repeat(100)]);
    });

    it('publishes nothing once removed from the page', async () => {
      const { fixture, type, host } = await render([], {});
      vi.useFakeTimers();
      type('abc');
      fixture.destroy();
      vi.advanceTimersByTime(1000);
      expect(host.terms).toEqual([]);
    });
  });

  it('has no checkbox row without filters and labels the field "Search"', async () => {
    const { el } = await render([], {});
    expect(el.querySelector('.filters')).toBeNull();
    expect(el.querySelector('mat-label')?.textContent?.trim()).toBe('Search');
    expect(el.querySelector('input')!.getAttribute('spellcheck')).toBe('false');
  });

  it('labels boxes by translation first, then by label', async () => {
    const { el } = await render([...STALKER_FILTERS, { key: 'radio', label: 'Radio' }], { vod: true });
    expect([...el.querySelectorAll('mat-checkbox')].map((b) => b.textContent!.trim())).toEqual([
      'Filmes',
      'Séries',
      'Radio',
    ]);
  });

  it.each([
    [true, { vod: false, series: true }],
    [false, { vod: true, series: true }],
  ])('with single selection %s, ticking series leaves %j and reports it', async (single, expected) => {
    const filters = { vod: true, series: false };
    const { boxes, host, fixture } = await render(STALKER_FILTERS, filters, single);
    boxes()[1].click();
    await fixture.whenStable();
    expect(filters).toEqual(expected);
    expect(host.events).toEqual([['filtersChange', filters], ['search']]);
    expect(host.events[0][1]).toBe(filters);
    expect(boxes().map((b) => b.checked)).toEqual([expected.vod, expected.series]);
  });

  it('lets single selection untick the only ticked box', async () => {
    const filters = { vod: true, series: false };
    const { boxes, fixture } = await render(STALKER_FILTERS, filters, true);
    boxes()[0].click();
    await fixture.whenStable();
    expect(filters).toEqual({ vod: false, series: false });
  });

  it('puts the focus into the field on request', async () => {
    const { host, input } = await render([], {});
    host.form().focusSearchInput();
    expect(document.activeElement).toBe(input);
  });
});

@Component({
  imports: [SearchFormComponent],
  template: `
    <app-search-form
      [filterConfig]="config()"
      [filters]="filters"
      [singleSelection]="single()"
      [searchTerm]="term()"
      (searchTermChange)="terms.push([now(), $event]); term.set($event)"
      (filtersChange)="events.push(['filtersChange', $event])"
      (search)="events.push(['search'])"
    />
  `,
})
class HostComponent {
  readonly config = signal<SearchFilterOption[]>([]);
  filters: Record<string, boolean> = {};
  readonly single = signal(false);
  readonly term = signal('');
  readonly terms: [number, string][] = [];
  readonly events: unknown[][] = [];
  readonly form = viewChild.required(SearchFormComponent);
  now(): number {
    return Date.now();
  }
}
