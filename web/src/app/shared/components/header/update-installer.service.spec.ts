// The installer run against a loopback update service, with real files and a stand-in installer process.
// @ts-ignore -- Node's types are in the test program only when another file pulls them in
import { execFileSync } from 'node:child_process';
// @ts-ignore -- as above
import { createPublicKey, generateKeyPairSync, sign, verify } from 'node:crypto';
// @ts-ignore -- as above
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
// @ts-ignore -- as above
import { createServer, request } from 'node:http';
// @ts-ignore -- as above
import { tmpdir } from 'node:os';
// @ts-ignore -- as above
import { join } from 'node:path';
import { TestBed } from '@angular/core/testing';
import { MatSnackBar } from '@angular/material/snack-bar';

import * as hostClient from '../../../services/host-client';
import { HOST_IPC } from '../../../services/host-client';
import { FakeHostIpc } from '../../../services/testing/fake-host-ipc';
import { PACKAGE_INSTALL_PROGRAM, UPDATE_SERVICE_URL, VERIFY_SIGNATURE_COMMAND } from './update-host-operations';
import {
  RESTART_DELAY_MS,
  UPDATE_TOASTS,
  UpdateInstallerService,
  VERSION_INVALID,
  packageFileName,
} from './update-installer.service';

declare const Buffer: any;

const PACKAGE = new TextEncoder().encode('!<arch>\ndebian-binary   2.0\n');
const KEY_ID = Buffer.from('0123456789abcdef', 'hex');

/** A minisign-style signature file ("Ed", key id, Ed25519 signature of the bytes), base64 encoded. */
function minisignOf(bytes: Uint8Array, privateKey: any): string {
  const raw = Buffer.concat([Buffer.from('Ed'), KEY_ID, sign(null, Buffer.from(bytes), privateKey)]);
  const file = `untrusted comment: signature\n${raw.toString('base64')}\ntrusted comment: test\n`;
  return Buffer.from(file).toString('base64');
}

/** The host's check as a stand-in: the key id must match, then the Ed25519 signature must hold. */
function verifyMinisign(path: string, signature: string, publicKey: any): boolean {
  const lines = Buffer.from(signature, 'base64').toString('utf8').split('\n');
  const raw = Buffer.from(lines[1] ?? '', 'base64');
  if (raw.length !== 74 || raw.subarray(0, 2).toString() !== 'Ed' || !raw.subarray(2, 10).equals(KEY_ID)) return false;
  return verify(null, readFileSync(path), publicKey, raw.subarray(10));
}

interface Served {
  record: unknown;
  packageBody: Uint8Array;
}

