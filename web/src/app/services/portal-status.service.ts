// Whether an Xtream Codes account is usable now, from its account information.
import { Injectable, inject } from '@angular/core';

import { XtreamApiService } from './xtream-api.service';

export type PortalStatus = 'active' | 'expired' | 'inactive' | 'unavailable';

@Injectable({ providedIn: 'root' })
export class PortalStatusService {
  private readonly xtreamApi = inject(XtreamApiService);

  /** Asks the server for the account information; never fails (failures are "unavailable"). */
  async checkPortalStatus(serverUrl: string, username: string, password: string): Promise<PortalStatus> {
    try {
      const answer = await this.xtreamApi.requestAccountInfo({ serverUrl, username, password });
      return statusFromAccountInfo(answer?.user_info, Date.now());
    } catch (error) {
      console.error('Erro ao verificar status do portal:', error);
      return 'unavailable';
    }
  }

  getStatusClass(status?: PortalStatus | string | null): string {
    return status ? `status-${status}` : '';
  }

  getStatusIcon(status?: PortalStatus | string | null): string {
    return STATUS_ICONS[status ?? ''] ?? 'error';
  }
}

const STATUS_ICONS: Record<string, string> = {
  active: 'check_circle',
  inactive: 'cancel',
  expired: 'warning',
  unavailable: 'error',
};

/** The account state rule: only an exact "Active" is usable, and only until `exp_date`. */
export function statusFromAccountInfo(
  userInfo: { status?: unknown; exp_date?: unknown } | undefined,
  now: number,
): PortalStatus {
  const status = userInfo?.status;
  if (status === undefined || status === null || status === '') return 'unavailable';
  if (status !== 'Active') return 'inactive';
  // A missing or non-numeric expiry means the account does not expire; 0 is 1970, long past.
  const seconds = parseInt(String(userInfo?.exp_date ?? ''), 10);
  return !Number.isNaN(seconds) && seconds * 1000 < now ? 'expired' : 'active';
}
