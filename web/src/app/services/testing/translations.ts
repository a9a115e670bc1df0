// Test providers that load the real language files from public/assets/i18n.
// @ts-ignore -- Node's types are in the test program only when another file pulls them in
import { readFileSync } from 'node:fs';
// @ts-ignore -- as above
import { resolve } from 'node:path';
import { EnvironmentProviders, Provider, inject, provideEnvironmentInitializer } from '@angular/core';
import { TranslateService, TranslationObject, provideTranslateService } from '@ngx-translate/core';

export function languageFile(code: string): TranslationObject {
  return JSON.parse(readFileSync(resolve('public/assets/i18n', `${code}.json`), 'utf8')) as TranslationObject;
}

/** ngx-translate with "pt" and "en" loaded, "pt" as the fallback and `lang` in use. */
export function provideTestTranslations(lang: 'pt' | 'en' = 'pt'): (Provider | EnvironmentProviders)[] {
  return [
    provideTranslateService({ fallbackLang: 'pt', lang }),
    provideEnvironmentInitializer(() => {
      const translate = inject(TranslateService);
      translate.setTranslation('pt', languageFile('pt'));
      translate.setTranslation('en', languageFile('en'));
      translate.setFallbackLang('pt');
      translate.use(lang);
    }),
  ];
}
