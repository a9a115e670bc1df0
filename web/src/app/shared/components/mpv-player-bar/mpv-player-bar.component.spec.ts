import { TestBed } from '@angular/core/testing';
import { MatSnackBar } from '@angular/material/snack-bar';

import type { MpvProcess } from '../../../../../shared/host-commands';
import { IS_DESKTOP_HOST } from '../../../desktop-host';
import { HOST_IPC } from '../../../services/host-client';
import { FakeHostIpc } from '../../../services/testing/fake-host-ipc';
import { trackCalls } from '../../../services/testing/settled';
import { maskStreamUrl } from './mask-stream-url';
import { MPV_BAR_SPACE, MpvPlayerBarComponent } from './mpv-player-bar.component';

describe('maskStreamUrl', () => {
  it.each([
    ['http://srv:8080/movie/alice/s3cret/1001.mp4', 'http://srv:8080/movie/***/***/1001.mp4'],
    ['http://srv/live/a/b/7.ts', 'http://srv/live/***/***/7.ts'],
    ['http://srv/xc/SERIES/averyveryverylongname/x/55.mkv', 'http://srv/xc/SERIES/***/***/55.mkv'],
    ['http://alice:s3cret@srv/movie/alice/s3cret/1.mp4', 'http://srv/movie/***/***/1.mp4'],
    ['https://a@b:c@srv/clip.mp4', 'https://srv/clip.mp4'],
    ['http://srv/get.php?username=alice&password=s3cret&type=m3u', 'http://srv/get.php?username=***&password=***&type=m3u'],
    ['http://srv/p?PassWord=x&user=keep#frag', 'http://srv/p?PassWord=***&user=keep#frag'],
    ['http://srv/movie/1.mp4', 'http://srv/movie/***'],
    ['http://srv/other/alice/s3cret/1.mp4', 'http://srv/other/alice/s3cret/1.mp4'],
    ['http://movie/a/b', 'http://movie/a/b'],
    ['not an address', 'not an address'],
  ])('%s shows as %s', (address, shown) => {
    expect(maskStreamUrl(address)).toBe(shown);
  });
});

const record = (id: number, extra: Partial<MpvProcess> = {}): MpvProcess => ({
  id,
  url: `http://127.0.0.1:9/movie/alice/s3cret/${id}.mp4`,
  start_time: 1,
  last_known_time: null,
  title: `Film ${id}`,
  thumbnail: 'http://127.0.0.1:9/poster.png',
  ...extra,
});

describe('MpvPlayerBarComponent', () => {
  let ipc: FakeHostIpc;
  let toasts: unknown[][];
  let hostCalls: ReturnType<typeof trackCalls<FakeHostIpc>>;

  async function render(list: MpvProcess[]) {
    ipc = new FakeHostIpc().handle('get_active_mpv_processes', () => list);
    hostCalls = trackCalls(ipc, 'invoke');
    toasts = [];
    TestBed.configureTestingModule({
      providers: [
        { provide: HOST_IPC, useValue: ipc },
        { provide: IS_DESKTOP_HOST, useValue: true },
        { provide: MatSnackBar, useValue: { open: (...args: unknown[]) => toasts.push(args) } },
      ],
    });
    const fixture = TestBed.createComponent(MpvPlayerBarComponent);
    await settle(fixture);
    return fixture;
  }

  /** Waits until every host call so far has been answered, then draws. */
  async function settle(fixture: { whenStable(): Promise<unknown>; detectChanges(): void }) {
    await hostCalls.all();
    fixture.detectChanges();
    await fixture.whenStable();
  }

  afterEach(() => vi.restoreAllMocks());

  it('renders nothing while no mpv runs', async () => {
    const fixture = await render([]);
    expect(fixture.nativeElement.innerHTML.replace(/<!--.*?-->/g, '').trim()).toBe('');
  });

  it('shows one row per process with title, poster and the address without credentials', async () => {
    const fixture = await render([record(1001), record(1002, { thumbnail: '' })]);
    const rows = [...fixture.nativeElement.querySelectorAll('.mpv-row')] as HTMLElement[];
    expect(rows.map((row) => row.querySelector('.title')?.textContent)).toEqual(['Film 1001', 'Film 1002']);
    expect(rows.map((row) => row.querySelector('.address')?.textContent)).toEqual([
      'http://127.0.0.1:9/movie/***/***/1001.mp4',
      'http://127.0.0.1:9/movie/***/***/1002.mp4',
    ]);
    expect(rows[0].querySelector('.address')?.getAttribute('title')).toBe('http://127.0.0.1:9/movie/***/***/1001.mp4');
    expect(rows[0].querySelector('img')?.getAttribute('alt')).toBe('Film 1001');
    expect(rows[1].querySelector('img')).toBeNull();
    expect(rows[1].querySelector('.placeholder mat-icon')?.textContent).toBe('live_tv');
    expect(fixture.nativeElement.textContent).not.toMatch(/alice|s3cret/);
  });

  it('replaces a poster that fails to load with the default one', async () => {
    const fixture = await render([record(1)]);
    const image = fixture.nativeElement.querySelector('img') as HTMLImageElement;
    image.dispatchEvent(new Event('error'));
    expect(image.getAttribute('src')).toBe('./assets/images/default-poster.png');
  });

  it('closes through the host; the row leaves only when the host reports the end', async () => {
    const fixture = await render([record(1), record(2)]);
    (fixture.nativeElement.querySelector('.mpv-row button.close') as HTMLButtonElement).click();
    await settle(fixture);
    expect(ipc.callsOf('close_mpv_process')).toEqual([{ processId: 1 }]);
    expect(fixture.nativeElement.querySelectorAll('.mpv-row').length).toBe(2);
    ipc.emit('mpv-process-removed', record(1));
    await vi.waitFor(() => {
      fixture.detectChanges();
      expect([...fixture.nativeElement.querySelectorAll('.title')].map((e: Element) => e.textContent)).toEqual(['Film 2']);
    });
    expect(toasts).toEqual([]);
  });

  it('keeps its height free at the bottom of the window while it shows, also while a second screen with a bar opens', async () => {
    const barHeight = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      return { height: this.classList.contains('mpv-bar') ? 87.5 : 0 } as DOMRect;
    });
    const space = () => document.documentElement.style.getPropertyValue(MPV_BAR_SPACE);
    const leaving = await render([record(1)]);
    expect(space()).toBe('88px');
    const opening = TestBed.createComponent(MpvPlayerBarComponent);
    await settle(opening);
    leaving.destroy();
    expect(space()).toBe('88px');
    ipc.emit('mpv-process-removed', record(1));
    await vi.waitFor(() => {
      opening.detectChanges();
      expect(space()).toBe('');
    });
    expect(barHeight).toHaveBeenCalled();
  });

  it('says so when the host refuses to close, and keeps the row', async () => {
    const fixture = await render([record(1)]);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    ipc.handle('close_mpv_process', () => Promise.reject('No running MPV process with id 1'));
    (fixture.nativeElement.querySelector('button.close') as HTMLButtonElement).click();
    await vi.waitFor(() => expect(toasts).toHaveLength(1));
    await settle(fixture);
    expect(toasts).toEqual([['Failed to close MPV: No running MPV process with id 1', 'Close', { duration: 5000 }]]);
    expect(fixture.nativeElement.querySelectorAll('.mpv-row').length).toBe(1);
  });
});
