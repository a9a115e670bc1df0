import 'fake-indexeddb/auto';

import { provideHttpClient } from '@angular/common/http';
import { HttpTestingController, provideHttpClientTesting } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';
import { firstValueFrom } from 'rxjs';

import { SettingsService } from './settings.service';

describe('SettingsService', () => {
  let service: SettingsService;

  beforeEach(() => {
    TestBed.configureTestingModule({ providers: [provideHttpClient(), provideHttpClientTesting()] });
    service = TestBed.inject(SettingsService);
    document.body.className = 'mat-app-background';
  });

  it.each([
    ['DARK_THEME', false, true],
    ['DARK_THEME', true, true],
    ['LIGHT_THEME', true, false],
    ['LIGHT_THEME', false, false],
    ['SEPIA', true, true],
    ['SEPIA', false, false],
  ])('changeTheme(%s) with the dark class %s leaves it %s', (theme, before, after) => {
    document.body.classList.toggle('dark-theme', before);
    service.changeTheme(theme);
    expect(document.body.classList.contains('dark-theme')).toBe(after);
    expect(document.body.classList.contains('mat-app-background')).toBe(true);
  });

  it('keeps values as they are under their key and reads an absent key as undefined', async () => {
    const record = { theme: 'DARK_THEME', epgUrl: ['a', ''] };
    await firstValueFrom(service.setValueInKeyValueStore('settings', record, true), { defaultValue: undefined });
    expect(await firstValueFrom(service.getValueFromKeyValueStore('settings'))).toEqual(record);
    expect(await firstValueFrom(service.getValueFromKeyValueStore('nothing-here'))).toBeUndefined();
  });

  it('answers the latest version name and fails with a logged error otherwise', async () => {
    const http = TestBed.inject(HttpTestingController);
    const ok = firstValueFrom(service.getAppVersion());
    http.expectOne((request) => request.url.endsWith('/api/latest-version.php')).flush({ name: '2.1.0' });
    expect(await ok).toBe('2.1.0');

    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const failed = firstValueFrom(service.getAppVersion());
    http.expectOne((request) => request.url.endsWith('/api/latest-version.php')).flush('down', { status: 503, statusText: 'Down' });
    await expect(failed).rejects.toThrow();
    expect(logged).toHaveBeenCalledWith('Erro ao verificar versão:', expect.anything());
    logged.mockRestore();
  });
});