describe('UpdateInstallerService', () => {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  let server: any;
  let baseUrl = '';
  let served: Served;
  let requests: string[];
  let workDir = '';
  let downloads = '';
  let installerScript = '';
  let installerExitCode = 0;
  let ipc: FakeHostIpc;
  let toasts: { text: string; at: number }[];
  let restarts: number[];

  beforeAll(async () => {
    server = createServer((req: any, res: any) => {
      requests.push(req.url);
      if (req.url === '/api/updater.php') {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(typeof served.record === 'string' ? served.record : JSON.stringify(served.record));
      } else if (req.url === '/pkg/corvane.deb') {
        res.writeHead(200, { 'Content-Type': 'application/vnd.debian.binary-package' });
        res.end(Buffer.from(served.packageBody));
      } else {
        res.writeHead(404, { 'Content-Type': 'text/html' });
        res.end('<html>Not found</html>');
      }
    });
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    baseUrl = `http://127.0.0.1:${server.address().port}`;
  });

  afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

  beforeEach(() => {
    requests = [];
    toasts = [];
    restarts = [];
    installerExitCode = 0;
    workDir = mkdtempSync(join(tmpdir(), 'corvane-update-'));
    downloads = join(workDir, 'Downloads');
    execFileSync('mkdir', [downloads]);
    // Stand-in for the package installer: logs its arguments, checks the file, exits as told.
    installerScript = join(workDir, 'installer.sh');
    writeFileSync(installerScript, '#!/bin/sh\necho "$@" > "$(dirname "$0")/installer.log"\n[ -f "$4" ] || exit 9\nexit "$EXIT_CODE"\n');
    chmodSync(installerScript, 0o755);
    ipc = standInHost();
    TestBed.configureTestingModule({
      providers: [
        { provide: HOST_IPC, useValue: ipc },
        { provide: UPDATE_SERVICE_URL, useValue: baseUrl },
        { provide: MatSnackBar, useValue: { open: (text: string) => toasts.push({ text, at: Date.now() }) } },
      ],
    });
  });

  afterEach(() => {
    rmSync(workDir, { recursive: true, force: true });
    vi.restoreAllMocks();
  });

  const record = (entry: Record<string, unknown> | undefined, version: unknown = '2.1.0') => ({
    version,
    notes: 'n',
    pub_date: '2026-12-01T00:00:00Z',
    platforms: entry ? { 'linux-x86_64': entry } : { 'windows-x86_64': { url: 'x', signature: 'y' } },
  });
  const packagePath = (version = '2.1.0') => join(downloads, `Corvane_Update_${version}.deb`);
  const texts = () => toasts.map((t) => t.text);
  const run = () => TestBed.inject(UpdateInstallerService).install();

  it('installs a good package through the scope entry and restarts 2000 ms after the last toast', async () => {
    served = {
      record: record({ url: `${baseUrl}/pkg/corvane.deb`, signature: minisignOf(PACKAGE, privateKey) }),
      packageBody: PACKAGE,
    };
    writeFileSync(packagePath(), 'an older download');

    await run();

    expect(texts()).toEqual([UPDATE_TOASTS.downloading[0], UPDATE_TOASTS.installing[0], UPDATE_TOASTS.done[0]]);
    expect(requests).toEqual(['/api/updater.php', '/pkg/corvane.deb']);
    expect(Array.from(readFileSync(packagePath()) as Uint8Array)).toEqual(Array.from(PACKAGE));
    expect(readFileSync(join(workDir, 'installer.log'), 'utf8').trim()).toBe(
      `/usr/bin/apt-get install -y ${packagePath()}`,
    );
    expect(ipc.callsOf('plugin:shell|execute')).toEqual([
      { program: PACKAGE_INSTALL_PROGRAM, args: ['/usr/bin/apt-get', 'install', '-y', packagePath()] },
    ]);
    expect(restarts).toHaveLength(1);
    expect(restarts[0] - toasts[2].at).toBeGreaterThanOrEqual(RESTART_DELAY_MS - 5);
  });

  it.each([
    ['a tampered package', () => ({ ...PACKAGE, 3: 0 }), (sig: string) => sig],
    ['an error page in place of the package', null, (sig: string) => sig],
    ['an unreadable signature', () => PACKAGE, () => 'bm90IGEgc2lnbmF0dXJl'],
  ])('removes %s after the failed check and never runs the installer', async (_, body, signatureOf) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const tampered = body ? Uint8Array.from(Object.values(body()) as number[]) : PACKAGE;
    served = {
      record: record({
        url: body ? `${baseUrl}/pkg/corvane.deb` : `${baseUrl}/missing.deb`,
        signature: signatureOf(minisignOf(PACKAGE, privateKey)),
      }),
      packageBody: tampered,
    };

    await run();

    expect(texts()).toEqual([UPDATE_TOASTS.downloading[0], UPDATE_TOASTS.failed[0]]);
    expect(ipc.callsOf('plugin:fs|write_file')).toHaveLength(1);
    expect(existsSync(packagePath())).toBe(false);
    expect(ipc.callsOf('plugin:shell|execute')).toEqual([]);
    expect(restarts).toEqual([]);
    expect(log.mock.calls[0][0]).toBe('Error downloading/installing update:');
  });

  it('keeps the package and does not restart when the installer exits with 1', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    installerExitCode = 1;
    served = {
      record: record({ url: `${baseUrl}/pkg/corvane.deb`, signature: minisignOf(PACKAGE, privateKey) }),
      packageBody: PACKAGE,
    };

    await run();

    expect(texts()).toEqual([UPDATE_TOASTS.downloading[0], UPDATE_TOASTS.installing[0], UPDATE_TOASTS.failed[0]]);
    expect(existsSync(packagePath())).toBe(true);
    expect(restarts).toEqual([]);
    expect(String(log.mock.calls[0][1])).toContain('Installation failed with code 1');
  });

  it.each([
    ['no entry for this platform', () => record(undefined)],
    ['an entry without url', () => record({ signature: 'c2ln' })],
    ['an entry without signature', () => record({ url: `${baseUrl}/pkg/corvane.deb` })],
    ['an answer that is not JSON', () => '<html>maintenance</html>'],
    ['a version that is not plain', () => record({ url: `${baseUrl}/pkg/corvane.deb`, signature: 'c2ln' }, '../x')],
  ])('fails on %s without fetching or writing a package', async (_, makeRecord) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    served = { record: makeRecord(), packageBody: PACKAGE };

    await run();

    expect(texts()).toEqual([UPDATE_TOASTS.downloading[0], UPDATE_TOASTS.failed[0]]);
    expect(requests).toEqual(['/api/updater.php']);
    expect(ipc.callsOf('plugin:fs|write_file')).toEqual([]);
  });

  it.each([
    ['2.1.0', 'Corvane_Update_2.1.0.deb'],
    ['2.1.0-beta.1+b7', 'Corvane_Update_2.1.0-beta.1+b7.deb'],
  ])('names the package for the version %s %s', (version, name) => {
    expect(packageFileName(version)).toBe(name);
  });

  it.each([['../../etc/cron.d/x'], ['2.1.0/../../x'], ['v2.1.0'], [' 2.1.0'], [''], [undefined], [210]])(
    'refuses to name a package for the version %j',
    (version) => {
      expect(() => packageFileName(version)).toThrow(VERSION_INVALID);
    },
  );

  /** The command channel as the host would answer it, backed by real HTTP, files and processes. */
  function standInHost(): FakeHostIpc {
    const fake = new FakeHostIpc();
    const pending = new Map<number, { url: string; body?: Uint8Array }>();
    let nextRid = 1;
    fake.handle('plugin:http|fetch', ({ url }: { url: string }) => {
      const rid = nextRid++;
      pending.set(rid, { url });
      return rid;
    });
    fake.handle('plugin:http|fetch_send', ({ rid }: { rid: number }) => {
      const entry = pending.get(rid)!;
      return new Promise((resolve, reject) => {
        // A connection of its own each time: a kept-alive one that the server closes as it idles
        // (5 s, reached between two tests on a busy machine) fails the next request before it is sent.
        request(entry.url, { agent: false }, (res: any) => {
          const chunks: unknown[] = [];
          res.on('data', (chunk: unknown) => chunks.push(chunk));
          res.on('end', () => {
            entry.body = new Uint8Array(Buffer.concat(chunks));
            resolve({ status: res.statusCode, statusText: res.statusMessage, headers: res.headers });
          });
        })
          .on('error', (error: Error) => reject(String(error)))
          .end();
      });
    });
    // The channel carries bodies as base64; the client of the day decides the form.
    const carriesBase64 = 'base64Encode' in hostClient;
    fake.handle('plugin:http|fetch_read_body', ({ rid }: { rid: number }) => {
      const body = pending.get(rid)!.body!;
      return carriesBase64 ? Buffer.from(body).toString('base64') : Array.from(body);
    });
    fake.handle('plugin:path|download_dir', () => downloads);
    fake.handle('plugin:path|resolve_directory', ({ directory }: { directory: string }) => {
      if (directory !== 'download') throw `unknown directory ${directory}`;
      return downloads;
    });
    fake.handle('plugin:fs|write_file', ({ path, data }: { path: string; data: string | number[] }) => {
      writeFileSync(path, typeof data === 'string' ? Buffer.from(data, 'base64') : Buffer.from(data));
      return null;
    });
    fake.handle('plugin:fs|remove', ({ path }: { path: string }) => {
      unlinkSync(path);
      return null;
    });
    fake.handle(VERIFY_SIGNATURE_COMMAND, ({ path, signature }: { path: string; signature: string }) =>
      verifyMinisign(path, signature, createPublicKey(publicKey.export({ type: 'spki', format: 'pem' }))),
    );
    fake.handle('plugin:shell|execute', ({ program, args }: { program: string; args: string[] }) => {
      if (program !== PACKAGE_INSTALL_PROGRAM) throw `program not allowed on the configured shell scope: ${program}`;
      try {
        const stdout = execFileSync(installerScript, args, { env: { EXIT_CODE: String(installerExitCode) } });
        return { code: 0, signal: null, stdout: String(stdout), stderr: '' };
      } catch (error: any) {
        return { code: error.status, signal: null, stdout: '', stderr: String(error.stderr ?? '') };
      }
    });
    fake.handle('plugin:process|restart', () => {
      restarts.push(Date.now());
      return null;
    });
    return fake;
  }
});
