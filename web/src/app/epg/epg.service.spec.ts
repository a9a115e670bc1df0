import { TestBed } from '@angular/core/testing';
import { MatSnackBar } from '@angular/material/snack-bar';
import { MockStore, provideMockStore } from '@ngrx/store/testing';

import type { Program } from '../../../shared/host-commands';
import { IS_DESKTOP_HOST } from '../desktop-host';
import { HOST_IPC } from '../services/host-client';
import { FakeHostIpc } from '../services/testing/fake-host-ipc';
import { trackCalls } from '../services/testing/settled';
import { provideTestTranslations } from '../services/testing/translations';
import { setEpgAvailableFlag } from '../state/playlists.actions';
import { EpgService } from './epg.service';

let hostCalls: ReturnType<typeof trackCalls<FakeHostIpc>>;

function setUp(desktop = true) {
  const ipc = new FakeHostIpc();
  hostCalls = trackCalls(ipc, 'invoke');
  const toast = vi.fn();
  TestBed.configureTestingModule({
    providers: [
      provideTestTranslations('pt'),
      provideMockStore(),
      { provide: HOST_IPC, useValue: ipc },
      { provide: IS_DESKTOP_HOST, useValue: desktop },
      { provide: MatSnackBar, useValue: { open: toast } },
    ],
  });
  const dispatch = vi.spyOn(TestBed.inject(MockStore), 'dispatch');
  return { ipc, toast, dispatch, service: TestBed.inject(EpgService) };
}

/** Waits until the host has answered every call so far and the service has taken the answers. */
const settle = () => hostCalls.all();
/** Waits for the answer to the `index`-th host call only. */
const answered = (index: number) => Promise.allSettled([hostCalls.calls[index]]);
const AT_START = { duration: 2000, horizontalPosition: 'start' };
const ERROR_TOAST = ['Ops, EPG não pôde ser carregado.', 'Fechar', AT_START];

function program(start: string, stop: string, title = 'News'): Program {
  return { start, stop, title, desc: null, channel: 'One', category: null, icon: null, language: null };
}

describe('EpgService.fetchEpg', () => {
  beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => undefined));
  afterEach(() => vi.restoreAllMocks());

  it('has the host fetch the non-blank sources as given and reports success', async () => {
    const { ipc, toast, service } = setUp();
    service.fetchEpg(['http://a/1.xml', '  ', '', null, ' file:///g.xml ']);
    expect(toast).toHaveBeenCalledWith('Buscando dados EPG...', undefined, AT_START);
    expect(ipc.callsOf('fetch_epg')).toEqual([{ url: ['http://a/1.xml', ' file:///g.xml '] }]);
    await settle();
    expect(service.epgAvailable$.value).toBe(true);
    expect(toast).toHaveBeenLastCalledWith('EPG foi buscado com sucesso', undefined, AT_START);
  });

  it.each([
    ['a source from an earlier fetch is still stored', () => [], true],
    ['nothing is stored', () => Promise.reject('EPG data not initialized'), false],
  ])('after a rejected fetch asks the host whether guide data exists: %s', async (_case, answer, available) => {
    const { ipc, toast, service } = setUp();
    service.epgAvailable$.next(!available);
    ipc.handle('fetch_epg', () => Promise.reject('Failed to read file')).handle('get_epg_by_range', answer);
    service.fetchEpg(['file:///missing.xml']);
    await settle();
    expect(console.error).toHaveBeenCalledWith('EPG fetch error:', 'Failed to read file');
    expect(toast).toHaveBeenLastCalledWith(...ERROR_TOAST);
    const [probe] = ipc.callsOf('get_epg_by_range') as { startTime: string; playlistChannelNames: string[] }[];
    expect(probe).toMatchObject({ skip: 0, limit: 0, playlistChannelNames: [] });
    expect(probe.startTime).toMatch(/^\d{14} \+0000$/);
    expect(service.epgAvailable$.value).toBe(available);
  });

  it('a rejected fetch followed by a successful one leaves the guide available', async () => {
    const { ipc, service } = setUp();
    let fail = true;
    ipc.handle('fetch_epg', () => (fail ? Promise.reject('boom') : null));
    ipc.handle('get_epg_by_range', () => Promise.reject('EPG data not initialized'));
    service.fetchEpg(['http://a/1.xml']);
    await settle();
    fail = false;
    service.fetchEpg(['http://a/1.xml']);
    await settle();
    expect(service.epgAvailable$.value).toBe(true);
  });

  it('does nothing without a source left, nor outside the desktop host', () => {
    const desktop = setUp();
    desktop.service.fetchEpg(['', '   ']);
    desktop.service.fetchEpg([]);
    expect(desktop.ipc.calls).toEqual([]);
    expect(desktop.toast).not.toHaveBeenCalled();

    TestBed.resetTestingModule();
    const browser = setUp(false);
    browser.service.fetchEpg(['http://a/1.xml']);
    browser.service.getChannelPrograms('One');
    expect(browser.ipc.calls).toEqual([]);
    expect(browser.toast).not.toHaveBeenCalled();
    expect(browser.service.currentEpgPrograms$.value).toEqual([]);
    expect(browser.service.epgAvailable$.value).toBe(false);
  });
});

