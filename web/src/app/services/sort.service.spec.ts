import { firstValueFrom } from 'rxjs';

import { DEFAULT_SORT_OPTIONS, SORT_OPTIONS_STORAGE_KEY, SortBy, SortOrder, SortService } from './sort.service';

describe('SortService', () => {
  beforeEach(() => localStorage.clear());

  describe('stored options', () => {
    it.each([
      ['nothing stored', null, DEFAULT_SORT_OPTIONS],
      ['a valid record', '{"by":"name","order":"asc"}', { by: 'name', order: 'asc' }],
      ['a record with an extra field', '{"by":"name","order":"asc","x":1}', { by: 'name', order: 'asc', x: 1 }],
      ['an unknown sort key', '{"by":"title","order":"asc"}', DEFAULT_SORT_OPTIONS],
      ['a JSON number', '7', DEFAULT_SORT_OPTIONS],
    ])('start from %s', async (_case, stored, expected) => {
      if (stored !== null) localStorage.setItem(SORT_OPTIONS_STORAGE_KEY, stored);
      expect(await firstValueFrom(new SortService().getSortOptions())).toEqual(expected);
    });

    it('falls back to the default with one console error on text that is not JSON', async () => {
      localStorage.setItem(SORT_OPTIONS_STORAGE_KEY, '{oops');
      const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
      expect(await firstValueFrom(new SortService().getSortOptions())).toEqual(DEFAULT_SORT_OPTIONS);
      expect(logged).toHaveBeenCalledTimes(1);
      logged.mockRestore();
    });

    it('publishes and stores a new choice', async () => {
      const service = new SortService();
      service.setSortOptions({ by: SortBy.NAME, order: SortOrder.DESC });
      expect(await firstValueFrom(service.getSortOptions())).toEqual({ by: 'name', order: 'desc' });
      expect(await firstValueFrom(new SortService().getSortOptions())).toEqual({ by: 'name', order: 'desc' });
    });
  });

  describe('sortPlaylists', () => {
    const alpha = { title: 'alpha', importDate: '2024-01-02T00:00:00.000Z' };
    const beta = { title: 'Beta', importDate: '2024-03-01T00:00:00.000Z' };
    const news = { title: 'News', importDate: '2024-02-01T00:00:00.000Z' };
    const newsLower = { title: 'news', importDate: 'not a date' };

    it.each([
      ['name asc', { by: SortBy.NAME, order: SortOrder.ASC }, [beta, news, alpha, newsLower], [alpha, beta, news, newsLower]],
      ['name asc keeps equal titles in order', { by: SortBy.NAME, order: SortOrder.ASC }, [newsLower, news], [newsLower, news]],
      ['name desc', { by: SortBy.NAME, order: SortOrder.DESC }, [alpha, beta], [beta, alpha]],
      ['date desc', { by: SortBy.DATE_ADDED, order: SortOrder.DESC }, [alpha, beta, news], [beta, news, alpha]],
      ['date asc', { by: SortBy.DATE_ADDED, order: SortOrder.ASC }, [beta, alpha], [alpha, beta]],
      ['an unknown key', { by: 'size' as SortBy, order: SortOrder.ASC }, [beta, alpha], [beta, alpha]],
    ])('%s', (_case, options, given, expected) => {
      const copy = [...given];
      expect(new SortService().sortPlaylists(given, options)).toEqual(expected);
      expect(given).toEqual(copy);
    });
  });
});
