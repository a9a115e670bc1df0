import { TestBed } from '@angular/core/testing';

import { XtreamCodeActions, expirySeconds } from '../../../shared/xtream-codes';
import { IS_DESKTOP_HOST } from '../desktop-host';
import { DataService } from './data.service';
import { XtreamApiService } from './xtream-api.service';

describe('XtreamApiService', () => {
  const fetchData = vi.fn();
  const sendIpcEvent = vi.fn();
  const account = { serverUrl: 'http://s.tv/', username: 'u', password: 'p' };
  const keys = (call: unknown[]) => Object.keys(call[1] as object);

  function api(desktop: boolean): XtreamApiService {
    TestBed.resetTestingModule();
    TestBed.configureTestingModule({
      providers: [
        { provide: DataService, useValue: { fetchData, sendIpcEvent } },
        { provide: IS_DESKTOP_HOST, useValue: desktop },
      ],
    });
    return TestBed.inject(XtreamApiService);
  }

  beforeEach(() => {
    fetchData.mockReset().mockResolvedValue(null);
    sendIpcEvent.mockReset().mockResolvedValue(undefined);
  });

  it.each<[string, (s: XtreamApiService) => Promise<unknown>, string[]]>([
    ['the import list', (s) => s.getList(account, XtreamCodeActions.GetSeries), ['action', 'username', 'password']],
    ['the refresh list', (s) => s.getListForRefresh(account, XtreamCodeActions.GetSeries), ['username', 'password', 'action']],
    ['the account information', (s) => s.getAccountInfo(account), ['username', 'password', 'action']],
    ['the login check', (s) => s.checkAccount(account), ['password', 'username', 'action']],
  ])('sends %s through the host with its own parameter order, the address as stored', async (_name, call, order) => {
    await call(api(true));
    expect(fetchData.mock.calls[0][0]).toBe('http://s.tv//player_api.php');
    expect(keys(fetchData.mock.calls[0])).toEqual(order);
    expect(sendIpcEvent).not.toHaveBeenCalled();
  });

  it('lets the login cancel its check inside the host', async () => {
    const signal = new AbortController().signal;
    expect(await api(true).checkAccount(account, signal)).toBeNull();
    expect(fetchData.mock.calls[0][2]).toBe(signal);
  });

  it.each([
    ['a reply', { type: 'XTREAM_RESPONSE', payload: { user_info: { status: 'Active' } }, action: 'get_account_info' }, { user_info: { status: 'Active' } }],
    ['an error notice', { type: 'ERROR', status: 200, message: 'Unknown error' }, undefined],
    ['no answer', undefined, undefined],
  ])('asks for the account information through the bus on either edition, reading %s', async (_name, reply, expected) => {
    sendIpcEvent.mockResolvedValue(reply);
    expect(await api(false).requestAccountInfo(account)).toEqual(expected);
    expect(await api(true).requestAccountInfo(account)).toEqual(expected);
    for (const [type, payload] of sendIpcEvent.mock.calls) {
      expect(type).toBe('XTREAM_REQUEST');
      expect(payload).toEqual({ url: 'http://s.tv/', params: { password: 'p', username: 'u', action: 'get_account_info' } });
    }
    expect(sendIpcEvent).toHaveBeenCalledTimes(2);
    expect(fetchData).not.toHaveBeenCalled();
  });

  it.each<[unknown, number | undefined]>([
    [{ user_info: { exp_date: '1767225600' } }, 1767225600],
    [{ user_info: { exp_date: 1767225600 } }, 1767225600],
    [{ user_info: { exp_date: '0' } }, undefined],
    [{ user_info: { exp_date: 0 } }, undefined],
    [{ user_info: { exp_date: '' } }, undefined],
    [{ user_info: { exp_date: null } }, undefined],
    [{ user_info: { exp_date: 'never' } }, undefined],
    [null, undefined],
  ])('expirySeconds(%j) is %s', (answer, seconds) => {
    expect(expirySeconds(answer)).toBe(seconds);
  });
});
