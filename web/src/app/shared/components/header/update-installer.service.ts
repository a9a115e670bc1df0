// Downloads, verifies and installs a new version, reporting through toasts.
import { Injectable, inject } from '@angular/core';
import { MatSnackBar } from '@angular/material/snack-bar';
import semverValid from 'semver/functions/valid';

import {
  UPDATE_PLATFORM,
  UPDATER_RECORD_PATH,
  UPDATE_SERVICE_URL,
  UpdateHostOperations,
} from './update-host-operations';

export const UPDATE_TOASTS = {
  downloading: ['Baixando atualização...', 2000],
  installing: ['Download concluído. Iniciando instalação...', 3000],
  done: ['Instalação concluída com sucesso! Reiniciando...', 2000],
  failed: ['Erro ao baixar/instalar atualização. Tente novamente.', 5000],
} as const;

export const RESTART_DELAY_MS = 2000;
export const PACKAGE_URL_MISSING = 'MSI URL not found in updater response';
export const SIGNATURE_MISSING = 'Update package has no signature';
export const VERSION_INVALID = 'Update record has no plain version';

interface UpdaterRecord {
  version?: unknown;
  platforms?: Record<string, { url?: unknown; signature?: unknown } | undefined>;
}

@Injectable({ providedIn: 'root' })
export class UpdateInstallerService {
  private readonly host = inject(UpdateHostOperations);
  private readonly snackBar = inject(MatSnackBar);
  private readonly serviceUrl = inject(UPDATE_SERVICE_URL);

  /** One run; never rejects: every failure ends in the failure toast and a console line. */
  async install(): Promise<void> {
    this.toast(UPDATE_TOASTS.downloading);
    try {
      const record = JSON.parse(
        new TextDecoder('utf-8').decode(await this.host.fetchBytes(this.serviceUrl + UPDATER_RECORD_PATH)),
      ) as UpdaterRecord;
      const entry = record?.platforms?.[UPDATE_PLATFORM];
      if (!entry || typeof entry.url !== 'string' || !entry.url) throw new Error(PACKAGE_URL_MISSING);
      // A package without a signature is never downloaded, let alone run.
      if (typeof entry.signature !== 'string' || !entry.signature) throw new Error(SIGNATURE_MISSING);

      const fileName = packageFileName(record.version);
      const bytes = await this.host.fetchBytes(entry.url);
      const path = `${stripTrailingSlash(await this.host.downloadDir())}/${fileName}`;
      await this.host.writeFile(path, bytes);
      try {
        await this.host.verifySignature(path, entry.signature);
      } catch (error) {
        await this.host.removeFile(path).catch(() => undefined);
        throw error;
      }

      this.toast(UPDATE_TOASTS.installing);
      const code = await this.host.installPackage(path);
      if (code !== 0) throw new Error(`Installation failed with code ${code}`);
      this.toast(UPDATE_TOASTS.done);
      await delay(RESTART_DELAY_MS);
      await this.host.restart();
    } catch (error) {
      console.error('Error downloading/installing update:', error);
      this.toast(UPDATE_TOASTS.failed);
    }
  }

  private toast([text, duration]: readonly [string, number]): void {
    this.snackBar.open(text, 'OK', { duration });
  }
}

/**
 * "Corvane_Update_<version>.deb". The version comes from the network and becomes part of a
 * path, so only a plain semantic version is taken; anything else fails the run.
 */
export function packageFileName(version: unknown): string {
  const plain = typeof version === 'string' && /^\d+\.\d+\.\d+[0-9A-Za-z.+-]*$/.test(version);
  if (!plain || semverValid(version) === null) throw new Error(VERSION_INVALID);
  return `Corvane_Update_${version}.deb`;
}

function stripTrailingSlash(path: string): string {
  return path.length > 1 ? path.replace(/\/+$/, '') : path;
}

function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
