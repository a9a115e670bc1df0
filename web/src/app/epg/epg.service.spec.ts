import { TestBed } from '@angular/core/testing';
import { MatSnackBar } from '@angular/material/snack-bar';

import { IS_DESKTOP_HOST } from '../desktop-host';
import { HOST_IPC } from '../services/host-client';
import { FakeHostIpc } from '../services/testing/fake-host-ipc';
import { provideTestTranslations } from '../shared/testing/translations';
import { EpgService } from './epg.service';

function setUp(desktop = true) {
  const ipc = new FakeHostIpc();
  const toast = vi.fn();
  TestBed.configureTestingModule({
    providers: [
      provideTestTranslations('pt'),
      { provide: HOST_IPC, useValue: ipc },
      { provide: IS_DESKTOP_HOST, useValue: desktop },
      { provide: MatSnackBar, useValue: { open: toast } },
    ],
  });
  return { ipc, toast, service: TestBed.inject(EpgService) };
}

const settle = () => new Promise((resolve) => setTimeout(resolve));
const AT_START = { duration: 2000, horizontalPosition: 'start' };

describe('EpgService.fetchEpg', () => {
  afterEach(() => vi.restoreAllMocks());

  it('has the host fetch the non-blank sources as given and reports success', async () => {
    const { ipc, toast, service } = setUp();
    service.fetchEpg(['http://a/1.xml', '  ', '', ' file:///g.xml']);
    expect(toast).toHaveBeenCalledWith('Buscando dados do EPG...', undefined, AT_START);
    expect(ipc.callsOf('fetch_epg')).toEqual([{ url: ['http://a/1.xml', ' file:///g.xml'] }]);
    await settle();
    expect(service.epgAvailable$.value).toBe(true);
    expect(toast).toHaveBeenLastCalledWith('EPG carregado com sucesso', undefined, AT_START);
  });

  it('reports a rejected fetch with the error toast and marks the guide unavailable', async () => {
    const { ipc, toast, service } = setUp();
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    ipc.handle('fetch_epg', () => {
      throw 'Failed to fetch EPG';
    });
    service.fetchEpg(['http://a/1.xml']);
    await settle();
    expect(logged).toHaveBeenCalledWith('EPG fetch error:', 'Failed to fetch EPG');
    expect(service.epgAvailable$.value).toBe(false);
    expect(toast).toHaveBeenLastCalledWith('Erro ao carregar o EPG', 'Fechar', AT_START);
  });

  it('calls nothing when no source is left, and does nothing at all outside the desktop host', () => {
    const desktop = setUp();
    desktop.service.fetchEpg(['', '   ']);
    expect(desktop.ipc.calls).toEqual([]);
    expect(desktop.toast).toHaveBeenCalledTimes(1);

    TestBed.resetTestingModule();
    const browser = setUp(false);
    browser.service.fetchEpg(['http://a/1.xml']);
    expect(browser.ipc.calls).toEqual([]);
    expect(browser.toast).not.toHaveBeenCalled();
  });
});
