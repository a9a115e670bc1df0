import { TestBed } from '@angular/core/testing';
import { MatSnackBar } from '@angular/material/snack-bar';
import { Store } from '@ngrx/store';
import { Observable, of, throwError } from 'rxjs';

import { IS_DESKTOP_HOST } from '../../../../desktop-host';
import { DataService } from '../../../../services/data.service';
import { ServerListEntry, ServerService } from '../../../../services/server.service';
import { addPlaylist } from '../../../../state';
import { provideTestTranslations } from '../../../../services/testing/translations';
import { XtreamCodeImportComponent, isActiveEntry } from './xtream-code-import.component';

/** How a fixture server answers get_account_info: its status text (or a failure) after a delay. */
interface ServerBehaviour {
  status?: string;
  expDate?: string | null;
  fails?: boolean;
  delayMs: number;
}

/** Fake bridge: answers the account check per server address, honouring the abort signal. */
function fakeBridge(servers: Record<string, ServerBehaviour>) {
  const requests: string[] = [];
  const aborted: string[] = [];
  const fetchData = vi.fn((url: string, params: Record<string, unknown>, signal?: AbortSignal) => {
    const base = url.replace(/\/player_api\.php$/, '');
    requests.push(base);
    expect(params).toEqual({ password: 'secret', username: 'alice', action: 'get_account_info' });
    const behaviour = servers[base];
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        if (!behaviour || behaviour.fails) reject(new Error('Couldn\'t connect to server'));
        else resolve({ user_info: { status: behaviour.status, exp_date: behaviour.expDate ?? null } });
      }, behaviour?.delayMs ?? 0);
      signal?.addEventListener('abort', () => {
        clearTimeout(timer);
        aborted.push(base);
        reject(new DOMException('aborted', 'AbortError'));
      });
    });
  });
  return { fetchData, requests, aborted };
}

const entry = (n: number, active: unknown = true) => ({ name: `Server ${n}`, url: `http://127.0.0.1:90${n}`, active });

function setup(list: Observable<unknown>, servers: Record<string, ServerBehaviour>, desktop = true) {
  const bridge = fakeBridge(servers);
  // The browser edition asks through the bus request; it answers the same account information.
  const sendIpcEvent = vi.fn(async (type: string, { url, params }: { url: string; params: Record<string, unknown> }) => {
    expect(type).toBe('XTREAM_REQUEST');
    return { type: 'XTREAM_RESPONSE', payload: await bridge.fetchData(`${url}/player_api.php`, params) };
  });
  const store = { dispatch: vi.fn() };
  const snackBar = { open: vi.fn() };
  const serverService = { getServers: vi.fn(() => list as Observable<ServerListEntry[]>) };
  TestBed.configureTestingModule({
    providers: [
      provideTestTranslations('en'),
      { provide: Store, useValue: store },
      { provide: MatSnackBar, useValue: snackBar },
      { provide: ServerService, useValue: serverService },
      { provide: DataService, useValue: desktop ? { fetchData: bridge.fetchData } : { sendIpcEvent } },
      { provide: IS_DESKTOP_HOST, useValue: desktop },
    ],
  });
  const fixture = TestBed.createComponent(XtreamCodeImportComponent);
  fixture.detectChanges();
  const component = fixture.componentInstance;
  const added = vi.fn();
  component.addClicked.subscribe(added);
  component.form.patchValue({ username: 'alice', password: 'secret' });
  const el = fixture.nativeElement as HTMLElement;
  const text = (selector: string) => {
    fixture.detectChanges();
    return el.querySelector(selector)?.textContent?.trim();
  };
  const stored = () => store.dispatch.mock.calls.map(([action]) => action.playlist);
  return { fixture, component, bridge, store, snackBar, serverService, added, text, stored, el };
}

const active = (delayMs: number): ServerBehaviour => ({ status: 'Active', delayMs });
const url = (n: number) => `http://127.0.0.1:90${n}`;

