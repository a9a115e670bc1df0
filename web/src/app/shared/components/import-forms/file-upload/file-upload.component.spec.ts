import { TestBed } from '@angular/core/testing';
import { By } from '@angular/platform-browser';
import { Store } from '@ngrx/store';

import { IS_DESKTOP_HOST } from '../../../../desktop-host';
import { HOST_IPC } from '../../../../services/host-client';
import { FakeHostIpc } from '../../../../services/testing/fake-host-ipc';
import { trackCalls } from '../../../../services/testing/settled';
import { parsePlaylist } from '../../../../state';
import { provideTestTranslations } from '../../../../services/testing/translations';
import { DRAG_OVER_BACKGROUND, DragDropFileUploadDirective, RESTING_BACKGROUND } from './drag-drop-file-upload.directive';
import { FileSelectedEvent, FileUploadComponent, fileNameOf } from './file-upload.component';

async function setup(desktop: boolean, ipc = new FakeHostIpc()) {
  const store = { dispatch: vi.fn() };
  TestBed.configureTestingModule({
    providers: [
      provideTestTranslations('en'),
      { provide: Store, useValue: store },
      { provide: HOST_IPC, useValue: ipc },
      { provide: IS_DESKTOP_HOST, useValue: desktop },
    ],
  });
  const fixture = TestBed.createComponent(FileUploadComponent);
  await fixture.whenStable();
  const component = fixture.componentInstance;
  const events = { selected: [] as FileSelectedEvent[], rejected: [] as string[], added: 0, closed: 0 };
  component.fileSelected.subscribe((e) => events.selected.push(e));
  component.fileRejected.subscribe((name) => events.rejected.push(name));
  component.addClicked.subscribe(() => events.added++);
  component.closeDialog.subscribe(() => events.closed++);
  const el = fixture.nativeElement as HTMLElement;
  const zone = el.querySelector('[data-test="drop-zone"]') as HTMLElement;
  return { fixture, component, store, ipc, events, el, zone };
}

const file = (name: string, type: string, body = '#EXTM3U\n') => new File([body], name, { type });

function dropEvent(type: string, files: File[] = []): DragEvent {
  const event = new Event(type, { bubbles: true, cancelable: true }) as DragEvent;
  Object.defineProperty(event, 'dataTransfer', { value: { files: Object.assign([...files], { item: (i: number) => files[i] }) } });
  return event;
}

