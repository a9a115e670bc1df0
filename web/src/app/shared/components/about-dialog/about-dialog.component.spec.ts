import { TestBed } from '@angular/core/testing';
import { MAT_DIALOG_DATA } from '@angular/material/dialog';
import { TranslateService, provideTranslateService } from '@ngx-translate/core';

import { AboutDialogComponent } from './about-dialog.component';

describe('AboutDialogComponent', () => {
  it.each([
    ['pt', 'Versão: 2.0.0', 'Sobre o Corvane'],
    ['en', 'Version: 2.0.0', 'About Corvane'],
  ])('in %s shows "%s" under "%s"', async (lang, versionLine, title) => {
    TestBed.configureTestingModule({
      providers: [provideTranslateService({ fallbackLang: 'pt' }), { provide: MAT_DIALOG_DATA, useValue: '2.0.0' }],
    });
    const translate = TestBed.inject(TranslateService);
    translate.setTranslation('pt', { ABOUT: { TITLE: 'Sobre o Corvane', VERSION: 'Versão' } });
    translate.setTranslation('en', { ABOUT: { TITLE: 'About Corvane', VERSION: 'Version' } });
    translate.use(lang);
    const fixture = TestBed.createComponent(AboutDialogComponent);
    await fixture.whenStable();
    const element = fixture.nativeElement as HTMLElement;
    expect(element.querySelector('.about-version')?.textContent?.trim()).toBe(versionLine);
    expect(element.querySelector('h2')?.textContent?.trim()).toBe(title);
    expect(element.querySelector('img')?.getAttribute('src')).toBe('./assets/icons/icon-tv-256.png');
  });
});
