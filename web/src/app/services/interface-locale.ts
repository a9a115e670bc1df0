import { Signal, computed, inject } from '@angular/core';
import { TranslateService } from '@ngx-translate/core';

import { Language } from '../settings-store/settings.model';

/** The locale whose date order each interface language reads in (the codes are ours, not BCP 47). */
const LOCALES: Record<Language, string> = {
  [Language.ARABIC]: 'ar',
  [Language.MOROCCAN_ARABIC]: 'ar-MA',
  [Language.ENGLISH]: 'en-US',
  [Language.KOREAN]: 'ko-KR',
  [Language.RUSSIAN]: 'ru-RU',
  [Language.GERMAN]: 'de-DE',
  [Language.SPANISH]: 'es-ES',
  [Language.CHINESE]: 'zh-CN',
  [Language.TRADITIONAL_CHINESE]: 'zh-TW',
  [Language.FRENCH]: 'fr-FR',
  [Language.ITALIAN]: 'it-IT',
  [Language.TURKISH]: 'tr-TR',
  [Language.JAPANESE]: 'ja-JP',
  [Language.DUTCH]: 'nl-NL',
  [Language.BELARUSIAN]: 'be-BY',
  [Language.POLISH]: 'pl-PL',
  [Language.PORTUGUESE]: 'pt-BR',
};

/** The locale of an interface language; Portuguese, the default language, for an unknown one. */
export function localeOfLanguage(code: string | null | undefined): string {
  return LOCALES[code as Language] ?? LOCALES[Language.PORTUGUESE];
}

/** An instant's date in the locale's short form (pt-BR: 03/07/2027), in the local time zone. */
export function shortLocalDate(date: Date, locale: string, timeZone?: string): string {
  return date.toLocaleDateString(locale, timeZone ? { timeZone } : undefined);
}

/** The locale of the interface language in effect; follows a language switch. */
export function injectInterfaceLocale(): Signal<string> {
  const translate = inject(TranslateService);
  return computed(() => localeOfLanguage(translate.currentLang() ?? translate.getFallbackLang()));
}
