// Xtream Codes login: tries the account on the active servers of the maker's list, first in list order wins.
import { ChangeDetectionStrategy, Component, DestroyRef, inject, input, output, signal } from '@angular/core';
import { FormControl, FormGroup, ReactiveFormsModule, Validators } from '@angular/forms';
import { MatButtonModule } from '@angular/material/button';
import { MatFormFieldModule } from '@angular/material/form-field';
import { MatIconModule } from '@angular/material/icon';
import { MatInputModule } from '@angular/material/input';
import { MatSnackBar } from '@angular/material/snack-bar';
import { Store } from '@ngrx/store';
import { TranslatePipe } from '@ngx-translate/core';
import { Observable, firstValueFrom, fromEvent, takeUntil } from 'rxjs';
import { v4 as uuidv4 } from 'uuid';

import type { Playlist } from '../../../../../../shared/playlist.interface';
import { IS_DESKTOP_HOST } from '../../../../desktop-host';
import { PortalStatus, statusFromAccountInfo } from '../../../../services/portal-status.service';
import { ServerListEntry, ServerService } from '../../../../services/server.service';
import { addPlaylist } from '../../../../state';
import { XtreamApiService } from '../../../../services/xtream-api.service';

export const BATCH_SIZE = 3;
export const CHECK_TIMEOUT_MS = 5000;
export const NO_SERVER_ANSWERED = 'Nenhum servidor respondeu automaticamente.';
export const CONNECTION_ERROR = 'Erro de conexão.';

/** An entry is tried only when its `active` member is set (true, a non-zero number, a non-empty text). */
export function isActiveEntry(entry: unknown): entry is ServerListEntry {
  if (typeof entry !== 'object' || entry === null) return false;
  const active = (entry as { active?: unknown }).active;
  if (active === true) return true;
  if (typeof active === 'number') return active !== 0 && !Number.isNaN(active);
  return typeof active === 'string' && active !== '';
}

/** The first value of `source`; aborting `signal` unsubscribes, which cancels the request. */
function firstValueUnlessAborted<T>(source: Observable<T>, signal: AbortSignal): Promise<T> {
  return firstValueFrom(source.pipe(takeUntil(fromEvent(signal, 'abort'))));
}

@Component({
  selector: 'app-xtream-code-import',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [ReactiveFormsModule, MatFormFieldModule, MatInputModule, MatButtonModule, MatIconModule, TranslatePipe],
  styles: `
    .full-width { width: 100%; }
    .actions { display: flex; justify-content: flex-end; }
    .status { display: flex; flex-direction: column; align-items: center; gap: 4px; margin-top: 16px; }
    .status .detail { font-size: 12px; color: grey; }
    .spin { animation: spin 1s linear infinite; }
    @keyframes spin { from { transform: rotate(0deg); } to { transform: rotate(360deg); } }
  `,
  template: `
    <form [formGroup]="form" (ngSubmit)="addPlaylist()">
      <mat-form-field class="full-width">
        <mat-label>{{ 'HOME.XTREAM_PLAYLIST.USERNAME' | translate }}</mat-label>
        <input matInput formControlName="username" name="username" autocomplete="username" />
      </mat-form-field>
      <mat-form-field class="full-width">
        <mat-label>{{ 'HOME.XTREAM_PLAYLIST.PASSWORD' | translate }}</mat-label>
        <input matInput type="password" formControlName="password" name="password" autocomplete="current-password" />
      </mat-form-field>
      <div class="actions">
        <button mat-flat-button type="submit" data-test="add" [disabled]="form.invalid || isAutoTesting()">
          {{ isAutoTesting() ? 'Testando Servidores...' : 'Adicionar' }}
        </button>
      </div>
      @if (isAutoTesting()) {
        <div class="status" data-test="status">
          <mat-icon class="spin">sync</mat-icon>
          <span data-test="counter">Testando servidores... ({{ testedServers() }}/{{ totalServers() }})</span>
          <span class="detail" data-test="batch">{{ currentTestingServer() }}</span>
        </div>
      }
    </form>
  `,
})
export class XtreamCodeImportComponent {
  private readonly store = inject(Store);
  private readonly serverService = inject(ServerService);
  private readonly xtreamApi = inject(XtreamApiService);
  private readonly snackBar = inject(MatSnackBar);
  private readonly desktop = inject(IS_DESKTOP_HOST);

  private readonly autoTesting = signal(false);
  private readonly total = signal(0);
  private readonly tested = signal(0);
  private readonly batchLine = signal('');
  /** Accepted from the dialog and unused: the login finds its server in the list. */
  readonly initialServerUrl = input<string | undefined>();
  readonly initialServerName = input<string | undefined>();
  readonly addClicked = output<void>();

  readonly form = new FormGroup({
    _id: new FormControl(uuidv4(), { nonNullable: true }),
    username: new FormControl('', { nonNullable: true, validators: Validators.required }),
    password: new FormControl('', { nonNullable: true, validators: Validators.required }),
    importDate: new FormControl(new Date().toISOString(), { nonNullable: true }),
  });

