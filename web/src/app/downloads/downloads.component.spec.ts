import { Location } from '@angular/common';
import { signal } from '@angular/core';
import { ComponentFixture, TestBed } from '@angular/core/testing';

import { IS_DESKTOP_HOST } from '../desktop-host';
import { type DownloadItem, DownloadService, formatBytes } from '../services/download.service';
import { provideTestTranslations } from '../services/testing/translations';
import { createdAtText, progressLine, storedSizeLine } from './download-display';
import { DEFAULT_POSTER, DownloadsComponent } from './downloads.component';

const FOLDER = '/home/viewer/Downloads';

function item(change: Partial<DownloadItem> = {}): DownloadItem {
  return {
    id: 1,
    download_id: 'd-1',
    playlist_id: 'p1',
    content_title: 'Filme',
    content_type: 'movie',
    poster_url: '',
    file_path: null,
    status: 'downloading',
    progress: 0,
    downloaded_bytes: 0,
    total_bytes: null,
    error_message: null,
    created_at: '2025-01-05 17:03:00',
    updated_at: '2025-01-05 17:03:00',
    ...change,
  };
}

/** The page's view of the service: its two signals and the operations, each a spy. */
function fakeService(rows: DownloadItem[] = []) {
  const active = signal<ReadonlyMap<string, DownloadItem>>(new Map());
  const tick = signal(0);
  return {
    active,
    tick,
    activeDownloads: active.asReadonly(),
    completionTick: tick.asReadonly(),
    getDefaultFolder: vi.fn(async () => FOLDER),
    getDownloads: vi.fn(async () => rows),
    changeDownloadFolder: vi.fn(async (): Promise<string | null> => null),
    openFolder: vi.fn(async (_: string) => undefined),
    openFile: vi.fn(async (_: string) => undefined),
    deleteFile: vi.fn(async (_: string) => undefined),
    deleteDownload: vi.fn(async (_: number) => undefined),
    cancelDownload: vi.fn(async (_: string, __: number) => undefined),
    formatBytes,
  };
}

