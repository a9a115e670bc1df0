import { TestBed } from '@angular/core/testing';
import { Store } from '@ngrx/store';

import { addPlaylist } from '../../../../state';
import { provideTestTranslations } from '../../../../services/testing/translations';
import { StalkerPortalImportComponent, transformPortalUrl } from './stalker-portal-import.component';

async function setup() {
  const store = { dispatch: vi.fn() };
  TestBed.configureTestingModule({ providers: [provideTestTranslations('en'), { provide: Store, useValue: store }] });
  const fixture = TestBed.createComponent(StalkerPortalImportComponent);
  await fixture.whenStable();
  const added = vi.fn();
  fixture.componentInstance.addClicked.subscribe(added);
  return { fixture, component: fixture.componentInstance, store, added, el: fixture.nativeElement as HTMLElement };
}

describe('StalkerPortalImportComponent', () => {
  it.each([
    ['http://portal.tv:8080/c', 'http://portal.tv:8080/portal.php'],
    ['http://portal.tv:8080/c/', 'http://portal.tv:8080/portal.php'],
    ['http://portal.tv/stalker_portal/c', 'http://portal.tv/stalker_portal/portal.php'],
    ['http://portal.tv/c/stalker_portal/c', 'http://portal.tv/c/stalker_portal/portal.php'],
    ['http://portal.tv/portal.php', 'http://portal.tv/portal.php'],
    ['http://portal.tv/c/index.html', 'http://portal.tv/c/index.html'],
    ['http://portal.tv/stalker_portal', 'http://portal.tv/stalker_portal'],
    ['http://portal.tv/abc', 'http://portal.tv/abc'],
  ])('rewrites %s to %s', (url, expected) => {
    expect(transformPortalUrl(url)).toBe(expected);
  });

  it.each([
    ['http://portal.tv/c', '00:1A:79:aa:bb:cc', true],
    ['file:///portal/c', 'anything goes', true],
    ['https://portal.tv/c', ' ', true],
    ['HTTP://portal.tv/c', '00:1A:79:00:00:01', false],
    ['ftp://portal.tv/c', '00:1A:79:00:00:01', false],
    ['http://portal tv/c', '00:1A:79:00:00:01', false],
    ['http://portal.tv/"c', '00:1A:79:00:00:01', false],
    ['http://', '00:1A:79:00:00:01', false],
    // Refused before it can reach the portal's cookie header.
    ['http://portal.tv/c', '00:1A:79:00:00:01\r\nX-Evil: 1', false],
    ['http://portal.tv/c', '00:1A:79:00:00:01; token=x', false],
    ['http://portal.tv/c', '00:1A,79', false],
    ['http://portal.tv/c', '', false],
  ])('with the address %j and the MAC %j the form is valid: %s', async (portalUrl, macAddress, valid) => {
    const { component, fixture, el, store } = await setup();
    component.form.patchValue({ title: 'Sala', portalUrl, macAddress });
    fixture.detectChanges();
    expect((el.querySelector('[data-test="add"]') as HTMLButtonElement).disabled).toBe(!valid);
    component.addPlaylist();
    expect(store.dispatch).toHaveBeenCalledTimes(valid ? 1 : 0);
  });

  it('stores the eight fields with the rewritten address, then emits addClicked', async () => {
    const { component, store, added } = await setup();
    const { _id, importDate } = component.form.getRawValue();
    component.form.patchValue({ title: 'Sala', portalUrl: 'http://portal.tv/stalker_portal/c/', macAddress: '001a79AABBCC' });
    component.addPlaylist();
    expect(store.dispatch).toHaveBeenCalledWith(
      addPlaylist({
        playlist: {
          _id,
          title: 'Sala',
          macAddress: '001a79AABBCC',
          password: '',
          username: '',
          portalUrl: 'http://portal.tv/stalker_portal/portal.php',
          importDate,
          userAgent: '',
        },
      }),
    );
    expect(Object.keys(store.dispatch.mock.calls[0][0].playlist)).toEqual(
      ['_id', 'title', 'macAddress', 'password', 'username', 'portalUrl', 'importDate', 'userAgent'],
    );
    expect(added).toHaveBeenCalledTimes(1);
    expect(new Date(importDate).toISOString()).toBe(importDate);
  });

  it('shows the hint until the address field is left invalid, then the error text', async () => {
    const { component, fixture, el } = await setup();
    const text = () => el.querySelector('.portal-url')!.textContent!;
    fixture.detectChanges();
    expect(text()).toContain('Must be a valid URL with protocol');
    component.form.controls.portalUrl.setValue('ftp://x');
    component.form.controls.portalUrl.markAsTouched();
    fixture.detectChanges();
    expect(text()).toContain('The value is not a valid URL');
    expect(text()).not.toContain('Must be a valid URL with protocol');
  });
});
