// In-memory fake of the host channel: records calls, lets a test answer them and emit events.

import { base64Encode, type HostEvent, type HostIpc, type Unlisten } from '../host-client';

export interface RecordedCall {
  name: string;
  args: unknown;
}

type Handler = (args: any) => unknown;

export class FakeHostIpc implements HostIpc {
  readonly calls: RecordedCall[] = [];
  /** Set by `serveHttp(…, { bytes: true })`, as the desktop host offers it. */
  readBody?: (rid: number) => Promise<Uint8Array>;
  private readonly handlers = new Map<string, Handler>();
  private readonly listeners = new Map<string, Set<(event: HostEvent) => void>>();

  /** Answers `name` with `handler(args)`; a thrown text or a rejected promise becomes the rejection. */
  handle(name: string, handler: Handler): this {
    this.handlers.set(name, handler);
    return this;
  }

  /** Calls of one command, in order. */
  callsOf(name: string): unknown[] {
    return this.calls.filter((call) => call.name === name).map((call) => call.args);
  }

  invoke(name: string, args?: unknown): Promise<unknown> {
    this.calls.push({ name, args });
    const handler = this.handlers.get(name);
    if (!handler) return Promise.resolve(null);
    try {
      return Promise.resolve(handler(args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  listen(event: string, callback: (event: HostEvent) => void): Promise<Unlisten> {
    if (!this.listeners.has(event)) this.listeners.set(event, new Set());
    this.listeners.get(event)!.add(callback);
    return Promise.resolve(() => {
      this.listeners.get(event)?.delete(callback);
    });
  }

  /** Delivers a host event to every current subscriber. */
  emit(event: string, payload: unknown): void {
    for (const callback of this.listeners.get(event) ?? []) callback({ event, payload });
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  /**
   * Serves `plugin:http|…` from a table of url → response (status 200 unless given); with `bytes`
   * the bodies come through `readBody` (recorded as "readBody"), taken once each.
   */
  serveHttp(
    routes: (url: string) => { status?: number; statusText?: string; body: string | Uint8Array } | undefined,
    options: { bytes?: boolean } = {},
  ): this {
    let nextRid = 1;
    const pending = new Map<number, string>();
    this.handle('plugin:http|fetch', (args: { url: string }) => {
      const rid = nextRid++;
      pending.set(rid, args.url);
      return rid;
    });
    this.handle('plugin:http|fetch_send', ({ rid }: { rid: number }) => {
      const route = routes(pending.get(rid) ?? '');
      if (!route) throw 'error sending request';
      return { status: route.status ?? 200, statusText: route.statusText ?? 'OK', url: pending.get(rid), headers: [], rid };
    });
    const body = (rid: number) => {
      const route = routes(pending.get(rid) ?? '');
      const value = route?.body ?? '';
      return typeof value === 'string' ? new TextEncoder().encode(value) : value;
    };
    this.handle('plugin:http|fetch_read_body', ({ rid }: { rid: number }) => base64Encode(body(rid)));
    if (options.bytes) {
      this.readBody = (rid) => {
        this.calls.push({ name: 'readBody', args: rid });
        if (!pending.has(rid)) return Promise.reject(`resource id ${rid} is invalid`);
        const bytes = body(rid);
        pending.delete(rid);
        return Promise.resolve(bytes);
      };
    }
    this.handle('plugin:http|fetch_cancel', () => null);
    return this;
  }
}
