// A stand-in bridge for the Stalker tests: records each portal request and lets the test answer it, now or later.
import { DataService } from '../../services/data.service';

export interface PortalRequest {
  url: string;
  params: Record<string, unknown>;
  macAddress: string;
  /** Settles the request with the portal's answer (or no value, as the desktop bridge does on a failure). */
  answer(value: unknown): void;
  fail(error: unknown): void;
}

type Responder = (request: PortalRequest) => unknown;

export class FakePortalBus {
  readonly requests: PortalRequest[] = [];
  /** Answers requests as they come; a request it returns `PENDING` for waits for the test. */
  respond: Responder = () => PENDING;

  private readonly settled = new WeakSet<PortalRequest>();

  readonly dataService = {
    sendIpcEvent: (type: string, payload: { url: string; params: Record<string, unknown>; macAddress: string }) =>
      new Promise((resolve, reject) => {
        if (type !== 'STALKER_REQUEST') return resolve(undefined);
        const request: PortalRequest = {
          ...payload,
          answer: (value) => (this.settled.add(request), resolve(value)),
          fail: (error) => (this.settled.add(request), reject(error)),
        };
        this.requests.push(request);
        const immediate = this.respond(request);
        if (immediate !== PENDING) request.answer(immediate);
      }),
  } as unknown as DataService;

  /** Requests the test has not answered yet. */
  unanswered(): PortalRequest[] {
    return this.requests.filter((request) => !this.settled.has(request));
  }

  /** Requests whose `action` (and `type`, when given) match. */
  sent(action: string, type?: string): PortalRequest[] {
    return this.requests.filter((r) => r.params['action'] === action && (type === undefined || r.params['type'] === type));
  }
}

export const PENDING = Symbol('pending');
