import { TestBed } from '@angular/core/testing';
import { MatSnackBar } from '@angular/material/snack-bar';

import { isDownloadProgress, type DownloadProgress } from '../../../shared/host-commands';
import { DatabaseService, SQL_CLIENT, type DownloadRow } from './database.service';
import { splitDownloadPath } from './download-paths';
import { DOWNLOAD_FOLDER_STORAGE, DownloadService, FOLDER_KEY, formatBytes, newDownloadId } from './download.service';
import { HOST_IPC } from './host-client';
import { FakeHostIpc } from './testing/fake-host-ipc';
import { createSqliteFixture, type SqliteFixture } from './testing/sqlite-fixture';

const FOLDER = '/home/viewer/Downloads';

function event(download_id: string, change: Partial<DownloadProgress> = {}): DownloadProgress {
  return {
    download_id,
    progress: 0,
    downloaded_bytes: 0,
    total_bytes: null,
    status: 'downloading',
    file_path: `${FOLDER}/Film.mp4`,
    error: null,
    ...change,
  };
}

/** A host command that the test answers later. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

describe('DownloadService', () => {
  let ipc: FakeHostIpc;
  let sqlite: SqliteFixture;
  let storage: Map<string, string>;
  let toasts: unknown[][];
  let transfers: Map<string, ReturnType<typeof deferred<string>>>;

  const rows = () => sqlite.db.exec('SELECT * FROM downloads ORDER BY id')[0]?.values.length ?? 0;
  const row = (id: number) => {
    const result = sqlite.db.exec('SELECT status, file_path, progress, downloaded_bytes, total_bytes FROM downloads WHERE id = ?', [id]);
    const [status, file_path, progress, downloaded_bytes, total_bytes] = result[0]?.values[0] ?? [];
    return result[0] ? { status, file_path, progress, downloaded_bytes, total_bytes } : null;
  };
  // Statements and host answers take a timer tick each; this lets them all land.
  const flush = () => vi.advanceTimersByTimeAsync(50);

  function create(): DownloadService {
    return TestBed.inject(DownloadService);
  }

  async function start(service: DownloadService, title = 'Film'): Promise<{ id: string; rowId: number }> {
    await Promise.all([service.downloadMovie('http://127.0.0.1/movie/1.mp4', title, 'http://img/p.jpg', 'p1'), flush()]);
    const item = [...service.activeDownloads().values()].find((i) => i.content_title === title)!;
    return { id: item.download_id, rowId: item.id };
  }

  beforeEach(async () => {
    vi.useFakeTimers();
    sqlite = await createSqliteFixture();
    sqlite.db.run("INSERT INTO playlists (id, name, type) VALUES ('p1', 'My Server', 'xtream')");
    ipc = new FakeHostIpc();
    storage = new Map();
    toasts = [];
    transfers = new Map();
    ipc.handle('plugin:sql|load', () => 'sqlite:database.db');
    ipc.handle('get_downloads_folder', () => FOLDER);
    ipc.handle('download_content', ({ downloadId }: { downloadId: string }) => {
      const transfer = deferred<string>();
      transfers.set(downloadId, transfer);
      return transfer.promise;
    });
    TestBed.configureTestingModule({
      providers: [
        { provide: HOST_IPC, useValue: ipc },
        { provide: SQL_CLIENT, useValue: sqlite.client },
        { provide: DOWNLOAD_FOLDER_STORAGE, useValue: { getItem: (k: string) => storage.get(k) ?? null, setItem: (k: string, v: string) => storage.set(k, v) } },
        { provide: MatSnackBar, useValue: { open: (...args: unknown[]) => toasts.push(args) } },
      ],
    });
  });

  afterEach(() => vi.useRealTimers());

  describe('starting', () => {
    it.each([
      ['no stored choice', null, FOLDER, true],
      ['an empty stored choice', '', FOLDER, true],
      ['a stored choice', '/media/films', '/media/films', false],
    ])('with %s writes the row, shows the item and the toast, and hands the folder to the host', async (_, stored, folder, asked) => {
      if (stored !== null) storage.set(FOLDER_KEY, stored);
      const service = create();
      const { id, rowId } = await start(service, 'Filme: "Parte" 2');

      expect(id).toMatch(/^\d{13}-[0-9a-z]{1,7}$/);
      expect(ipc.callsOf('download_content')).toEqual([
        { url: 'http://127.0.0.1/movie/1.mp4', downloadId: id, folderPath: folder, title: 'Filme: "Parte" 2' },
      ]);
      expect(ipc.callsOf('get_downloads_folder').length > 0).toBe(asked);
      expect(toasts).toEqual([['Iniciando download de "Filme: "Parte" 2"...', undefined, { duration: 2000 }]]);
      expect(service.activeDownloads().get(id)).toMatchObject({
        id: rowId, status: 'downloading', progress: 0, downloaded_bytes: 0, content_type: 'movie', playlist_id: 'p1', poster_url: 'http://img/p.jpg',
      });
      expect(row(rowId)).toMatchObject({ status: 'downloading', progress: 0 });
    });

    it('ignores a second start of a title and type while the first is starting or running', async () => {
      const service = create();
      const first = service.downloadMovie('http://x/1.mp4', 'Film', null, 'p1');
      const second = service.downloadMovie('http://x/1.mp4', 'Film', null, 'p1');
      await Promise.all([first, second, flush()]);
      await Promise.all([service.downloadMovie('http://x/1.mp4', 'Film', null, 'p1'), flush()]);
      await Promise.all([service.downloadEpisode('http://x/1.mp4', 'Film', null, 'p1'), flush()]);

      expect(ipc.callsOf('download_content')).toHaveLength(2);
      expect([...service.activeDownloads().values()].map((i) => i.content_type)).toEqual(['movie', 'episode']);
      expect(rows()).toBe(2);
    });

    it('replaces the failed rows of the same title and type, and keeps the others', async () => {
      sqlite.db.run(`INSERT INTO downloads (download_id, content_title, content_type, status) VALUES
        ('old-1', 'Film', 'movie', 'failed'), ('old-2', 'Film', 'episode', 'failed'), ('old-3', 'Film', 'movie', 'completed')`);
      const service = create();
      await start(service);
      const left = sqlite.db.exec("SELECT download_id FROM downloads WHERE download_id LIKE 'old-%' ORDER BY id")[0].values.flat();
      expect(left).toEqual(['old-2', 'old-3']);
    });

    it('shows the host\'s reason, and writes and sends nothing, when the host refuses the folder', async () => {
      const reason =
        'A pasta de downloads tem um nome que não é texto UTF-8 válido e não pode ser usada: escolha outra pasta para os downloads';
      ipc.handle('get_downloads_folder', () => Promise.reject(reason));
      const service = create();
      await flush();
      await Promise.all([service.downloadMovie('http://x/1.mp4', 'Film', null, 'p1'), flush()]);

      expect(toasts).toEqual([[reason, 'Fechar', { duration: 8000 }]]);
      expect([service.activeDownloads().size, ipc.callsOf('download_content').length, rows()]).toEqual([0, 0, 0]);
      // The refusal holds for that start only: the next asks the host again.
      ipc.handle('get_downloads_folder', () => FOLDER);
      await start(service);
      expect(ipc.callsOf('download_content')).toHaveLength(1);
    });

    it('shows, writes and sends nothing when the row cannot be had', async () => {
      const service = create();
      await flush();
      sqlite.failNext(/INSERT INTO downloads/, 'disk full');
      await Promise.all([expect(service.downloadMovie('http://x/1.mp4', 'Film', null, 'p1')).rejects.toBe('disk full'), flush()]);

      expect([service.activeDownloads().size, toasts.length, ipc.callsOf('download_content').length, rows()]).toEqual([0, 0, 0, 0]);
    });
  });

  describe('following the host', () => {
    it('applies progress to a new map each time and keeps the known path when an event has none', async () => {
      const service = create();
      const { id } = await start(service);
      const before = service.activeDownloads();
      ipc.emit('download-progress', event(id, { progress: 42.4, downloaded_bytes: 1200, total_bytes: 2900 }));
      const after = service.activeDownloads();
      ipc.emit('download-progress', event(id, { progress: null, downloaded_bytes: 1300, file_path: null }));

      expect(after).not.toBe(before);
      expect(before.get(id)?.progress).toBe(0);
      expect(service.activeDownloads().get(id)).toMatchObject({
        progress: null, downloaded_bytes: 1300, total_bytes: null, file_path: `${FOLDER}/Film.mp4`,
      });
    });

    it('drops payloads that do not have the host shape, and events of downloads it does not know', async () => {
      const service = create();
      const { id } = await start(service);
      ipc.emit('download-progress', { ...event(id), status: 'paused' });
      ipc.emit('download-progress', { ...event(id), downloaded_bytes: '12' });
      ipc.emit('download-progress', event('never-started', { status: 'completed' }));
      await flush();

      expect(service.activeDownloads().get(id)?.status).toBe('downloading');
      expect([service.activeDownloads().size, toasts.length, rows(), service.completionTick()]).toEqual([1, 1, 1, 0]);
    });

    it('keeps a completed item for 2 s, then drops it once its row holds the path and both counts', async () => {
      const service = create();
      const { id, rowId } = await start(service);
      const path = `${FOLDER}/Film.mp4`;
      ipc.emit('download-progress', event(id, { status: 'completed', progress: 100, downloaded_bytes: 2048, total_bytes: 2048 }));
      transfers.get(id)!.resolve(path);
      await vi.advanceTimersByTimeAsync(1900);

      expect(service.activeDownloads().get(id)?.status).toBe('completed');
      expect(service.completionTick()).toBe(0);
      expect(row(rowId)).toEqual({ status: 'completed', file_path: path, progress: 100, downloaded_bytes: 2048, total_bytes: 2048 });
      await vi.advanceTimersByTimeAsync(100);
      expect(service.activeDownloads().has(id)).toBe(false);
      expect(service.completionTick()).toBe(1);
      expect(toasts.at(-1)).toEqual(['"Film" baixado com sucesso!', 'OK', { duration: 4000 }]);
      await vi.advanceTimersByTimeAsync(5000);
      expect(service.completionTick()).toBe(1);
    });

    const reason = 'No space left on device (os error 28)';
    it.each([
      ['an event and then the rejection', reason, reason],
      ['an event without a reason, then the rejection', null, reason],
      ['the rejection alone', undefined, reason],
      ['an event alone', reason, undefined],
    ])('a failure reported by %s leaves the live items at once, its row failed with the reason, told once', async (_, eventError, rejection) => {
      const service = create();
      const { id, rowId } = await start(service);
      const other = await start(service, 'Other');
      ipc.emit('download-progress', event(id, { downloaded_bytes: 500, total_bytes: 1000, progress: 50 }));
      if (eventError !== undefined) ipc.emit('download-progress', event(id, { status: 'failed', error: eventError, progress: 0, file_path: null }));
      // Nothing shows it as running from the first report on.
      if (eventError !== undefined) expect([...service.activeDownloads().keys()]).toEqual([other.id]);
      if (rejection !== undefined) transfers.get(id)!.reject(rejection);
      await flush();
      expect([...service.activeDownloads().keys()]).toEqual([other.id]);

      expect(row(rowId)?.status).toBe('failed');
      expect(sqlite.db.exec('SELECT error_message FROM downloads WHERE id = ?', [rowId])[0].values[0]).toEqual([reason]);
      expect(toasts.slice(2)).toEqual([['Erro ao baixar "Film"', 'Fechar', { duration: 5000 }]]);
      // The stored list reads the failed row.
      expect(service.completionTick()).toBeGreaterThan(0);
      // A stray later event does not bring it back as running.
      ipc.emit('download-progress', event(id, { downloaded_bytes: 600, total_bytes: 1000, progress: 60 }));
      await flush();
      expect([...service.activeDownloads().keys()]).toEqual([other.id]);
      expect(row(rowId)?.status).toBe('failed');
    });

    it.each([
      ['a declared size', 2 * 1024 ** 2],
      ['no declared size', null],
    ])('a failure event with %s leaves its row with the bytes that arrived, before the stored list reads it', async (_, total) => {
      const service = create();
      const { id, rowId } = await start(service);
      ipc.emit('download-progress', event(id, { status: 'failed', error: 'reset', progress: 0, downloaded_bytes: 256 * 1024, total_bytes: total, file_path: null }));
      const tick = service.completionTick();
      await vi.waitFor(async () => {
        await flush();
        expect(service.completionTick()).toBeGreaterThan(tick);
      });
      expect(row(rowId)).toEqual({ status: 'failed', file_path: null, progress: 0, downloaded_bytes: 256 * 1024, total_bytes: total });
    });

    it('a failed title starts again as a new download that replaces the failed row, and completes', async () => {
      const service = create();
      const failed = await start(service);
      ipc.emit('download-progress', event(failed.id, { status: 'failed', error: reason, file_path: null }));
      transfers.get(failed.id)!.reject(reason);
      await flush();

      const again = await start(service);
      expect(again.id).not.toBe(failed.id);
      expect(ipc.callsOf('download_content')).toHaveLength(2);
      expect(row(failed.rowId)).toBeNull();
      expect(service.activeDownloads().get(again.id)?.status).toBe('downloading');
      ipc.emit('download-progress', event(again.id, { status: 'completed', progress: 100, downloaded_bytes: 10, total_bytes: 10 }));
      transfers.get(again.id)!.resolve(`${FOLDER}/Film.mp4`);
      await vi.advanceTimersByTimeAsync(2100);
      expect(service.activeDownloads().size).toBe(0);
      expect(sqlite.db.exec('SELECT status FROM downloads')[0].values).toEqual([['completed']]);
    });

    it('cancels quietly: no row and no item, and the late cancelled event and rejection change nothing', async () => {
      const service = create();
      const { id, rowId } = await start(service);
      const other = await start(service, 'Other');
      await Promise.all([service.cancelDownload(id, rowId), flush()]);

      expect(ipc.callsOf('cancel_download')).toEqual([{ downloadId: id }]);
      expect([service.activeDownloads().has(id), row(rowId)]).toEqual([false, null]);
      ipc.emit('download-progress', event(id, { status: 'cancelled', progress: 0, file_path: null }));
      transfers.get(id)!.reject('Download cancelado');
      await flush();
      expect(toasts).toHaveLength(2);
      expect([...service.activeDownloads().keys()]).toEqual([other.id]);
      expect(row(other.rowId)?.status).toBe('downloading');
    });

    it('keeps row and item when the host refuses the cancel', async () => {
      const service = create();
      const { id, rowId } = await start(service);
      ipc.handle('cancel_download', () => Promise.reject('poisoned lock: another task failed inside'));
      await Promise.all([expect(service.cancelDownload(id, rowId)).rejects.toBe('poisoned lock: another task failed inside'), flush()]);
      expect([service.activeDownloads().has(id), row(rowId)?.status]).toEqual([true, 'downloading']);
    });

    it('a cancelled event from the host deletes the row and drops the item at once', async () => {
      const service = create();
      const { id, rowId } = await start(service);
      ipc.emit('download-progress', event(id, { status: 'cancelled', file_path: null }));
      expect(service.activeDownloads().has(id)).toBe(false);
      await flush();
      expect(row(rowId)).toBeNull();
    });
  });

  describe('a new run of the interface', () => {
    it('marks the unfinished rows the host never took failed when it is created, and leaves the host\'s running ones', async () => {
      // The host notes a download's file in its row as it takes it, and writes how it ends.
      sqlite.db.run(`INSERT INTO downloads (download_id, content_title, content_type, status, file_path) VALUES
        ('a', 'A', 'movie', 'pending', NULL), ('b', 'B', 'movie', 'downloading', NULL), ('c', 'C', 'movie', 'completed', '/f/C.mp4'),
        ('d', 'D', 'movie', 'downloading', '/f/D.mp4'), ('e', 'E', 'movie', 'pending', '/f/E.mp4')`);
      create();
      await flush();
      expect(sqlite.db.exec('SELECT status FROM downloads ORDER BY id')[0].values.flat()).toEqual([
        'failed', 'failed', 'completed', 'downloading', 'pending',
      ]);
    });

    it('takes up a running download of the host from its row and follows it to the end', async () => {
      sqlite.db.run(`INSERT INTO downloads (download_id, playlist_id, content_title, content_type, status)
        VALUES ('host-1', 'p1', 'Film', 'movie', 'downloading')`);
      const service = create();
      await flush();
      ipc.emit('download-progress', event('host-1', { progress: 10, downloaded_bytes: 100, total_bytes: 1000 }));
      ipc.emit('download-progress', event('host-1', { progress: 20, downloaded_bytes: 200, total_bytes: 1000 }));
      await flush();

      expect(service.activeDownloads().get('host-1')).toMatchObject({ content_title: 'Film', status: 'downloading', progress: 20 });
      expect(row(1)?.status).toBe('downloading');
      ipc.emit('download-progress', event('host-1', { status: 'completed', progress: 100, downloaded_bytes: 1000, total_bytes: 1000 }));
      await vi.advanceTimersByTimeAsync(2100);
      expect(service.activeDownloads().size).toBe(0);
      expect(row(1)).toMatchObject({ status: 'completed', downloaded_bytes: 1000 });
      expect(service.completionTick()).toBe(1);
    });

    it('leaves a row the host already wrote completed alone, and has the stored rows read again', async () => {
      sqlite.db.run(`INSERT INTO downloads (download_id, content_title, content_type, status) VALUES ('done', 'Film', 'movie', 'completed')`);
      const service = create();
      await flush();
      ipc.emit('download-progress', event('done', { status: 'completed', progress: 100 }));
      await vi.advanceTimersByTimeAsync(2100);
      expect([service.activeDownloads().size, toasts.length, service.completionTick()]).toEqual([0, 0, 1]);
      ipc.emit('download-progress', event('done', { status: 'completed', progress: 100 }));
      await vi.advanceTimersByTimeAsync(2100);
      expect(service.completionTick()).toBe(1);
    });
  });

  describe('folders and files', () => {
    it('stores a picked folder and keeps the earlier choice when the picker is dismissed', async () => {
      const service = create();
      ipc.handle('plugin:dialog|open', () => '/media/new');
      await Promise.all([expect(service.changeDownloadFolder()).resolves.toBe('/media/new'), flush()]);
      ipc.handle('plugin:dialog|open', () => null);
      await Promise.all([expect(service.changeDownloadFolder()).resolves.toBeNull(), flush()]);

      expect(ipc.callsOf('plugin:dialog|open')[0]).toEqual({ directory: true, multiple: false, title: 'Pasta de downloads' });
      expect(storage.get(FOLDER_KEY)).toBe('/media/new');
    });

    it('passes the host text on when opening or deleting fails', async () => {
      const service = create();
      ipc.handle('delete_file', () => Promise.reject('Erro ao excluir arquivo: No such file or directory (os error 2)'));
      await Promise.all([
        expect(service.deleteFile('/x.mp4')).rejects.toBe('Erro ao excluir arquivo: No such file or directory (os error 2)'),
        expect(service.openFile('/x.mp4')).resolves.toBeUndefined(),
        flush(),
      ]);
      expect(ipc.callsOf('open_file')).toEqual([{ filePath: '/x.mp4' }]);
    });
  });
});

describe('download statements on real SQLite', () => {
  let sqlite: SqliteFixture;
  let db: DatabaseService;

  beforeEach(async () => {
    sqlite = await createSqliteFixture();
    TestBed.configureTestingModule({ providers: [{ provide: SQL_CLIENT, useValue: sqlite.client }] });
    db = TestBed.inject(DatabaseService);
    sqlite.db.run("INSERT INTO playlists (id, name, type) VALUES ('p1', 'My Server', 'xtream')");
    sqlite.db.run(`INSERT INTO downloads (download_id, playlist_id, content_title, content_type, status, created_at) VALUES
      ('e1', 'p1', 'Ep 1', 'episode', 'completed', '2025-01-01 10:00:00'),
      ('e2', 'gone', 'Ep 1', 'episode', 'completed', '2025-01-02 10:00:00'),
      ('m1', '', 'Film', 'movie', 'completed', '2025-01-03 10:00:00'),
      ('m2', 'p1', 'Film', 'movie', 'completed', '2025-01-04 10:00:00'),
      ('m3', 'p1', 'Film', 'movie', 'failed', '2025-01-05 10:00:00'),
      ('e3', 'p1', 'Ep 2', 'episode', 'failed', '2025-01-06 10:00:00')`);
  });

  it('lists every row newest first with its playlist name, null where the playlist is missing', async () => {
    const list = await db.getDownloads();
    expect(list.map((r: DownloadRow) => [r.download_id, r.playlist_name])).toEqual([
      ['e3', 'My Server'], ['m3', 'My Server'], ['m2', 'My Server'], ['m1', null], ['e2', null], ['e1', 'My Server'],
    ]);
  });

  it('finds completed titles by title and type alone, across playlists', async () => {
    expect((await db.getCompletedDownloadByTitle('Film', 'movie'))?.download_id).toBe('m2');
    expect(await db.getCompletedDownloadByTitle('Film', 'episode')).toBeNull();
    expect(await db.getCompletedEpisodeDownloadTitles()).toEqual(new Set(['Ep 1']));
  });

  it('stores an empty playlist id as empty text, and a status update keeps what it is not given', async () => {
    const id = await db.saveDownload({ download_id: 'n1', playlist_id: '', content_title: 'New', content_type: 'movie' });
    await db.updateDownloadStatus(id, 'completed', { filePath: '/d/New.mp4', progress: 100 });
    await db.updateDownloadStatus(id, 'failed', { errorMessage: 'No space left on device (os error 28)' });
    await db.updateDownloadStatus(id, 'failed');
    expect(
      sqlite.db.exec('SELECT playlist_id, status, file_path, progress, poster_url, error_message FROM downloads WHERE id = ?', [id])[0].values[0],
    ).toEqual(['', 'failed', '/d/New.mp4', 100, null, 'No space left on device (os error 28)']);
  });

  it('takes a row up as running again, but never one the host has completed meanwhile', async () => {
    const ids = new Map(
      (sqlite.db.exec('SELECT download_id, id FROM downloads')[0].values as [string, number][]).map(([k, v]) => [k, v]),
    );
    const running = await db.saveDownload({ download_id: 'r1', playlist_id: 'p1', content_title: 'Run', content_type: 'movie' });
    sqlite.db.run("UPDATE downloads SET status = 'pending' WHERE id = ?", [running]);
    for (const id of [running, ids.get('m2')!, ids.get('m3')!]) await db.markDownloadRunning(id);
    expect(
      sqlite.db.exec("SELECT download_id, status FROM downloads WHERE download_id IN ('r1', 'm2', 'm3') ORDER BY download_id")[0].values,
    ).toEqual([['m2', 'completed'], ['m3', 'downloading'], ['r1', 'downloading']]);
  });
});

describe('download helpers', () => {
  it.each([
    [0, '0 B'], [null, '0 B'], [undefined, '0 B'], [-5, '0 B'], [NaN, '0 B'], [Infinity, '0 B'],
    [1023, '1023 B'], [1024, '1 KB'], [1536, '1.5 KB'], [1048575, '1024 KB'], [1073741824, '1 GB'],
    [1.2 * 1024 ** 3, '1.2 GB'], [1024 ** 4, '1 TB'], [3 * 1024 ** 5, '3072 TB'],
  ])('formatBytes(%s) is %j', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it('makes download ids of the time and a base-36 part of at most seven digits', () => {
    expect(newDownloadId(1736085780000, 0.123456789)).toBe(`1736085780000-${(0.123456789).toString(36).substring(2, 9)}`);
    expect(newDownloadId(1, 0.5)).toBe('1-i');
  });

  it.each([
    ['/home/v/Downloads/Filme.mp4', '/home/v/Downloads', 'Filme.mp4'],
    ['/home/v/a\\b.mp4', '/home/v', 'a\\b.mp4'],
    ['Filme.mp4', '', 'Filme.mp4'],
    ['/Filme.mp4', '', 'Filme.mp4'],
  ])('splits %j at the last slash only', (path, folder, name) => {
    expect(splitDownloadPath(path)).toEqual({ folder, name });
  });

  it.each([
    [{ download_id: 'a', progress: null, downloaded_bytes: 0, total_bytes: null, status: 'downloading', file_path: null, error: null }, true],
    [{ download_id: 'a', progress: 1, downloaded_bytes: 0, total_bytes: 5, status: 'failed', file_path: null, error: 'x' }, true],
    [{ download_id: 'a', progress: 1, downloaded_bytes: -1, total_bytes: 5, status: 'failed', file_path: null, error: 'x' }, false],
    [{ download_id: 1, progress: 1, downloaded_bytes: 0, total_bytes: 5, status: 'failed', file_path: null, error: 'x' }, false],
    [{ download_id: 'a', progress: 1, downloaded_bytes: 0, total_bytes: 5, status: 'paused', file_path: null, error: null }, false],
    ['download-progress', false],
    [null, false],
  ])('isDownloadProgress(%j) is %s', (payload, expected) => {
    expect(isDownloadProgress(payload)).toBe(expected);
  });
});