describe('DownloadsComponent', () => {
  const tz = process.env['TZ'];
  let service: ReturnType<typeof fakeService>;
  /** How often the page asked for the service. */
  let made = 0;
  let fixture: ComponentFixture<DownloadsComponent>;

  beforeAll(() => {
    // Three hours behind UTC all year.
    process.env['TZ'] = 'America/Sao_Paulo';
  });
  afterAll(() => {
    process.env['TZ'] = tz;
  });

  async function open(rows: DownloadItem[] = [], live: DownloadItem[] = [], folder?: Promise<string>, desktop = true) {
    service = fakeService(rows);
    if (folder) service.getDefaultFolder.mockReturnValueOnce(folder);
    service.active.set(new Map(live.map((entry) => [entry.download_id, entry])));
    TestBed.configureTestingModule({
      imports: [DownloadsComponent],
      providers: [
        provideTestTranslations('pt'),
        { provide: IS_DESKTOP_HOST, useValue: desktop },
        { provide: DownloadService, useFactory: () => (made++, service) },
        { provide: Location, useValue: { back: vi.fn() } },
      ],
    });
    fixture = TestBed.createComponent(DownloadsComponent);
    await fixture.whenStable();
  }

  const page = () => fixture.nativeElement as HTMLElement;
  const text = (selector: string) => page().querySelector(selector)?.textContent?.replace(/\s+/g, ' ').trim() ?? null;
  const all = (selector: string) => [...page().querySelectorAll<HTMLElement>(selector)];
  // Waits until every answer the service's operations gave has landed (those they led to
  // included), then renders.
  const settle = async () => {
    for (let seen = -1; ; ) {
      const answers = (Object.values(service) as unknown[])
        .filter((operation) => vi.isMockFunction(operation))
        .flatMap((operation) => operation.mock.results.map((result) => result.value));
      if (answers.length === seen) return;
      seen = answers.length;
      await Promise.allSettled(answers);
      await fixture.whenStable();
    }
  };
  const click = async (element: Element | undefined) => {
    (element as HTMLElement).click();
    await settle();
  };

  describe('sections', () => {
    it('shows the empty state without a stored heading when nothing is stored or running', async () => {
      await open();
      expect(text('.empty-text')).toBe('Nenhum conteúdo baixado ainda.');
      expect(text('.empty-hint')).toBe('Use o botão Baixar nos filmes e episódios para salvar conteúdo offline.');
      expect(page().querySelector('.empty-hint strong')?.textContent).toBe('Baixar');
      expect([all('.section-title').length, all('.active-section').length]).toEqual([0, 0]);
    });

    it('lists running downloads apart, leaves them out of the stored list, and shows no empty state', async () => {
      const running = item({ download_id: 'run', progress: 42, downloaded_bytes: 1.2 * 1024 ** 3, total_bytes: 2.9 * 1024 ** 3 });
      const second = item({ id: 2, download_id: 'run-2', content_type: 'episode', content_title: 'Ep' });
      await open([item({ download_id: 'run', status: 'downloading' })], [running, second]);

      expect(all('.section-title').map((h) => h.textContent?.replace(/sync|check_circle/, '').trim())).toEqual(['Em andamento (2)', 'Concluídos']);
      expect(all('.active-card .progress-line').map((l) => l.textContent?.trim())).toEqual(['42% • 1.2 GB / 2.9 GB', '0 B']);
      expect(all('.active-card .type-chip').map((c) => c.textContent?.trim())).toEqual(['Filme', 'Episódio']);
      expect(all('.saved-card')).toHaveLength(0);
      expect(page().querySelector('.empty-state')).toBeNull();
      // A download without a size has no share to show.
      expect(all('mat-progress-bar').map((bar) => bar.getAttribute('mode'))).toEqual(['determinate', 'indeterminate']);
    });

    it('follows the live map as it changes', async () => {
      // A stored row whose download is taken up again after a reload shows as running only.
      await open([item({ id: 9, download_id: 'run', status: 'failed' })]);
      expect(all('.saved-card')).toHaveLength(1);
      service.active.set(new Map([['run', item({ download_id: 'run' })]]));
      await fixture.whenStable();
      expect([all('.saved-card').length, all('.active-card').length]).toEqual([0, 1]);
      service.active.set(new Map([['run', item({ download_id: 'run', progress: 99.5, downloaded_bytes: 995, total_bytes: 1000 })]]));
      await fixture.whenStable();
      expect(text('.active-card .progress-line')).toBe('100% • 995 B / 1000 B');
      service.active.set(new Map());
      await fixture.whenStable();
      expect(all('.active-card')).toHaveLength(0);
    });

    it('a download that failed leaves the running ones for the stored list, with its reason and no cancel', async () => {
      const reason = 'Stream não encontrado (404) — o link pode ter expirado';
      await open([], [item({ id: 7, download_id: 'bad' }), item({ id: 8, download_id: 'run' })]);
      expect(all('.active-card').map((card) => card.dataset['downloadId'])).toEqual(['bad', 'run']);
      // The service drops the failed one, with its row written, and raises the counter.
      service.getDownloads.mockResolvedValueOnce([item({ id: 7, download_id: 'bad', status: 'failed', error_message: reason }), item({ id: 8, download_id: 'run' })]);
      service.active.set(new Map([['run', item({ id: 8, download_id: 'run' })]]));
      service.tick.set(1);
      await settle();
      expect(all('.active-card').map((card) => card.dataset['downloadId'])).toEqual(['run']);
      expect(all('.saved-card').map((card) => [card.dataset['downloadId'], card.classList.contains('failed')])).toEqual([['bad', true]]);
      expect(text('.saved-card .status-badge')).toBe('errorFalhou');
      expect(text('.saved-card .error-line')).toBe(`error_outline${reason}`);
      expect(page().querySelector('.saved-card .cancel-button')).toBeNull();
    });

    it.each([
      ['while a download runs', [item({ id: 9, download_id: 'run' })], ['Em andamento (1)', 'Concluídos', 'Falharam (2)']],
      ['with nothing running', [], ['Concluídos', 'Falharam (2)']],
    ])('lists failed rows apart from completed ones %s, each card with what arrived', async (_case, live, headings) => {
      await open(
        [
          item({ id: 1, download_id: 'cut', status: 'failed', downloaded_bytes: 256 * 1024, total_bytes: 2.9 * 1024 ** 2, error_message: 'reset' }),
          item({ id: 2, download_id: 'done', status: 'completed', file_path: `${FOLDER}/Filme.mp4`, downloaded_bytes: 2048, total_bytes: 2048 }),
          item({ id: 3, download_id: 'refused', status: 'failed', error_message: '404' }),
        ],
        live,
      );
      expect(all('.section-title').map((h) => h.textContent?.replace(/^(sync|check_circle|error)/, '').trim())).toEqual(headings);
      const cards = (section: string) => all(`${section} .saved-card`).map((card) => [card.dataset['downloadId'], card.querySelector('.size-line')?.textContent?.trim() ?? null]);
      expect(cards('.saved-section')).toEqual([['done', '2 KB']]);
      expect(cards('.failed-section')).toEqual([['cut', '256 KB / 2.9 MB'], ['refused', null]]);
    });

    it('reads the table again on every completion, showing only "Carregando..." while it reads', async () => {
      await open([], [item({ download_id: 'run' })]);
      let finish!: (rows: DownloadItem[]) => void;
      service.getDownloads.mockImplementationOnce(() => new Promise((resolve) => (finish = resolve)));
      service.active.set(new Map());
      service.tick.set(1);
      await fixture.whenStable();
      expect(text('.saved-section')).toBe('Carregando...');

      finish([item({ download_id: 'run', status: 'completed', file_path: `${FOLDER}/Filme.mp4` })]);
      await settle();
      expect(text('.saved-card .status-badge')).toBe('check_circleConcluído');
      expect(service.getDownloads).toHaveBeenCalledTimes(2);
    });
  });

  describe('stored cards', () => {
    it('show badge, playlist, file name, size and local date of a completed row', async () => {
      await open([
        item({ status: 'completed', file_path: `${FOLDER}/Filme.mp4`, total_bytes: 1536, playlist_name: 'My Server', poster_url: 'http://img/p.jpg' }),
      ]);
      expect(text('.status-badge')).toBe('check_circleConcluído');
      expect(text('.playlist-line')).toBe('playlist_playMy Server');
      expect(text('.file-line')).toBe('insert_drive_fileFilme.mp4');
      expect(text('.size-line')).toBe('1.5 KB');
      expect(text('.date-line')).toBe('5 Jan 2025, 14:03');
      expect(all('.play-button, .file-folder-button')).toHaveLength(2);
    });

    it.each([
      ['failed', 'errorFalhou', true],
      ['cancelled', 'cancelCancelado', false],
      ['pending', '', false],
    ])('mark a %s row with its badge and no file actions', async (status, badge, failed) => {
      await open([item({ status: status as DownloadItem['status'], file_path: `${FOLDER}/Filme.mp4`, content_type: 'episode' })]);
      expect(text('.status-badge')).toBe(badge);
      expect(page().querySelector('.saved-card')?.classList.contains('failed')).toBe(failed);
      expect(all('.play-button, .file-folder-button, .file-line, .size-line, .playlist-line')).toHaveLength(0);
      expect(text('.poster-placeholder')).toBe('live_tv');
    });

    it('show why a failed row failed, in the host\'s words', async () => {
      const reason = 'No space left on device (os error 28)';
      await open([item({ status: 'failed', error_message: reason }), item({ id: 2, download_id: 'd-2', status: 'completed', error_message: 'old' })]);
      expect(all('.error-line').map((line) => line.textContent?.trim())).toEqual([`error_outline${reason}`]);
    });

    it('fall back to the default poster when the image fails', async () => {
      await open([item({ status: 'completed', poster_url: 'http://127.0.0.1:9/missing.jpg' })]);
      const image = page().querySelector<HTMLImageElement>('img.poster')!;
      image.dispatchEvent(new Event('error'));
      expect(image.getAttribute('src')).toBe(DEFAULT_POSTER);
    });
  });

  describe('actions', () => {
    it('removes a completed entry with its file, even when the file is already gone', async () => {
      await open([item({ status: 'completed', file_path: `${FOLDER}/Filme.mp4` }), item({ id: 2, download_id: 'd-2', status: 'failed', file_path: '/x.mp4' })]);
      service.deleteFile.mockRejectedValueOnce('Erro ao excluir arquivo: No such file or directory (os error 2)');
      await click(all('.remove-button')[0]);
      await click(all('.remove-button')[0]);

      expect(service.deleteFile.mock.calls).toEqual([[`${FOLDER}/Filme.mp4`]]);
      expect(service.deleteDownload.mock.calls).toEqual([[1], [2]]);
      expect(page().querySelector('.empty-state')).not.toBeNull();
      expect(service.getDownloads).toHaveBeenCalledTimes(1);
    });

    it('keeps an entry whose row cannot be deleted', async () => {
      await open([item({ status: 'failed' })]);
      service.deleteDownload.mockRejectedValueOnce('database is locked');
      await click(all('.remove-button')[0]);
      expect(all('.saved-card')).toHaveLength(1);
    });

    it.each([
      [`${FOLDER}/Filme.mp4`, FOLDER],
      ['/srv/a\\b/Filme.mp4', '/srv/a\\b'],
      ['Filme.mp4', FOLDER],
    ])('opens the folder of %j as %j and plays the file itself', async (path, folder) => {
      await open([item({ status: 'completed', file_path: path })]);
      await click(page().querySelector('.file-folder-button')!);
      await click(page().querySelector('.play-button')!);
      expect(service.openFolder.mock.calls).toEqual([[folder]]);
      expect(service.openFile.mock.calls).toEqual([[path]]);
    });

    it('cancels a running download by its ids', async () => {
      await open([], [item({ id: 7, download_id: 'run' })]);
      await click(page().querySelector('.cancel-button')!);
      expect(service.cancelDownload.mock.calls).toEqual([['run', 7]]);
    });

    it('keeps "Abrir pasta" off until the folder is read, and a dismissed picker keeps the folder', async () => {
      let answer!: (folder: string) => void;
      await open([], [], new Promise((resolve) => (answer = resolve)));
      expect(text('.current-folder')).toBe('Carregando...');
      expect(page().querySelector<HTMLButtonElement>('.open-folder')!.disabled).toBe(true);

      answer(FOLDER);
      await settle();
      await click(page().querySelector('.change-folder')!);
      expect(text('.current-folder')).toBe(FOLDER);
      service.changeDownloadFolder.mockResolvedValueOnce('/media/films');
      await click(page().querySelector('.change-folder')!);
      await click(page().querySelector('.open-folder')!);
      expect(service.openFolder.mock.calls).toEqual([['/media/films']]);
    });
  });

  describe('in a browser', () => {
    it('says in one line that the desktop program downloads: no spinner, no folder, no buttons, no service', async () => {
      made = 0;
      await open([item({ status: 'completed' })], [item({ download_id: 'run' })], undefined, false);
      expect(text('.desktop-only')).toBe('Os downloads são feitos apenas pela versão desktop do aplicativo.');
      expect(text('.page-title')).toBe('downloadDownloads');
      expect(page().textContent).not.toContain('Carregando...');
      expect(page().textContent).not.toContain('Baixar');
      expect(all('.folder-line, .open-folder, .change-folder, .active-section, .saved-section, .download-card')).toEqual([]);
      expect(all('button').map((b) => b.className.includes('back-button'))).toEqual([true]);
      // Nothing asks the host, whose calls all fail here.
      expect(made).toBe(0);
    });
  });
});

