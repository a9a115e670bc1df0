import { provideHttpClient } from '@angular/common/http';
import { TestBed } from '@angular/core/testing';
import { By } from '@angular/platform-browser';
import { MAT_DIALOG_DATA, MatDialogRef } from '@angular/material/dialog';
import { MatSnackBar } from '@angular/material/snack-bar';
import { Store } from '@ngrx/store';
import { TranslateService } from '@ngx-translate/core';

import { DataService } from '../../../services/data.service';
import { parsePlaylist } from '../../../state';
import { FileUploadComponent } from '../import-forms/file-upload/file-upload.component';
import { TextImportComponent } from '../import-forms/text-import/text-import.component';
import { UrlUploadComponent } from '../import-forms/url-upload/url-upload.component';
import { XtreamCodeImportComponent } from '../import-forms/xtream-code-import/xtream-code-import.component';
import { provideTestTranslations } from '../../../services/testing/translations';
import { AddPlaylistDialogComponent, AddPlaylistDialogData } from './add-playlist-dialog.component';

async function open(data: AddPlaylistDialogData, lang: 'pt' | 'en' = 'pt') {
  const store = { dispatch: vi.fn() };
  const dialogRef = { close: vi.fn() };
  const snackBar = { open: vi.fn() };
  const dataService = { sendIpcEvent: vi.fn().mockResolvedValue(undefined) };
  TestBed.configureTestingModule({
    providers: [
      provideTestTranslations(lang),
      provideHttpClient(),
      { provide: MAT_DIALOG_DATA, useValue: data },
      { provide: MatDialogRef, useValue: dialogRef },
      { provide: Store, useValue: store },
      { provide: MatSnackBar, useValue: snackBar },
      { provide: DataService, useValue: dataService },
    ],
  });
  const fixture = TestBed.createComponent(AddPlaylistDialogComponent);
  await fixture.whenStable();
  const form = <T>(type: new (...args: any[]) => T): T | undefined =>
    fixture.debugElement.query(By.directive(type))?.componentInstance;
  return { fixture, el: fixture.nativeElement as HTMLElement, store, dialogRef, snackBar, dataService, form };
}

describe('AddPlaylistDialogComponent', () => {
  it.each([
    ['server-list', 'app-xtream-code-import'],
    ['xtream', 'app-xtream-code-import'],
    ['file', 'app-file-upload'],
    ['url', 'app-url-upload'],
    ['text', 'app-text-import'],
    ['stalker', 'app-stalker-portal-import'],
    ['something-else', null],
  ])('opened with %s shows the fixed title over %s', async (type, selector) => {
    const { el } = await open({ type }, 'en');
    expect(el.querySelector('[mat-dialog-title]')?.textContent?.trim()).toBe('Adicionar Lista');
    const content = el.querySelector('mat-dialog-content')!;
    expect(content.children.length).toBe(selector ? 1 : 0);
    if (selector) expect(content.firstElementChild!.tagName.toLowerCase()).toBe(selector);
  });

  it.each([
    [{ type: 'xtream', serverUrl: 'http://a', serverName: 'A' }, 'http://a', 'A'],
    [{ type: 'server-list', serverUrl: 'http://a' }, 'http://a', undefined],
    [{ type: 'xtream', serverName: 'A' }, undefined, undefined],
    [{ type: 'xtream', serverUrl: '', serverName: 'A' }, undefined, undefined],
  ])('hands the login %j as %s / %s', async (data, url, name) => {
    const { form } = await open(data);
    const login = form(XtreamCodeImportComponent)!;
    expect(login.initialServerUrl()).toBe(url);
    expect(login.initialServerName()).toBe(name);
  });

  it('closes after the login added a playlist', async () => {
    const { form, dialogRef } = await open({ type: 'server-list' });
    form(XtreamCodeImportComponent)!.addClicked.emit();
    expect(dialogRef.close).toHaveBeenCalledWith();
  });

  it.each([
    ['with a path', { path: '/home/u/list.m3u' }, { path: '/home/u/list.m3u' }],
    ['without a path in a browser', {}, {}],
  ])('parses a chosen file %s and closes', async (_, extra, expectedPath) => {
    const { form, store, dialogRef } = await open({ type: 'file' });
    const file = Object.assign(new File(['#EXTM3U'], 'list.m3u'), extra);
    form(FileUploadComponent)!.fileSelected.emit({
      uploadEvent: { target: { result: '#EXTM3U\n' } } as unknown as ProgressEvent<FileReader>,
      file,
    });
    expect(store.dispatch).toHaveBeenCalledWith(
      parsePlaylist({ uploadType: 'FILE', playlist: '#EXTM3U\n', title: 'list.m3u', ...expectedPath }),
    );
    expect(Object.keys(store.dispatch.mock.calls[0][0])).toEqual(
      ['uploadType', 'playlist', 'title', ...Object.keys(expectedPath), 'type'],
    );
    expect(dialogRef.close).toHaveBeenCalled();
  });

  it('reports a rejected file in a toast that stays and keeps the dialog open', async () => {
    const { form, snackBar, dialogRef } = await open({ type: 'file' });
    form(FileUploadComponent)!.fileRejected.emit('movie.mp4');
    expect(snackBar.open).toHaveBeenCalledWith('Arquivo rejeitado, formato de arquivo não suportado movie.mp4.');
    expect(dialogRef.close).not.toHaveBeenCalled();
  });

  it.each([
    ['http://example.com/lists/tv.m3u', 'tv.m3u'],
    ['http://example.com/lists/', ''],
  ])('sends the URL %s with the title %j and closes at once', async (url, title) => {
    const { form, dataService, dialogRef } = await open({ type: 'url' });
    form(UrlUploadComponent)!.urlAdded.emit(url);
    expect(dataService.sendIpcEvent).toHaveBeenCalledWith('PLAYLIST:PARSE_PLAYLIST_BY_URL', { title, url });
    expect(dialogRef.close).toHaveBeenCalled();
  });

  it.each([['pt'], ['en']] as const)('stores pasted text under the %s title of the moment', async (lang) => {
    const { form, store } = await open({ type: 'text' }, lang);
    form(TextImportComponent)!.textAdded.emit('#EXTM3U');
    const title = TestBed.inject(TranslateService).instant('HOME.IMPORTED_AS_TEXT');
    expect(title).not.toBe('HOME.IMPORTED_AS_TEXT');
    expect(store.dispatch).toHaveBeenCalledWith(parsePlaylist({ uploadType: 'TEXT', playlist: '#EXTM3U', title }));
  });
});
