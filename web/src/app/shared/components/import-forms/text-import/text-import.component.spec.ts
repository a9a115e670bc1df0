import { TestBed } from '@angular/core/testing';

import { provideTestTranslations } from '../../../../services/testing/translations';
import { TextImportComponent } from './text-import.component';

describe('TextImportComponent', () => {
  it.each([
    ['', false],
    ['   \n ', true],
    ['#EXTM3U\n#EXTINF:-1,One\nhttp://x/1', true],
  ])('the text %j can be submitted: %s, and goes out as typed', async (value, valid) => {
    TestBed.configureTestingModule({ providers: [provideTestTranslations('en')] });
    const fixture = TestBed.createComponent(TextImportComponent);
    await fixture.whenStable();
    const added: string[] = [];
    fixture.componentInstance.textAdded.subscribe((text) => added.push(text));
    fixture.componentInstance.text.setValue(value);
    fixture.detectChanges();
    const el = fixture.nativeElement as HTMLElement;
    expect((el.querySelector('[data-test="import"]') as HTMLButtonElement).disabled).toBe(!valid);
    expect(el.querySelector('textarea')!.placeholder).toBe('#EXTM3U url-tvg=...');
    el.querySelector('form')!.dispatchEvent(new Event('submit'));
    expect(added).toEqual(valid ? [value] : []);
  });
});
