// The host operations the update installer needs, named in one place.
import { Injectable, InjectionToken, inject } from '@angular/core';

import { ONLINE_SERVICE_URL } from '../../../../environments/environment';
import { HostClient } from '../../../services/host-client';

/** Base address of the maker's online service that serves the updater record. */
export const UPDATE_SERVICE_URL = new InjectionToken<string>('UPDATE_SERVICE_URL', {
  providedIn: 'root',
  factory: () => ONLINE_SERVICE_URL,
});

export const UPDATER_RECORD_PATH = '/api/updater.php';
export const DOWNLOAD_PAGE_PATH = '/download';

/** The updater record's platform key of this build. */
export const UPDATE_PLATFORM = 'linux-x86_64';

/** The shell-execute scope entry that installs a downloaded .deb (replaces "msiexec"). */
export const PACKAGE_INSTALL_PROGRAM = 'apt-install';
export const packageInstallArgs = (path: string): string[] => ['/usr/bin/apt-get', 'install', '-y', path];

/** Host command that checks a downloaded file against a minisign signature with the configured key. */
export const VERIFY_SIGNATURE_COMMAND = 'plugin:updater|verify_signature';

/** What the installer asks of the host; the desktop form goes through the command channel. */
@Injectable({ providedIn: 'root', useFactory: () => new DesktopUpdateHostOperations() })
export abstract class UpdateHostOperations {
  /** GET `url` through the host's HTTP client, the body as bytes (status not examined). */
  abstract fetchBytes(url: string): Promise<Uint8Array>;
  abstract downloadDir(): Promise<string>;
  abstract writeFile(path: string, data: Uint8Array): Promise<void>;
  abstract removeFile(path: string): Promise<void>;
  /** Resolves when the file at `path` matches `signature` (base64 minisign); rejects otherwise. */
  abstract verifySignature(path: string, signature: string): Promise<void>;
  /** Runs the package installer on `path` and waits for it; answers its exit code. */
  abstract installPackage(path: string): Promise<number | null>;
  abstract restart(): Promise<void>;
}

@Injectable()
export class DesktopUpdateHostOperations extends UpdateHostOperations {
  private readonly host = inject(HostClient);

  async fetchBytes(url: string): Promise<Uint8Array> {
    return (await this.host.http.request({ method: 'GET', url })).bytes();
  }

  downloadDir(): Promise<string> {
    return this.host.path.downloadDir();
  }

  async writeFile(path: string, data: Uint8Array): Promise<void> {
    await this.host.fs.writeFile(path, data);
  }

  async removeFile(path: string): Promise<void> {
    await this.host.fs.remove(path);
  }

  async verifySignature(path: string, signature: string): Promise<void> {
    const valid = await this.host.invokePlugin<unknown>(VERIFY_SIGNATURE_COMMAND, { path, signature });
    // Only an explicit yes counts; anything else is a failed check.
    if (valid !== true) throw new Error('Signature verification failed');
  }

  async installPackage(path: string): Promise<number | null> {
    return (await this.host.shell.execute(PACKAGE_INSTALL_PROGRAM, packageInstallArgs(path))).code;
  }

  async restart(): Promise<void> {
    await this.host.process.restart();
  }
}