describe('card texts', () => {
  it.each([
    [{ progress: 42, downloaded_bytes: 1.2 * 1024 ** 3, total_bytes: 2.9 * 1024 ** 3 }, '42% • 1.2 GB / 2.9 GB'],
    [{ progress: 99.5, downloaded_bytes: 10, total_bytes: 20 }, '100% • 10 B / 20 B'],
    [{ progress: 0, downloaded_bytes: 0, total_bytes: 2048 }, '0%'],
    [{ progress: null, downloaded_bytes: 0, total_bytes: 0 }, '0%'],
    [{ progress: 0, downloaded_bytes: 3 * 1024 * 1024, total_bytes: null }, '3 MB'],
  ])('progress line of %j is %j', (values, line) => {
    expect(progressLine(values, formatBytes)).toBe(line);
  });

  it.each<[Partial<DownloadItem>, string | null]>([
    [{ status: 'completed', downloaded_bytes: 1536, total_bytes: 1536 }, '1.5 KB'],
    [{ status: 'completed', downloaded_bytes: 0, total_bytes: null }, null],
    [{ status: 'failed', downloaded_bytes: 256 * 1024, total_bytes: 2 * 1024 ** 2 }, '256 KB / 2 MB'],
    [{ status: 'failed', downloaded_bytes: 4 * 1024 ** 2, total_bytes: null }, '4 MB'],
    [{ status: 'failed', downloaded_bytes: 0, total_bytes: 2 * 1024 ** 2 }, '0 B / 2 MB'],
    [{ status: 'failed', downloaded_bytes: 0, total_bytes: null }, null],
  ])('stored size line of %j is %j', (values, line) => {
    expect(storedSizeLine({ status: 'completed', downloaded_bytes: 0, total_bytes: null, ...values }, formatBytes)).toBe(line);
  });

  it('reads stored times as UTC and live ISO times as they are', () => {
    const tz = process.env['TZ'];
    process.env['TZ'] = 'America/Sao_Paulo';
    try {
      expect(createdAtText('2025-01-05 17:03:00')).toBe('5 Jan 2025, 14:03');
      expect(createdAtText('2025-12-31T23:30:00.000Z')).toBe('31 Dec 2025, 20:30');
      expect(createdAtText('')).toBe('');
    } finally {
      process.env['TZ'] = tz;
    }
  });
});
