import { TestBed } from '@angular/core/testing';

import type { MpvProcess } from '../../../../shared/host-commands';
import { IS_DESKTOP_HOST } from '../../desktop-host';
import { HOST_IPC } from '../../services/host-client';
import { FakeHostIpc } from '../../services/testing/fake-host-ipc';
import { MpvPlayerService } from './mpv-player.service';

const record = (id: number, title = `T${id}`): MpvProcess => ({
  id,
  url: `http://s/movie/u/p/${id}.mp4`,
  start_time: 1,
  last_known_time: null,
  title,
  thumbnail: '',
});

function setUp(desktop = true) {
  const ipc = new FakeHostIpc();
  let answer!: { resolve: (list: unknown) => void; reject: (error: unknown) => void };
  ipc.handle('get_active_mpv_processes', () => new Promise((resolve, reject) => (answer = { resolve, reject })));
  TestBed.configureTestingModule({
    providers: [
      { provide: HOST_IPC, useValue: ipc },
      { provide: IS_DESKTOP_HOST, useValue: desktop },
    ],
  });
  const service = TestBed.inject(MpvPlayerService);
  let current: MpvProcess[] = [];
  let lists = 0;
  service.activeProcesses$.subscribe((list) => ((current = list), lists++));
  /** Answers the first request and waits until the answer is taken into the list. */
  const answered = async (list: MpvProcess[]) => {
    const before = lists;
    answer.resolve(list);
    await vi.waitFor(() => expect(lists).toBe(before + 1));
  };
  return { ipc, service, answer: () => answer, answered, ids: () => current.map((entry) => entry.id), list: () => current };
}

describe('MpvPlayerService', () => {
  afterEach(() => vi.restoreAllMocks());

  it('asks the host once and follows its events, in launch order', async () => {
    const env = setUp();
    expect(env.ipc.callsOf('get_active_mpv_processes')).toEqual([{}]);
    await env.answered([record(1)]);
    env.ipc.emit('mpv-process-added', record(2));
    env.ipc.emit('mpv-process-added', record(3));
    env.ipc.emit('mpv-process-removed', record(2));
    expect(env.ids()).toEqual([1, 3]);
  });

  // Events and the first answer race; the answer may have been taken before or after them.
  it.each<[string, (env: ReturnType<typeof setUp>) => void, MpvProcess[], number[]]>([
    ['an entry added before the answer and missing from it stays', (env) => env.ipc.emit('mpv-process-added', record(2)), [record(1)], [1, 2]],
    ['an entry removed before the answer stays removed', (env) => env.ipc.emit('mpv-process-removed', record(1)), [record(1), record(2)], [2]],
    [
      'an entry added and removed before the answer stays removed',
      (env) => {
        env.ipc.emit('mpv-process-added', record(3));
        env.ipc.emit('mpv-process-removed', record(3));
      },
      [record(3)],
      [],
    ],
    ['an entry in both is listed once', (env) => env.ipc.emit('mpv-process-added', record(1)), [record(1)], [1]],
  ])('%s', async (_name, before, answer, expected) => {
    const env = setUp();
    before(env);
    await env.answered(answer);
    expect(env.ids()).toEqual(expected);
  });

  it('lets an id added again replace its entry', async () => {
    const env = setUp();
    env.ipc.emit('mpv-process-added', record(5, 'new'));
    await env.answered([record(4), record(5, 'old')]);
    env.ipc.emit('mpv-process-added', record(4, 'again'));
    expect(env.list().map((entry) => [entry.id, entry.title])).toEqual([
      [4, 'again'],
      [5, 'new'],
    ]);
  });

  it('keeps its entries and the events when the first request fails', async () => {
    const env = setUp();
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    env.ipc.emit('mpv-process-added', record(1));
    env.answer().reject('boom');
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith('Failed to load active MPV processes:', 'boom'));
    env.ipc.emit('mpv-process-added', record(2));
    expect(env.ids()).toEqual([1, 2]);
    expect(error).toHaveBeenCalledWith('Failed to load active MPV processes:', 'boom');
  });

  it('ignores events without a process record', async () => {
    const env = setUp();
    await env.answered([record(1)]);
    for (const payload of [null, undefined, 'x', {}, { id: '1' }]) {
      env.ipc.emit('mpv-process-added', payload);
      env.ipc.emit('mpv-process-removed', payload);
    }
    expect(env.ids()).toEqual([1]);
  });

  it('closes through the host and passes a refusal on', async () => {
    const env = setUp();
    await env.service.closeStream(7);
    expect(env.ipc.callsOf('close_mpv_process')).toEqual([{ processId: 7 }]);
    env.ipc.handle('close_mpv_process', () => Promise.reject('No running MPV process with id 8'));
    await expect(env.service.closeStream(8)).rejects.toBe('No running MPV process with id 8');
  });

  it('in a browser asks nothing and listens to nothing', async () => {
    const env = setUp(false);
    // Only the close asked for goes out: nothing was sent before it.
    await env.service.closeStream(1);
    expect(env.ipc.calls).toEqual([{ name: 'close_mpv_process', args: { processId: 1 } }]);
    expect(env.ipc.listenerCount('mpv-process-added') + env.ipc.listenerCount('mpv-process-removed')).toBe(0);
    expect(env.ids()).toEqual([]);
  });
});
