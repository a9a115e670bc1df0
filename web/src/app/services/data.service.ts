// The bridge every screen uses to reach the outside world; one implementation per edition.

import type { BusHandlers, BusRequest, IpcCommand, ReqArgs, Res } from '../../../shared/bus-messages';
import * as Bus from '../../../shared/ipc-commands';

export const APP_VERSION = '2.0.0';

export type AppEnvironment = 'desktop' | 'pwa';

/**
 * DI token and contract of the bridge. `DesktopService` implements it inside the
 * desktop host, the browser bridge in an ordinary browser.
 */
export abstract class DataService {
  /** The running version ("2.0.0"). */
  abstract getAppVersion(): string;

  /** "desktop" inside the desktop host, "pwa" in a browser. */
  abstract getAppEnvironment(): AppEnvironment;

  /** What this bridge does for each bus request. */
  protected abstract readonly busHandlers: BusHandlers;

  /**
   * Performs the bus request named by `type`, typed by `BusRequestMap`; a reply, if any, is
   * posted to the page. A name outside the map (from untyped code) resolves with no value.
   */
  async sendIpcEvent<K extends BusRequest>(type: K, ...[payload]: ReqArgs<K>): Promise<Res<K>> {
    const handler = Object.hasOwn(this.busHandlers, type)
      ? (this.busHandlers[type] as (payload: unknown) => Promise<Res<K>> | Res<K>)
      : undefined;
    return handler ? handler.call(this, payload) : (undefined as Res<K>);
  }

  /** Adds a page message listener; "host:<event>" subscribes to a host event instead (desktop). */
  abstract listenOn(command: string, callback: (event: any) => void): void;

  /** Ends host-event subscriptions made with "host:" (or all with "all"). */
  abstract removeAllListeners(type: string): void;

  /** GET `url` with `queryParams` appended, answered as parsed JSON. */
  abstract fetchData<T = unknown>(url: string, queryParams: Record<string, unknown>, signal?: AbortSignal): Promise<T>;

  /**
   * GET as `fetchData` does, the body left with the host for a statement to read (`$body`); resolves
   * with its request id. Only a bridge whose host keeps bodies has it.
   */
  fetchHeldBody?(url: string, queryParams: Record<string, unknown>): Promise<number>;
}

const ignore = (): undefined => undefined;

/** The requests both bridges accept and do nothing with (their names are fixed, their senders stay). */
export const IGNORED_BUS_REQUESTS = {
  [Bus.EPG_GET_PROGRAM]: ignore,
  [Bus.CHANNEL_SET_USER_AGENT]: ignore,
  [Bus.SETTINGS_UPDATE]: ignore,
  [Bus.SET_MPV_PLAYER_PATH]: ignore,
  [Bus.SET_VLC_PLAYER_PATH]: ignore,
  [Bus.OPEN_FILE]: ignore,
  [Bus.MIGRATE_PLAYLISTS]: ignore,
  [Bus.DELETE_ALL_PLAYLISTS]: ignore,
} satisfies Partial<BusHandlers>;

/** Posts a bus record to this window, for this window's origin only. */
export function postToPage(record: unknown, win: Window = window): void {
  // Custom schemes may report the opaque origin "null", which is not a valid target.
  const origin = win.location.origin;
  win.postMessage(record, origin && origin !== 'null' ? origin : '*');
}

/**
 * Listener for one bus notice: calls the handler only for messages posted by this
 * window, from its own origin, whose data is a record with the command's `type`.
 */
export function createBusListener(command: IpcCommand, win: Window = window): (event: MessageEvent) => void {
  const callback = command.callback as (data: unknown) => void;
  return (event: MessageEvent) => {
    if (event.source !== win) return;
    if (event.origin !== win.location.origin) return;
    const data: unknown = event.data;
    if (typeof data !== 'object' || data === null) return;
    if ((data as { type?: unknown }).type !== command.id) return;
    callback(data);
  };
}

/**
 * Registers one listener per command, in list order, through `listenOn`; the returned
 * function removes exactly those listeners (call it when the component is destroyed).
 */
export function registerBusListeners(
  dataService: DataService,
  commands: readonly IpcCommand[],
  win: Window = window,
): () => void {
  const listeners = commands.map((command) => {
    const listener = createBusListener(command, win);
    dataService.listenOn(command.id, listener);
    return listener;
  });
  return () => listeners.forEach((listener) => win.removeEventListener('message', listener));
}
