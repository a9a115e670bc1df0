// Typed client of the host's command channel, its events and its plugin:… services.

import { Injectable, InjectionToken, inject } from '@angular/core';
import { Observable } from 'rxjs';

import type {
  HostCommand,
  HostCommandArgs,
  HostCommandResult,
  HostEventMap,
} from '../../../shared/host-commands';

/** A host event as the page channel delivers it. */
export interface HostEvent<P = unknown> {
  event: string;
  payload: P;
}

export type Unlisten = () => unknown;

/** The page-side channel the host injects as `window.__CORVANE_IPC__`. */
export interface HostIpc {
  invoke(name: string, args?: unknown): Promise<unknown>;
  listen(event: string, callback: (event: HostEvent) => void): Promise<Unlisten>;
  /**
   * The body of a sent `plugin:http` request as bytes, taken once (what `fetch_read_body` answers,
   * without base64). Rejects with the host's bare error text.
   */
  readBody?(rid: number): Promise<Uint8Array>;
}

const NO_HOST: HostIpc = {
  invoke: () => Promise.reject('The desktop host is not available'),
  listen: () => Promise.reject('The desktop host is not available'),
};

/** The channel object; outside the desktop host every call rejects. */
export const HOST_IPC = new InjectionToken<HostIpc>('HOST_IPC', {
  providedIn: 'root',
  factory: () => (globalThis as { __CORVANE_IPC__?: HostIpc }).__CORVANE_IPC__ ?? NO_HOST,
});

export const SQL_DATABASE = 'sqlite:database.db';

export type SqlValue = string | number | boolean | null;

export interface SqlExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

/** What an execute run for each element of a held list did; `rid` holds the body again when it was not JSON. */
export interface SqlEachResult extends SqlExecuteResult {
  shape: 'array' | 'object' | 'string' | 'number' | 'boolean' | 'null' | 'invalid';
  elements: number;
  rid?: number;
}

export interface HostHttpRequest {
  method?: string;
  url: string;
  headers?: Record<string, string>;
}

/** A response whose body the host still holds, to be taken once (or discarded) by its request id. */
export interface HostHttpHead {
  status: number;
  statusText: string;
  headers: Record<string, string>;
  rid: number;
}

/**
 * Options of one SQL call: `body` names a fetched body the statements read as `$body`; with `each`, the
 * body is a JSON list and the call's one statement runs for each object in it, `$member` bound to its members.
 */
export interface SqlCallOptions {
  body?: number;
  each?: boolean;
  /** On a select: aborting it abandons the statement on the host, queued or running. */
  signal?: AbortSignal;
}

/** The host's refusal of a select its caller abandoned. */
export const SELECT_ABANDONED = 'the select was abandoned';

/** Whether a failure only says that its caller gave the call up (a newer one took its place). */
export const isAbandoned = (error: unknown): boolean =>
  error === SELECT_ABANDONED || (error instanceof Error && error.name === 'AbortError');

const bodyArg = (options: SqlCallOptions) => ({
  ...(options.body === undefined ? {} : { body: options.body }),
  ...(options.each ? { each: true } : {}),
});

/** A finished response; the host has read the whole body already. */
export class HostHttpResponse {
  constructor(
    readonly status: number,
    readonly statusText: string,
    readonly headers: Record<string, string>,
    private readonly body: Uint8Array,
  ) {}

  /** Whether the status is in 200–299. */
  get ok(): boolean {
    return this.status >= 200 && this.status <= 299;
  }

  bytes(): Uint8Array {
    return this.body;
  }

  /** The body decoded as UTF-8, whatever the response declares. */
  text(): string {
    return new TextDecoder('utf-8').decode(this.body);
  }

  json<T = unknown>(): T {
    return JSON.parse(this.text()) as T;
  }
}

