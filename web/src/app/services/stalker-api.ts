// The one client of Stalker portals: every portal request goes through the bus request "STALKER_REQUEST".
import { Injectable, inject } from '@angular/core';

import { STALKER_REQUEST } from '../../../shared/ipc-commands';
import { DataService } from './data.service';

/** Query parameters of one portal request (`type`, `action`, …), appended in the record's order. */
export type StalkerParams = Record<string, string | number>;

@Injectable({ providedIn: 'root' })
export class StalkerApi {
  private readonly dataService = inject(DataService);

  /**
   * GET of the portal address with the parameters and the cookie "mac"; resolves with the
   * parsed answer. Failures are posted as an "ERROR" notice by the bridge (and, in a browser,
   * also reject).
   */
  request<T = unknown>(portalUrl: string, params: StalkerParams, macAddress: string): Promise<T> {
    return this.dataService.sendIpcEvent(STALKER_REQUEST, { url: portalUrl, params, macAddress }) as Promise<T>;
  }
}