describe('FileUploadComponent', () => {
  it('shows the drop zone texts and a hidden multi-file field', async () => {
    const { el } = await setup(false);
    expect(el.textContent?.replace(/\s+/g, ' ').trim()).toContain('upload_file Drag & drop files here or choose a playlist');
    const input = el.querySelector('input[type=file]') as HTMLInputElement;
    expect([input.name, input.accept, input.multiple]).toEqual(['playlist', '.m3u,.m3u8', true]);
  });

  it.each([
    ['audio/x-mpegurl', true],
    ['application/vnd.apple.mpegurl', true],
    ['application/octet-stream', true],
    ['', false],
    ['text/plain', false],
  ])('a dropped file of type %j is accepted: %s', async (type, accepted) => {
    const { zone, events } = await setup(false);
    zone.dispatchEvent(dropEvent('drop', [file('tv.m3u', type)]));
    // A refusal is said at once; an accepted file is read asynchronously.
    if (accepted) await vi.waitFor(() => expect(events.selected.length).toBe(1), { timeout: 10_000 });
    expect(events.rejected).toEqual(accepted ? [] : ['tv.m3u']);
    expect(events.selected.length).toBe(accepted ? 1 : 0);
    expect(events.added).toBe(accepted ? 1 : 0);
  });

  it('of two dropped files reads only the first, and hands over its text', async () => {
    const { zone, events } = await setup(false);
    const reads = vi.spyOn(FileReader.prototype, 'readAsText');
    zone.dispatchEvent(dropEvent('drop', [file('a.m3u', 'audio/mpegurl', '#EXTM3U\nA'), file('b.m3u', 'audio/mpegurl')]));
    // Reading starts as the files are dropped: one read, of the first.
    expect(reads.mock.calls.map(([read]) => (read as File).name)).toEqual(['a.m3u']);
    await vi.waitFor(() => expect(events.selected.length).toBeGreaterThan(0), { timeout: 10_000 });
    expect(events.selected.map((e) => [e.file.name, (e.uploadEvent.target as FileReader).result])).toEqual([['a.m3u', '#EXTM3U\nA']]);
  });

  it('changes its look while files are dragged over it and stops the browser default', async () => {
    const { zone, fixture } = await setup(false);
    const directive = fixture.debugElement.query(By.directive(DragDropFileUploadDirective)).injector.get(DragDropFileUploadDirective);
    expect(directive.background()).toBe(RESTING_BACKGROUND);
    const over = dropEvent('dragover');
    zone.dispatchEvent(over);
    expect(over.defaultPrevented).toBe(true);
    expect(directive.background()).toBe(DRAG_OVER_BACKGROUND);
    zone.dispatchEvent(dropEvent('drop'));
    expect(directive.background()).toBe(RESTING_BACKGROUND);
  });

  it('in a browser a click opens the page picker, never the host', async () => {
    const { zone, el, ipc } = await setup(false);
    const click = vi.spyOn(el.querySelector('input[type=file]') as HTMLInputElement, 'click').mockImplementation(() => undefined);
    zone.click();
    expect(click).toHaveBeenCalledTimes(1);
    expect(ipc.calls).toEqual([]);
  });

  it('on the desktop a click opens the host dialog, reads the file and parses it under its bare name', async () => {
    const ipc = new FakeHostIpc()
      .handle('plugin:dialog|open', () => 'C:\\Users\\ana\\Listas\\canais.m3u8')
      .handle('plugin:fs|read_text_file', () => '#EXTM3U\n#EXTINF:-1,One\nhttp://x/1\n');
    const { zone, store, events } = await setup(true, ipc);
    zone.click();
    await vi.waitFor(() => expect(events.closed).toBe(1));
    expect(ipc.callsOf('plugin:dialog|open')).toEqual([
      { multiple: false, directory: false, filters: [{ name: 'Playlist files', extensions: ['m3u', 'm3u8'] }] },
    ]);
    expect(ipc.callsOf('plugin:fs|read_text_file')).toEqual([{ path: 'C:\\Users\\ana\\Listas\\canais.m3u8' }]);
    expect(store.dispatch).toHaveBeenCalledWith(
      parsePlaylist({
        uploadType: 'FILE',
        playlist: '#EXTM3U\n#EXTINF:-1,One\nhttp://x/1\n',
        title: 'canais.m3u8',
        path: 'C:\\Users\\ana\\Listas\\canais.m3u8',
      }),
    );
    expect(events.closed).toBe(1);
  });

  it.each([
    ['a cancelled dialog', null, false],
    ['an unreadable file', '/tmp/gone.m3u', true],
  ])('%s sends nothing and leaves the form open', async (_, answer: string | null, unreadable: boolean) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const ipc = new FakeHostIpc()
      .handle('plugin:dialog|open', () => answer)
      .handle('plugin:fs|read_text_file', () => (unreadable ? Promise.reject('No such file or directory (os error 2)') : '#EXTM3U'));
    const { zone, store, events, component } = await setup(true, ipc);
    const opens = trackCalls(component as unknown as { openHostDialog(): Promise<void> }, 'openHostDialog');
    zone.click();
    // The dialog's work has ended: the answer taken, the read failed (and logged) or never made.
    expect(opens.calls).toHaveLength(1);
    await opens.all();
    expect(errors).toHaveBeenCalledTimes(unreadable ? 1 : 0);
    expect(store.dispatch).not.toHaveBeenCalled();
    expect(events.closed).toBe(0);
  });

  it.each([
    ['/home/ana/tv.m3u', 'tv.m3u'],
    ['C:\\a\\b.m3u8', 'b.m3u8'],
    ['plain.m3u', 'plain.m3u'],
  ])('the title of %s is %s', (path, name) => {
    expect(fileNameOf(path)).toBe(name);
  });
});
