import { TestBed } from '@angular/core/testing';

import { DataService } from './data.service';
import { PortalStatusService, statusFromAccountInfo } from './portal-status.service';

const NOW = Date.UTC(2026, 11, 15, 12, 0, 0);
const PAST = String(NOW / 1000 - 3600);
const FUTURE = NOW / 1000 + 3600;

describe('account status rule', () => {
  it.each<[string, { status?: unknown; exp_date?: unknown } | undefined, string]>([
    ['Active, expiry in the past', { status: 'Active', exp_date: PAST }, 'expired'],
    ['Active, expiry in the future', { status: 'Active', exp_date: FUTURE }, 'active'],
    ['Active, expiry as text with trailing junk', { status: 'Active', exp_date: `${FUTURE}abc` }, 'active'],
    ['Active, expiry null', { status: 'Active', exp_date: null }, 'active'],
    ['Active, no expiry', { status: 'Active' }, 'active'],
    ['Active, empty expiry', { status: 'Active', exp_date: '' }, 'active'],
    ['Active, expiry 0', { status: 'Active', exp_date: 0 }, 'expired'],
    ['Active, expiry "0"', { status: 'Active', exp_date: '0' }, 'expired'],
    ['the server word for expired', { status: 'Expired', exp_date: PAST }, 'inactive'],
    ['Disabled', { status: 'Disabled' }, 'inactive'],
    ['another letter case', { status: 'active', exp_date: FUTURE }, 'inactive'],
    ['empty status', { status: '' }, 'unavailable'],
    ['no status', {}, 'unavailable'],
    ['no user_info', undefined, 'unavailable'],
  ])('%s gives %s', (_case, userInfo, expected) => {
    expect(statusFromAccountInfo(userInfo, NOW)).toBe(expected);
  });
});

describe('PortalStatusService', () => {
  const sendIpcEvent = vi.fn();

  beforeEach(() => {
    sendIpcEvent.mockReset();
    TestBed.configureTestingModule({ providers: [{ provide: DataService, useValue: { sendIpcEvent } }] });
  });

  it('asks for the account information with the parameters in order', async () => {
    sendIpcEvent.mockResolvedValue({ type: 'XTREAM_RESPONSE', payload: { user_info: { status: 'Active' } } });
    const status = await TestBed.inject(PortalStatusService).checkPortalStatus('http://srv:8080/', 'u', 'p');

    expect(status).toBe('active');
    expect(sendIpcEvent).toHaveBeenCalledWith('XTREAM_REQUEST', {
      url: 'http://srv:8080/',
      params: { password: 'p', username: 'u', action: 'get_account_info' },
    });
    expect(Object.keys(sendIpcEvent.mock.calls[0][1].params)).toEqual(['password', 'username', 'action']);
  });

  it.each([
    ['a rejected request', () => sendIpcEvent.mockRejectedValue('Failed to parse API response as JSON')],
    ['no answer', () => sendIpcEvent.mockResolvedValue(undefined)],
    ['an error notice', () => sendIpcEvent.mockResolvedValue({ type: 'ERROR', message: 'Unknown error' })],
  ])('turns %s into "unavailable"', async (_case, arrange) => {
    arrange();
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(await TestBed.inject(PortalStatusService).checkPortalStatus('http://x', 'u', 'p')).toBe('unavailable');
    logged.mockRestore();
  });

  it.each([
    ['active', 'status-active', 'check_circle'],
    ['inactive', 'status-inactive', 'cancel'],
    ['expired', 'status-expired', 'warning'],
    ['unavailable', 'status-unavailable', 'error'],
    ['odd', 'status-odd', 'error'],
    ['', '', 'error'],
    [undefined, '', 'error'],
  ])('presents %s as class "%s" and icon %s', (status, cssClass, icon) => {
    const service = TestBed.inject(PortalStatusService);
    expect(service.getStatusClass(status)).toBe(cssClass);
    expect(service.getStatusIcon(status)).toBe(icon);
  });
});