/** Standard base64, as the host's http and fs services carry bytes. */
export function base64Encode(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

export function base64Decode(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** Rejection used when a caller's AbortSignal ends a request. */
export function abortError(): Error {
  const error = new Error('The request was aborted');
  error.name = 'AbortError';
  return error;
}

@Injectable({ providedIn: 'root' })
export class HostClient {
  private readonly ipc = inject(HOST_IPC);

  /** Calls one of the 17 host commands. Rejects with the host's bare error text. */
  invoke<K extends HostCommand>(name: K, args: HostCommandArgs<K>): Promise<HostCommandResult<K>> {
    return this.ipc.invoke(name, args) as Promise<HostCommandResult<K>>;
  }

  /** Calls a host service command ("plugin:<service>|<command>"). */
  invokePlugin<T>(name: `plugin:${string}|${string}`, args: Record<string, unknown> = {}): Promise<T> {
    return this.ipc.invoke(name, args) as Promise<T>;
  }

  /** Subscribes to a host event; resolves with the function that ends the subscription. */
  listen<E extends keyof HostEventMap>(
    event: E | string,
    callback: (event: HostEvent<E extends keyof HostEventMap ? HostEventMap[E] : unknown>) => void,
  ): Promise<Unlisten> {
    return this.ipc.listen(event, callback as (event: HostEvent) => void);
  }

  /** One host event as a stream of payloads that pass `guard`; unsubscribing ends the host subscription. */
  event$<P>(event: string, guard: (payload: unknown) => payload is P): Observable<P> {
    return new Observable<P>((subscriber) => {
      let unlisten: Unlisten | undefined;
      let closed = false;
      this.ipc
        .listen(event, (e) => {
          if (guard(e.payload)) subscriber.next(e.payload);
        })
        .then(
          (stop) => (closed ? stop() : (unlisten = stop)),
          (error) => subscriber.error(error),
        );
      return () => {
        closed = true;
        unlisten?.();
      };
    });
  }

  readonly sql = {
    load: (db: string = SQL_DATABASE) => this.invokePlugin<string>('plugin:sql|load', { db }),
    execute: (db: string, query: string, values: SqlValue[] = [], options: SqlCallOptions = {}) =>
      this.invokePlugin<SqlExecuteResult>('plugin:sql|execute', { db, query, values, ...bodyArg(options) }),
    select: <R = Record<string, unknown>>(db: string, query: string, values: SqlValue[] = [], options: SqlCallOptions = {}) =>
      options.signal
        ? this.abandonableSelect<R>(db, query, values, options, options.signal)
        : this.invokePlugin<R[]>('plugin:sql|select', { db, query, values, ...bodyArg(options) }),
    /**
     * The rows as JSON lines, one row a line, through the byte path the HTTP bodies take: pieces of
     * whole lines of about a megabyte, each taken from the host as it is read.
     */
    selectLines: (db: string, query: string, values: SqlValue[] = []) => this.selectLinePieces(db, query, values),
  };

  readonly http = {
    /** Sends a request through the host's HTTP client; `signal` cancels it on the host. */
    request: (request: HostHttpRequest, signal?: AbortSignal) => this.httpRequest(request, signal),
    /** Sends a request and leaves its body on the host, to be read there by its id (or discarded). */
    send: (request: HostHttpRequest, signal?: AbortSignal) => this.httpSend(request, signal),
    /** Lets go of a body left on the host; nothing happens when it is gone already. */
    discard: (rid: number) => this.invokePlugin('plugin:http|fetch_cancel', { rid }).then(
      () => undefined,
      () => undefined,
    ),
  };

  readonly fs = {
    readTextFile: (path: string) => this.invokePlugin<string>('plugin:fs|read_text_file', { path }),
    writeTextFile: (path: string, contents: string) =>
      this.invokePlugin<null>('plugin:fs|write_text_file', { path, contents }),
    writeFile: (path: string, data: Uint8Array) =>
      this.invokePlugin<null>('plugin:fs|write_file', { path, data: base64Encode(data) }),
    remove: (path: string) => this.invokePlugin<null>('plugin:fs|remove', { path }),
  };

  readonly dialog = {
    open: (options: { filters?: { name: string; extensions: string[] }[]; multiple?: boolean; directory?: boolean; title?: string }) =>
      this.invokePlugin<string | null>('plugin:dialog|open', { ...options }),
    save: (options: { filters?: { name: string; extensions: string[] }[]; defaultPath?: string; title?: string }) =>
      this.invokePlugin<string | null>('plugin:dialog|save', { ...options }),
  };

  readonly shell = {
    execute: (program: string, args: string[]) =>
      this.invokePlugin<{ code: number | null; signal: number | null; stdout: string; stderr: string }>(
        'plugin:shell|execute',
        { program, args },
      ),
  };

  readonly process = {
    restart: () => this.invokePlugin<null>('plugin:process|restart'),
  };

  readonly path = {
    downloadDir: () => this.invokePlugin<string>('plugin:path|resolve_directory', { directory: 'download' }),
  };

  private async *selectLinePieces(db: string, query: string, values: SqlValue[]): AsyncGenerator<Uint8Array> {
    const { rids } = await this.invokePlugin<{ rids: number[] }>('plugin:sql|select', { db, query, values, answer: 'body' });
    let next = 0;
    try {
      for (; next < rids.length; next++) yield await this.readBody(rids[next]);
    } finally {
      // A reader that stopped early lets go of the pieces it did not take.
      for (const rid of rids.slice(next + 1)) void this.http.discard(rid);
    }
  }

  /** Bytes straight from the host where the channel offers them, base64 inside JSON otherwise. */
  private async readBody(rid: number): Promise<Uint8Array> {
    if (this.ipc.readBody) return this.ipc.readBody(rid);
    return base64Decode(await this.invokePlugin<string>('plugin:http|fetch_read_body', { rid }));
  }

  /** Numbers the selects that may be abandoned; the host keeps them apart per window. */
  private selectTickets = 0;

  private async abandonableSelect<R>(db: string, query: string, values: SqlValue[], options: SqlCallOptions, signal: AbortSignal): Promise<R[]> {
    if (signal.aborted) throw SELECT_ABANDONED;
    const ticket = ++this.selectTickets;
    // A finished or unknown ticket is harmless to the host, so a late abandon needs no care.
    const onAbort = () => void this.invokePlugin('plugin:sql|abandon', { db, ticket }).catch(() => undefined);
    signal.addEventListener('abort', onAbort, { once: true });
    try {
      return await this.invokePlugin<R[]>('plugin:sql|select', { db, query, values, ...bodyArg(options), ticket });
    } finally {
      signal.removeEventListener('abort', onAbort);
    }
  }

  private async httpRequest(request: HostHttpRequest, signal?: AbortSignal): Promise<HostHttpResponse> {
    return this.httpExchange(request, signal, async (head, aborted) => {
      const bytes = await Promise.race([this.readBody(head.rid), aborted]);
      return new HostHttpResponse(head.status, head.statusText, head.headers, bytes);
    });
  }

  private httpSend(request: HostHttpRequest, signal?: AbortSignal): Promise<HostHttpHead> {
    return this.httpExchange(request, signal, async (head) => head);
  }

  /** Sends the request, then runs `then` on its head; an abort at any point cancels it on the host. */
  private async httpExchange<T>(
    request: HostHttpRequest,
    signal: AbortSignal | undefined,
    then: (head: HostHttpHead, aborted: Promise<never>) => Promise<T>,
  ): Promise<T> {
    if (signal?.aborted) throw abortError();
    const rid = await this.invokePlugin<number>('plugin:http|fetch', {
      method: request.method ?? 'GET',
      url: request.url,
      headers: request.headers ?? {},
    });
    const cancel = () => void this.invokePlugin('plugin:http|fetch_cancel', { rid }).catch(() => undefined);
    if (signal?.aborted) {
      cancel();
      throw abortError();
    }
    let onAbort: (() => void) | undefined;
    const aborted = new Promise<never>((_, reject) => {
      onAbort = () => {
        cancel();
        reject(abortError());
      };
      signal?.addEventListener('abort', onAbort, { once: true });
    });
    try {
      const head = await Promise.race([
        this.invokePlugin<{ status: number; statusText: string; headers: Record<string, string> | [string, string][] }>(
          'plugin:http|fetch_send',
          { rid },
        ).catch((error: unknown) => {
          // The host frees a failed request itself; the cancel makes sure of it.
          cancel();
          throw error;
        }),
        aborted,
      ]);
      const headers = Array.isArray(head.headers) ? Object.fromEntries(head.headers) : (head.headers ?? {});
      return await then({ status: head.status, statusText: head.statusText ?? '', headers, rid }, aborted);
    } finally {
      if (onAbort) signal?.removeEventListener('abort', onAbort);
    }
  }
}
