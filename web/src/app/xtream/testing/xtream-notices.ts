// Test helpers of the browser edition's Xtream screen: a recording bus and notices posted as the bridge posts them.
import { DataService } from '../../services/data.service';

/** Base64 of UTF-8 text, as servers send short-guide texts. */
export const b64 = (text: string) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));

export interface SentRequest {
  type: string;
  payload: { url?: string; params?: Record<string, unknown>; [key: string]: unknown };
}

/** A bridge that records every request and answers nothing; notices come from `post`. */
export class RecordingBus {
  readonly sent: SentRequest[] = [];
  readonly dataService = {
    sendIpcEvent: (type: string, payload: SentRequest['payload']) => {
      this.sent.push({ type, payload });
      return Promise.resolve(undefined);
    },
    listenOn: (_type: string, callback: (event: MessageEvent) => void) => window.addEventListener('message', callback),
  } as unknown as DataService;

  /** The `params` of the player-API requests, optionally of one action. */
  requests(action?: string): Record<string, unknown>[] {
    return this.sent
      .filter((r) => r.type === 'XTREAM_REQUEST' && (action === undefined || r.payload.params?.['action'] === action))
      .map((r) => r.payload.params!);
  }
}

/** Posts a notice to this window the way the bridges do. */
export function post(data: Record<string, unknown>): void {
  window.dispatchEvent(new MessageEvent('message', { data, source: window, origin: window.location.origin }));
}

/** An answer as the bridges post it; `params` are the request's own keys (`series_id`, ...). */
export const reply = (action: string, payload: unknown, params: Record<string, unknown> = {}) =>
  post({ type: 'XTREAM_RESPONSE', action, payload, params });
