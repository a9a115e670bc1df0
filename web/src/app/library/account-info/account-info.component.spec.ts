import { TestBed } from '@angular/core/testing';
import { MAT_DIALOG_DATA } from '@angular/material/dialog';
import { provideMockStore } from '@ngrx/store/testing';
import { TranslateService } from '@ngx-translate/core';

import type { PlaylistMeta } from '../../../../shared/playlist.interface';
import { XtreamApiService } from '../../services/xtream-api.service';
import { provideTestTranslations } from '../../services/testing/translations';
import { PLAYLIST_STATE_KEY, initialPlaylistState } from '../../state';
import { AccountInfoComponent, statusKey, welcomeMessage } from './account-info.component';

const RECORD = { _id: 'a1', title: 'Loopback TV', serverUrl: 'http://srv', username: 'alice', password: 'pw' } as PlaylistMeta;
const NOON = String(Date.UTC(2027, 2, 15, 12) / 1000);
const FULL = {
  user_info: {
    status: 'Active',
    username: 'alice',
    active_cons: 0,
    max_connections: 2,
    created_at: NOON,
    exp_date: NOON,
    is_trial: '1',
    allowed_output_formats: ['m3u8', 'ts', 'rtmp'],
    message: 'Welcome to our server',
  },
  server_info: { server_protocol: 'http', timezone: 'Europe/Lisbon', time_now: '2027-03-15 12:00:00', port: '80', https_port: '443', rtmp_port: '1935' },
};

describe('account information rules', () => {
  it.each([
    ['Active', 'ACCOUNT_INFO.STATUS_ACTIVE'],
    ['active', 'ACCOUNT_INFO.STATUS_ACTIVE'],
    ['Expired', 'ACCOUNT_INFO.STATUS_EXPIRED'],
    ['Inactive', 'ACCOUNT_INFO.STATUS_INACTIVE'],
    ['Banned', 'ACCOUNT_INFO.STATUS_UNAVAILABLE'],
    ['', ''],
    [undefined, ''],
  ])('status %j → %j', (status, key) => expect(statusKey(status)).toBe(key));

  it.each([
    ['Welcome to our server', 'Bem-vindo to our server'],
    ['WELCOME back, welcome', 'Bem-vindo back, welcome'],
    ['Hello $& there', 'Hello $& there'],
  ])('welcome message %j → %j', (message, shown) => expect(welcomeMessage(message, 'Bem-vindo')).toBe(shown));
});

describe('AccountInfoComponent', () => {
  let requests: unknown[];
  let answers: Promise<unknown>[];

  async function render(answer: () => Promise<unknown>, active: PlaylistMeta | null = RECORD) {
    requests = [];
    answers = [];
    TestBed.configureTestingModule({
      providers: [
        provideTestTranslations('pt'),
        provideMockStore({
          initialState: {
            [PLAYLIST_STATE_KEY]: {
              ...initialPlaylistState,
              playlists: { ...initialPlaylistState.playlists, ids: [RECORD._id], entities: { [RECORD._id]: RECORD }, selectedId: active?._id ?? null },
            },
          },
        }),
        { provide: MAT_DIALOG_DATA, useValue: { vodStreamsCount: 60, liveStreamsCount: 4, seriesCount: 12 } },
        { provide: XtreamApiService, useValue: { getAccountInfo: (account: unknown) => (requests.push(account), answers.push(answer()), answers.at(-1)) } },
      ],
    });
    const fixture = TestBed.createComponent(AccountInfoComponent);
    await fixture.whenStable();
    // The account's answer has come (or failed) and is drawn.
    await Promise.allSettled(answers);
    await fixture.whenStable();
    const el: HTMLElement = fixture.nativeElement;
    const line = (name: string) => el.querySelector(`.${name}-line`)?.textContent?.replace(/\s+/g, ' ').trim();
    return { el, line, fixture };
  }

  it('shows the account beside the library counts', async () => {
    const { el, line } = await render(async () => FULL);
    expect(requests).toEqual([{ serverUrl: 'http://srv', username: 'alice', password: 'pw' }]);
    expect(el.querySelector('h2')?.textContent).toBe('Informações da Conta');
    expect(line('status')).toBe('Status: Ativo');
    expect(el.querySelector('.status-word')?.classList).toContain('active');
    expect(line('connections')).toBe('Conexões ativas: 0/2');
    expect(line('created')).toBe('Criado em: 15/03/2027');
    expect(line('expires')).toBe('Expira em: 15/03/2027');
    expect(line('trial')).toBe('Conta de teste: Sim');
    expect(el.querySelector('.trial-word')?.classList).toContain('trial');
    expect(line('formats')).toBe('Formatos permitidos: m3u8, ts, rtmp');
    expect(el.querySelector('.welcome')?.textContent).toBe('Bem-vindo to our server');
    expect([line('live'), line('movies'), line('series'), line('playlist')]).toEqual([
      'TV ao vivo: 4',
      'Filmes: 60',
      'Séries de TV: 12',
      'Playlist: Loopback TV',
    ]);
    expect([...el.querySelectorAll('.chip')].map((chip) => chip.textContent?.trim())).toEqual(['HTTP: 80', 'HTTPS: 443', 'RTMP: 1935']);
    expect(line('timezone')).toBe('Fuso horário: Europe/Lisbon');
  });

  it('writes its dates in the order of the interface language, following a switch', async () => {
    const { line, fixture } = await render(async () => FULL);
    expect(line('expires')).toBe('Expira em: 15/03/2027');
    TestBed.inject(TranslateService).use('en');
    await fixture.whenStable();
    // The labels have no English text; the dates follow the language all the same.
    expect([line('created'), line('expires')]).toEqual(['Criado em: 3/15/2027', 'Expira em: 3/15/2027']);
  });

  it.each([
    [{ status: 'active', is_trial: 1, exp_date: null, created_at: '' }, 'Ativo', false, 'Não'],
    [{ status: 'Expired', is_trial: 'true', exp_date: 'x', created_at: 'never' }, 'Expirado', false, 'Não'],
    [{ status: 'Banned', is_trial: '0' }, 'Indisponível', false, 'Não'],
    [{ status: 'Active', is_trial: '0', exp_date: '0', created_at: 0 }, 'Ativo', true, 'Não'],
    [{ status: 'Active', is_trial: '0', exp_date: 0, created_at: '0' }, 'Ativo', true, 'Não'],
  ])('reads %j as status %s, green %s, trial %s, without dates', async (user, word, green, trial) => {
    const { el, line } = await render(async () => ({ user_info: user }));
    expect(line('status')).toBe(`Status: ${word}`);
    expect(el.querySelector('.status-word')?.classList.contains('active')).toBe(green);
    expect(line('trial')).toBe(`Conta de teste: ${trial}`);
    expect(line('created')).toBe('Criado em:');
    expect(line('expires')).toBe('Expira em:');
    expect(line('connections')).toBe('Conexões ativas: /');
    expect(el.textContent).not.toContain('Invalid Date');
  });

  it.each([
    ['a failed request', () => Promise.reject(new Error('offline')), RECORD, 1],
    ['no active playlist', async () => FULL, null, 0],
  ])('after %s shows only the counts and "Não"', async (_case, answer, active, asked) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { el, line } = await render(answer, active);
    expect(requests).toHaveLength(asked);
    expect(line('status')).toBe('Status:');
    expect(line('trial')).toBe('Conta de teste: Não');
    expect(line('movies')).toBe('Filmes: 60');
    expect(line('protocol')).toBe('Protocolo:');
    expect(el.querySelector('.welcome')).toBeNull();
  });
});
