import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { MatDialog } from '@angular/material/dialog';
import { Router, provideRouter } from '@angular/router';
import { MockStore, provideMockStore } from '@ngrx/store/testing';
import { TranslateService } from '@ngx-translate/core';

import type { ConfirmDialogData } from '../confirm-dialog/confirm-dialog.component';
import { DialogService } from '../../services/dialog.service';
import { PlaylistInfoComponent } from '../playlist-info/playlist-info.component';
import { provideTestTranslations } from '../../../services/testing/translations';
import { removePlaylist, selectCurrentPlaylist } from '../../../state';
import { PlaylistErrorViewComponent } from './playlist-error-view.component';

const PLAYLIST = { _id: 'p-1', title: 'My portal' };

async function render(inputs: { viewType?: string; showActionButtons?: boolean }, current: unknown = PLAYLIST) {
  const confirms: ConfirmDialogData[] = [];
  const dialog = { open: vi.fn() };
  TestBed.configureTestingModule({
    providers: [
      provideRouter([]),
      provideTestTranslations('pt'),
      provideMockStore({ selectors: [{ selector: selectCurrentPlaylist, value: current }] }),
      { provide: MatDialog, useValue: dialog },
      { provide: DialogService, useValue: { openConfirmDialog: (data: ConfirmDialogData) => confirms.push(data) } },
    ],
  });
  const fixture = TestBed.createComponent(HostComponent);
  if (inputs.viewType !== undefined) fixture.componentInstance.viewType.set(inputs.viewType);
  if (inputs.showActionButtons !== undefined) fixture.componentInstance.buttons.set(inputs.showActionButtons);
  await fixture.whenStable();
  const store = TestBed.inject(MockStore);
  const dispatch = vi.spyOn(store, 'dispatch');
  const navigate = vi.spyOn(TestBed.inject(Router), 'navigate').mockResolvedValue(true);
  const el: HTMLElement = fixture.nativeElement;
  const click = (selector: string) => (el.querySelector(selector) as HTMLElement).click();
  return { fixture, el, store, dispatch, navigate, dialog, confirms, click };
}

describe('PlaylistErrorViewComponent', () => {
  // Selector overrides are module-wide; other suites need the real selector back.
  afterEach(() => TestBed.inject(MockStore).resetSelectors());

  it.each([
    [undefined, 'img', './assets/images/broken-tv.svg'],
    ['ERROR', 'img', './assets/images/broken-tv.svg'],
    ['EMPTY_CATEGORY', 'img', './assets/images/empty-category.svg'],
    ['NO_SEARCH_RESULTS', 'mat-icon', 'search'],
    ['SOMETHING', null, null],
  ])('for the view type %s shows %s %s with the texts', async (viewType, tag, what) => {
    const { el } = await render({ viewType });
    const picture = el.querySelector('.picture')!;
    if (tag === null) expect(picture.children.length).toBe(0);
    else if (tag === 'img') expect(picture.querySelector('img')!.getAttribute('src')).toBe(what);
    else expect(picture.querySelector('mat-icon')!.textContent!.trim()).toBe(what);
    expect(el.querySelector('h3')!.textContent).toBe('Algo deu errado');
    expect(el.querySelector('.text')!.textContent).toContain('Erro desconhecido');
  });

  it.each([
    [true, ['homeInício', 'settingsConfigurações da Lista de Reprodução', 'deleteExcluir']],
    [false, []],
  ])('with showActionButtons %s has the buttons %j', async (showActionButtons, labels) => {
    const { el } = await render({ showActionButtons });
    expect([...el.querySelectorAll('.actions button')].map((b) => b.textContent!.replace(/\s+/g, ''))).toEqual(
      labels.map((l) => l.replace(/\s+/g, '')),
    );
  });

  it('routes home', async () => {
    const { click, navigate } = await render({});
    click('.home-button');
    expect(navigate).toHaveBeenCalledWith(['/']);
  });

  it('opens the information dialog with the current playlist', async () => {
    const { click, dialog } = await render({});
    click('.settings-button');
    expect(dialog.open).toHaveBeenCalledWith(PlaylistInfoComponent, { data: PLAYLIST });
  });

  it('asks in the language of the click, then removes the current playlist and routes home', async () => {
    const { click, confirms, dispatch, navigate, store } = await render({});
    await TestBed.inject(TranslateService).use('en').toPromise();
    click('.delete-button');
    expect([confirms[0].title, confirms[0].message]).toEqual([
      'Remove playlist',
      'Are you sure you want to delete this playlist completely?',
    ]);
    expect(dispatch).not.toHaveBeenCalled();
    // The playlist is read when the user confirms, not when the dialog opened.
    store.overrideSelector(selectCurrentPlaylist, { _id: 'p-2' } as never);
    store.refreshState();
    confirms[0].onConfirm();
    expect(dispatch).toHaveBeenCalledWith(removePlaylist({ playlistId: 'p-2' }));
    expect(navigate).toHaveBeenCalledWith(['/']);
  });

  it('leaves everything as it is when the question is not confirmed', async () => {
    const { click, confirms, dispatch, navigate } = await render({});
    click('.delete-button');
    expect(confirms).toHaveLength(1);
    expect(dispatch).not.toHaveBeenCalled();
    expect(navigate).not.toHaveBeenCalled();
  });

  it('does not fail without a current playlist', async () => {
    const { click, confirms, dispatch, dialog, navigate } = await render({}, null);
    click('.settings-button');
    expect(dialog.open).not.toHaveBeenCalled();
    click('.delete-button');
    confirms[0].onConfirm();
    expect(dispatch).not.toHaveBeenCalled();
    expect(navigate).toHaveBeenCalledWith(['/']);
  });
});

@Component({
  imports: [PlaylistErrorViewComponent],
  template: `
    <app-playlist-error-view
      [title]="'Algo deu errado'"
      [description]="'Erro desconhecido, por favor tente novamente mais tarde'"
      [viewType]="viewType()"
      [showActionButtons]="buttons()"
    />
  `,
})
class HostComponent {
  readonly viewType = signal<string>('ERROR');
  readonly buttons = signal(true);
}