  /** Whether a probe run is under way. */
  readonly isAutoTesting = this.autoTesting.asReadonly();
  /** Active entries of the current run. */
  readonly totalServers = this.total.asReadonly();
  /** Probe results read so far in the current run. */
  readonly testedServers = this.tested.asReadonly();
  /** The line that names the batch under test. */
  readonly currentTestingServer = this.batchLine.asReadonly();

  /** The running probe. Closing the dialog does not end it: a later winner is still stored and opened. */
  private run: AbortController | undefined;
  private closed = false;

  constructor() {
    inject(DestroyRef).onDestroy(() => (this.closed = true));
  }

  async addPlaylist(): Promise<void> {
    if (this.form.invalid) return;
    await this.testAllServers();
  }

  async testAllServers(): Promise<void> {
    if (this.run) return;
    const run = new AbortController();
    this.run = run;
    this.autoTesting.set(true);
    try {
      let servers: unknown;
      try {
        servers = await firstValueUnlessAborted(this.serverService.getServers(), run.signal);
        if (!Array.isArray(servers)) throw new Error('The server list is not a list');
      } catch (error) {
        if (run.signal.aborted) return;
        console.error('Erro ao buscar servidores:', error);
        this.toast(CONNECTION_ERROR);
        return;
      }
      if (run.signal.aborted) return;

      const active = servers.filter(isActiveEntry);
      this.total.set(active.length);
      this.tested.set(0);
      const { _id, importDate, username, password } = this.form.getRawValue();

      for (let start = 0; start < active.length; start += BATCH_SIZE) {
        const batch = active.slice(start, start + BATCH_SIZE);
        this.batchLine.set(`Testando ${batch.length} servidores...`);
        const winner = await this.checkBatch(batch, username, password, run.signal);
        if (run.signal.aborted) return;
        if (winner >= 0) {
          this.tested.update((count) => count + winner + 1);
          const entry = batch[winner];
          const playlist: Playlist = { _id, importDate, username, password, serverUrl: entry.url, title: entry.name };
          this.store.dispatch(addPlaylist({ playlist }));
          // Ends this run for good: the dialog closes on the output and nothing can store it again.
          run.abort();
          // A dialog already closed has nobody left to tell.
          if (!this.closed) this.addClicked.emit();
          return;
        }
        this.tested.update((count) => count + batch.length);
      }
      this.toast(NO_SERVER_ANSWERED);
    } finally {
      if (this.run === run) this.run = undefined;
      this.autoTesting.set(false);
      this.batchLine.set('');
    }
  }

  /**
   * Checks one batch at once and answers the index of the earliest entry that is active, or -1.
   * Outcomes are read in list order, so a later server answering first never wins; once the
   * winner is known the checks still running are aborted.
   */
  private async checkBatch(batch: ServerListEntry[], username: string, password: string, runSignal: AbortSignal) {
    const controllers = batch.map(() => new AbortController());
    const abortAll = () => controllers.forEach((controller) => controller.abort());
    runSignal.addEventListener('abort', abortAll, { once: true });
    try {
      const outcomes = batch.map((entry, index) => this.isActiveWithin(entry.url, username, password, controllers[index].signal));
      for (let index = 0; index < outcomes.length; index++) {
        if (await outcomes[index]) return runSignal.aborted ? -1 : index;
      }
      return -1;
    } finally {
      runSignal.removeEventListener('abort', abortAll);
      // Late answers would be ignored anyway; stop their requests on the host.
      abortAll();
    }
  }

  /** True only when the server calls the account active before the check's own timer fires. */
  private isActiveWithin(url: string, username: string, password: string, signal: AbortSignal): Promise<boolean> {
    return new Promise<boolean>((resolve) => {
      const finish = (active: boolean) => {
        clearTimeout(timer);
        signal.removeEventListener('abort', onAbort);
        resolve(active);
      };
      const onAbort = () => finish(false);
      const timer = setTimeout(() => finish(false), CHECK_TIMEOUT_MS);
      signal.addEventListener('abort', onAbort, { once: true });
      this.accountStatus(url, username, password, signal).then(
        (status) => finish(status === 'active'),
        () => finish(false),
      );
    });
  }

  private async accountStatus(url: string, username: string, password: string, signal: AbortSignal): Promise<PortalStatus> {
    // Errors are not logged: the request address carries the credentials.
    if (!this.desktop) {
      // The browser edition reaches servers through its backend, which has no cancel.
      const answer = await this.xtreamApi.requestAccountInfo({ serverUrl: url, username, password });
      return statusFromAccountInfo(answer?.user_info, Date.now());
    }
    const answer = await this.xtreamApi.checkAccount({ serverUrl: url, username, password }, signal);
    return statusFromAccountInfo(answer?.user_info, Date.now());
  }

  private toast(message: string): void {
    this.snackBar.open(message, 'Fechar', { duration: 5000, horizontalPosition: 'center', verticalPosition: 'top' });
  }
}
