import { Language } from '../settings-store/settings.model';
import { localeOfLanguage, shortLocalDate } from './interface-locale';

describe('dates in the interface language', () => {
  // Noon UTC on 3 July 2027: the same day in every zone of the table, and day ≠ month.
  const july3 = new Date(Date.UTC(2027, 6, 3, 12));

  it.each([
    ['pt', '03/07/2027'],
    ['en', '7/3/2027'],
    ['de', '3.7.2027'],
    ['fr', '03/07/2027'],
    ['nl', '3-7-2027'],
    ['ja', '2027/7/3'],
    ['zhtw', '2027/7/3'],
    ['pl', '3.07.2027'],
    // Unknown or missing: Portuguese, the default language.
    ['xx', '03/07/2027'],
    [null, '03/07/2027'],
  ])('%s writes 3 July 2027 as %s', (code, text) => {
    for (const zone of ['America/Sao_Paulo', 'UTC', 'Asia/Tokyo']) expect(shortLocalDate(july3, localeOfLanguage(code), zone)).toBe(text);
  });

  it('has a locale every date formatter knows for each interface language', () => {
    for (const code of Object.values(Language)) {
      const locale = localeOfLanguage(code);
      expect(Intl.DateTimeFormat.supportedLocalesOf([locale]), code).toEqual([locale]);
    }
  });
});
