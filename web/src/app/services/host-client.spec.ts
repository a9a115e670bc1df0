import { TestBed } from '@angular/core/testing';
import { firstValueFrom, take, toArray } from 'rxjs';

import { base64Decode, base64Encode, HOST_IPC, HostClient, SELECT_ABANDONED } from './host-client';
import { FakeHostIpc } from './testing/fake-host-ipc';

describe('HostClient', () => {
  let ipc: FakeHostIpc;
  let client: HostClient;

  beforeEach(() => {
    ipc = new FakeHostIpc();
    TestBed.configureTestingModule({ providers: [{ provide: HOST_IPC, useValue: ipc }] });
    client = TestBed.inject(HostClient);
  });

  it('passes command names and named arguments through, rejecting with the bare host text', async () => {
    ipc.handle('check_player_installed', ({ player }) => {
      if (player !== 'mpv') throw 'Unsupported player';
      return true;
    });
    expect(await client.invoke('check_player_installed', { player: 'mpv' })).toBe(true);
    await expect(client.invoke('check_player_installed', { player: 'x' })).rejects.toBe('Unsupported player');
  });

  it('event$ lets only payloads through that pass the guard, and ends the host subscription', async () => {
    const texts = firstValueFrom(client.event$('player-error', (p): p is string => typeof p === 'string').pipe(take(2), toArray()));
    await vi.waitFor(() => expect(ipc.listenerCount('player-error')).toBe(1));
    ipc.emit('player-error', 42);
    ipc.emit('player-error', 'a');
    ipc.emit('player-error', 'b');
    expect(await texts).toEqual(['a', 'b']);
    expect(ipc.listenerCount('player-error')).toBe(0);
  });

  it('reads an HTTP body given as base64 and decodes it as UTF-8', async () => {
    ipc.serveHttp(() => ({ status: 404, statusText: 'Not Found', body: 'São Paulo 📺' }));
    const response = await client.http.request({ url: 'http://127.0.0.1/x' });
    expect([response.ok, response.status, response.text()]).toEqual([false, 404, 'São Paulo 📺']);
  });

  it('takes the body as bytes where the channel offers them, without base64', async () => {
    const body = Uint8Array.from([0xff, 0x00, 0xc3, 0x28, 0x7b]);
    ipc.serveHttp(() => ({ body }), { bytes: true });
    const response = await client.http.request({ url: 'http://127.0.0.1/x' });
    expect(response.bytes()).toEqual(body);
    expect(ipc.callsOf('readBody')).toEqual([1]);
    expect(ipc.callsOf('plugin:http|fetch_read_body')).toEqual([]);
  });

  it('reads a line answer a piece at a time, and lets go of the pieces a reader left untaken', async () => {
    const pieces = new Map([[7, '{"a":1}\n'], [8, '{"a":2}\n'], [9, '{"a":3}\n']]);
    ipc.handle('plugin:sql|select', () => ({ rids: [...pieces.keys()] }));
    ipc.readBody = async (rid) => new TextEncoder().encode(pieces.get(rid));
    const read: string[] = [];
    for await (const piece of client.sql.selectLines('db', 'SELECT 1')) read.push(new TextDecoder().decode(piece));
    expect(read).toEqual([...pieces.values()]);
    expect(ipc.callsOf('plugin:sql|select')).toEqual([{ db: 'db', query: 'SELECT 1', values: [], answer: 'body' }]);
    expect(ipc.callsOf('plugin:http|fetch_cancel')).toEqual([]);

    for await (const piece of client.sql.selectLines('db', 'SELECT 1')) if (piece.length > 0) break;
    await vi.waitFor(() => expect(ipc.callsOf('plugin:http|fetch_cancel')).toEqual([{ rid: 8 }, { rid: 9 }]));
  });

  it('rejects with the bare host text when the bytes cannot be taken', async () => {
    ipc.serveHttp(() => ({ body: 'x' }), { bytes: true });
    ipc.readBody = () => Promise.reject('resource id 1 is invalid');
    await expect(client.http.request({ url: 'http://127.0.0.1/x' })).rejects.toBe('resource id 1 is invalid');
  });

  it('cancels the request after a failed send, rejecting with the bare host text', async () => {
    ipc.serveHttp(() => undefined);
    await expect(client.http.request({ url: 'http://127.0.0.1/x' })).rejects.toBe('error sending request');
    expect(ipc.callsOf('plugin:http|fetch_cancel')).toEqual([{ rid: 1 }]);
  });

  it('abandons a select on the host by the ticket it gave it when its signal aborts, and sends none once aborted', async () => {
    const pending: ((error: unknown) => void)[] = [];
    ipc.handle('plugin:sql|select', () => new Promise((_, reject) => pending.push(reject)));
    ipc.handle('plugin:sql|abandon', () => {
      pending.shift()?.(SELECT_ABANDONED);
      return true;
    });
    const plain = new AbortController();
    const first = client.sql.select('sqlite:database.db', 'SELECT ?', [1], { signal: plain.signal });
    const second = client.sql.select('sqlite:database.db', 'SELECT ?', [2], { signal: new AbortController().signal });
    plain.abort();
    await expect(first).rejects.toBe(SELECT_ABANDONED);
    expect(ipc.callsOf('plugin:sql|select')).toEqual([
      { db: 'sqlite:database.db', query: 'SELECT ?', values: [1], ticket: 1 },
      { db: 'sqlite:database.db', query: 'SELECT ?', values: [2], ticket: 2 },
    ]);
    expect(ipc.callsOf('plugin:sql|abandon')).toEqual([{ db: 'sqlite:database.db', ticket: 1 }]);
    void second;

    await expect(client.sql.select('sqlite:database.db', 'SELECT 1', [], { signal: AbortSignal.abort() })).rejects.toBe(SELECT_ABANDONED);
    expect(ipc.callsOf('plugin:sql|select')).toHaveLength(2);
    // Without a signal the call carries no ticket.
    void client.sql.select('sqlite:database.db', 'SELECT 1');
    expect(ipc.callsOf('plugin:sql|select')[2]).toEqual({ db: 'sqlite:database.db', query: 'SELECT 1', values: [] });
  });

  it('round-trips bytes through base64', () => {
    const bytes = Uint8Array.from({ length: 70_000 }, (_, i) => i % 256);
    expect(base64Decode(base64Encode(bytes))).toEqual(bytes);
  });
});