describe('XtreamCodeImportComponent', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    [true, true], [1, true], [-2, true], ['yes', true], ['false', true],
    [false, false], [0, false], ['', false], [null, false], [undefined, false], [NaN, false],
  ])('an entry whose active is %s is tried: %s', (value, expected) => {
    expect(isActiveEntry({ name: 'x', url: 'http://x', active: value })).toBe(expected);
  });

  it.each([[true], [false]])('(desktop %s) stores the earliest active server of a batch even when a later one answers first', async (desktop) => {
    const { component, bridge, stored, added, store } = setup(of([entry(1), entry(2), entry(3), entry(4)]), {
      [url(1)]: { status: 'Expired', delayMs: 10 },
      [url(2)]: active(3000),
      [url(3)]: active(100),
      [url(4)]: active(1),
    }, desktop);
    const { _id, importDate } = component.form.getRawValue();
    const run = component.addPlaylist();
    await vi.advanceTimersByTimeAsync(3000);
    await run;
    expect(stored()).toEqual([{ _id, importDate, username: 'alice', password: 'secret', serverUrl: url(2), title: 'Server 2' }]);
    expect(Object.keys(stored()[0])).toEqual(['_id', 'importDate', 'username', 'password', 'serverUrl', 'title']);
    expect(store.dispatch.mock.calls[0][0].type).toBe(addPlaylist.type);
    expect(added).toHaveBeenCalledTimes(1);
    // The fourth server belongs to a batch that never starts.
    expect(bridge.requests).toEqual([url(1), url(2), url(3)]);
    expect(component.isAutoTesting()).toBe(false);
    expect(component.testedServers()).toBe(2);
  });

  it('moves to the next batch only when the first has failed; the counter follows the batches', async () => {
    const { component, bridge, stored, text } = setup(of([entry(1), entry(2, false), entry(3), entry(5), entry(6)]), {
      [url(1)]: { fails: true, delayMs: 5 },
      [url(3)]: { status: 'Banned', delayMs: 5 },
      [url(5)]: active(5500), // answers after its 5 s limit: failed
      [url(6)]: active(200),
    });
    const run = component.addPlaylist();
    await vi.advanceTimersByTimeAsync(1);
    expect(text('[data-test="counter"]')).toBe('Testando servidores... (0/4)');
    expect(text('[data-test="batch"]')).toBe('Testando 3 servidores...');
    expect(text('[data-test="add"]')).toBe('Testando Servidores...');
    await vi.advanceTimersByTimeAsync(5000);
    expect(text('[data-test="counter"]')).toBe('Testando servidores... (3/4)');
    expect(text('[data-test="batch"]')).toBe('Testando 1 servidores...');
    await vi.advanceTimersByTimeAsync(300);
    await run;
    expect(stored().map((p) => p.serverUrl)).toEqual([url(6)]);
    expect(bridge.requests).not.toContain(url(2));
    // The check that lost to its timer is stopped instead of left running.
    expect(bridge.aborted).toContain(url(5));
    expect(text('[data-test="status"]')).toBeUndefined();
    expect(text('[data-test="add"]')).toBe('Adicionar');
  });

  it.each([
    ['no active entry', of([entry(1, false), entry(2, 0)]), 'Nenhum servidor respondeu automaticamente.'],
    ['every server failing', of([entry(1), entry(2)]), 'Nenhum servidor respondeu automaticamente.'],
    ['a failed server list', throwError(() => new Error('502')), 'Erro de conexão.'],
    ['a server list that is no list', of({ servers: [] }), 'Erro de conexão.'],
  ])('%s shows its toast and stores nothing', async (_, list, message) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { component, snackBar, store, added } = setup(list, {
      [url(1)]: { status: 'Expired', delayMs: 10, expDate: '1' },
      [url(2)]: { status: 'Active', expDate: '1', delayMs: 10 },
    });
    const run = component.addPlaylist();
    await vi.advanceTimersByTimeAsync(6000);
    await run;
    expect(snackBar.open).toHaveBeenCalledWith(message, 'Fechar', { duration: 5000, horizontalPosition: 'center', verticalPosition: 'top' });
    expect(store.dispatch).not.toHaveBeenCalled();
    expect(added).not.toHaveBeenCalled();
    expect(component.isAutoTesting()).toBe(false);
    expect(component.form.getRawValue().username).toBe('alice');
    if (message === 'Erro de conexão.') expect(errors.mock.calls[0][0]).toBe('Erro ao buscar servidores:');
    for (const call of errors.mock.calls) expect(JSON.stringify(call.map(String))).not.toContain('secret');
    errors.mockRestore();
  });

  it('with an empty field the button is disabled and nothing is asked', async () => {
    const { component, serverService, el, fixture } = setup(of([entry(1)]), {});
    component.form.patchValue({ password: '' });
    fixture.detectChanges();
    expect((el.querySelector('[data-test="add"]') as HTMLButtonElement).disabled).toBe(true);
    await component.addPlaylist();
    expect(serverService.getServers).not.toHaveBeenCalled();
  });

  it.each([
    ['the account is found', active(2000), 1, 0],
    ['no server accepts it', { status: 'Disabled', delayMs: 2000 }, 0, 1],
  ])('closing the dialog during a run lets it finish: when %s', async (_case, second, storedCount, toasts) => {
    const { component, fixture, bridge, snackBar, stored, added } = setup(of([entry(1), entry(2)]), {
      [url(1)]: { status: 'Disabled', delayMs: 1000 },
      [url(2)]: second,
    });
    const run = component.addPlaylist();
    await vi.advanceTimersByTimeAsync(500);
    fixture.destroy();
    await vi.advanceTimersByTimeAsync(6000);
    await run;
    expect(bridge.requests).toEqual([url(1), url(2)]);
    expect(stored()).toHaveLength(storedCount);
    if (storedCount) expect(stored()[0]).toMatchObject({ serverUrl: url(2), title: 'Server 2', username: 'alice', password: 'secret' });
    expect(added).not.toHaveBeenCalled();
    expect(snackBar.open).toHaveBeenCalledTimes(toasts);
  });

  it('a second press while a run is under way starts nothing; a later run fetches the list again', async () => {
    const { component, serverService, stored } = setup(of([entry(1)]), { [url(1)]: { status: 'Disabled', delayMs: 100 } });
    const first = component.addPlaylist();
    const second = component.addPlaylist();
    await vi.advanceTimersByTimeAsync(200);
    await Promise.all([first, second]);
    expect(serverService.getServers).toHaveBeenCalledTimes(1);
    await Promise.all([component.addPlaylist(), vi.advanceTimersByTimeAsync(200)]);
    expect(serverService.getServers).toHaveBeenCalledTimes(2);
    expect(stored()).toEqual([]);
  });
});
