import { TestBed } from '@angular/core/testing';

import { IS_DESKTOP_HOST } from '../../../../desktop-host';
import { provideTestTranslations } from '../../../../services/testing/translations';
import { UrlUploadComponent } from './url-upload.component';

async function setup(desktop: boolean) {
  TestBed.configureTestingModule({ providers: [provideTestTranslations('en'), { provide: IS_DESKTOP_HOST, useValue: desktop }] });
  const fixture = TestBed.createComponent(UrlUploadComponent);
  await fixture.whenStable();
  const added: string[] = [];
  fixture.componentInstance.urlAdded.subscribe((url) => added.push(url));
  return { fixture, component: fixture.componentInstance, el: fixture.nativeElement as HTMLElement, added };
}

describe('UrlUploadComponent', () => {
  it.each([
    ['http://example.com/tv.m3u', true],
    ['https://example.com/get.php?u=a&p=b', true],
    ['http://', true],
    ['', false],
    [' http://example.com/tv.m3u', false],
    ['HTTP://example.com/tv.m3u', false],
    ['ftp://example.com/tv.m3u', false],
    ['http://example.com/\nsecond-line', false],
  ])('the address %j is accepted: %s', async (value, valid) => {
    const { fixture, component, el, added } = await setup(true);
    component.url.setValue(value);
    fixture.detectChanges();
    const button = el.querySelector('[data-test="add"]') as HTMLButtonElement;
    expect(button.disabled).toBe(!valid);
    el.querySelector('form')!.dispatchEvent(new Event('submit'));
    expect(added).toEqual(valid ? [value] : []);
  });

  it.each([
    [true, false],
    [false, true],
  ])('inside the desktop host (%s) the CORS note shows: %s', async (desktop, shown) => {
    const { el } = await setup(desktop);
    expect(el.querySelector('[data-test="cors-note"]') !== null).toBe(shown);
    expect((el.querySelector('input') as HTMLInputElement).placeholder).toBe('Playlist URL (m3u, m3u8)');
  });
});