describe('EpgService.getChannelPrograms', () => {
  beforeEach(() => {
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['2024-03-05T18:30:00Z', '2024-03-05T18:30:00.000Z'],
    ['2024-03-05T18:30:00.5Z', '2024-03-05T18:30:00.500Z'],
    ['2024-03-05T18:30:00.123456789Z', '2024-03-05T18:30:00.123Z'],
    ['2024-03-05T21:30:00+03:00', '2024-03-05T18:30:00.000Z'],
    ['2024-03-01T01:00:00-02:30', '2024-03-01T03:30:00.000Z'],
  ])('turns the host time %s into %s', async (host, iso) => {
    const { ipc, service } = setUp();
    ipc.handle('get_channel_programs', () => [program(host, host)]);
    service.getChannelPrograms('One');
    await settle();
    expect(service.currentEpgPrograms$.value).toEqual([program(iso, iso)]);
  });

  it('sets the availability flag before publishing the list, and keeps every other field', async () => {
    const { ipc, dispatch, service } = setUp();
    const full = { ...program('2024-03-05T18:30:00Z', '2024-03-05T19:00:00Z'), desc: 'd', category: 'c', icon: 'i', language: 'pt' };
    ipc.handle('get_channel_programs', () => [full]);
    const order: string[] = [];
    dispatch.mockImplementation(() => {
      order.push('flag');
      return undefined as never;
    });
    service.currentEpgPrograms$.subscribe((list) => list.length && order.push('list'));
    service.getChannelPrograms('One');
    await settle();
    expect(ipc.callsOf('get_channel_programs')).toEqual([{ channelId: 'One' }]);
    expect(dispatch).toHaveBeenCalledWith(setEpgAvailableFlag({ value: true }));
    expect(order).toEqual(['flag', 'list']);
    expect(service.currentEpgPrograms$.value).toEqual([
      { ...full, start: '2024-03-05T18:30:00.000Z', stop: '2024-03-05T19:00:00.000Z' },
    ]);
  });

  it('a channel without programmes clears the flag and the list without a toast', async () => {
    const { ipc, dispatch, toast, service } = setUp();
    ipc.handle('get_channel_programs', () => []);
    service.currentEpgPrograms$.next([program('2024-03-05T18:30:00.000Z', '2024-03-05T19:00:00.000Z')]);
    service.getChannelPrograms('Nobody');
    await settle();
    expect(dispatch).toHaveBeenCalledWith(setEpgAvailableFlag({ value: false }));
    expect(service.currentEpgPrograms$.value).toEqual([]);
    expect(toast).not.toHaveBeenCalled();
  });

  it.each([
    ['a rejected query', () => Promise.reject('host down')],
    ['an unreadable time', () => [program('2024-03-05T18:30:00Z', '2024-03-05 19:00')]],
    ['a time of a day that does not exist', () => [program('2024-02-30T18:30:00Z', '2024-03-05T19:00:00Z')]],
  ])('%s shows the error toast, empties the list and leaves the flag', async (_case, answer) => {
    const { ipc, dispatch, toast, service } = setUp();
    ipc.handle('get_channel_programs', answer);
    service.currentEpgPrograms$.next([program('2024-03-05T18:30:00.000Z', '2024-03-05T19:00:00.000Z')]);
    service.getChannelPrograms('One');
    await settle();
    expect(console.error).toHaveBeenCalledWith('EPG get programs error:', expect.anything());
    expect(toast).toHaveBeenCalledWith(...ERROR_TOAST);
    expect(service.currentEpgPrograms$.value).toEqual([]);
    expect(dispatch).not.toHaveBeenCalled();
  });

  it('only the latest query counts when answers arrive out of order', async () => {
    const { ipc, dispatch, toast, service } = setUp();
    const answers: Record<string, (value: unknown) => void> = {};
    const failures: Record<string, (value: unknown) => void> = {};
    ipc.handle('get_channel_programs', ({ channelId }: { channelId: string }) =>
      new Promise((resolve, reject) => {
        answers[channelId] = resolve;
        failures[channelId] = reject;
      }),
    );
    service.getChannelPrograms('First');
    service.getChannelPrograms('Second');
    service.getChannelPrograms('Third');
    answers['Second']([]);
    await answered(1);
    answers['Third']([program('2024-03-05T18:30:00Z', '2024-03-05T19:00:00Z', 'Third show')]);
    await answered(2);
    answers['First']([program('2024-03-05T18:30:00Z', '2024-03-05T19:00:00Z', 'First show')]);
    failures['Second']('late failure');
    await settle();
    expect(service.currentEpgPrograms$.value.map((p) => p.title)).toEqual(['Third show']);
    expect(dispatch.mock.calls).toEqual([[setEpgAvailableFlag({ value: true })]]);
    expect(toast).not.toHaveBeenCalled();
  });

  it('hands the last list to a subscriber that comes later', async () => {
    const { ipc, service } = setUp();
    ipc.handle('get_channel_programs', () => [program('2024-03-05T18:30:00Z', '2024-03-05T19:00:00Z')]);
    service.getChannelPrograms('One');
    await settle();
    const seen: unknown[] = [];
    service.currentEpgPrograms$.subscribe((list) => seen.push(list.length));
    expect(seen).toEqual([1]);
  });
});
