// The mpv processes the host started and still runs, kept in step with its table.
import { Injectable, inject } from '@angular/core';
import { BehaviorSubject, Observable } from 'rxjs';

import type { MpvProcess } from '../../../../shared/host-commands';
import { IS_DESKTOP_HOST } from '../../desktop-host';
import { HostClient } from '../../services/host-client';

/** Whether an event payload is a process record the list can key by id. */
export function isMpvProcess(payload: unknown): payload is MpvProcess {
  return typeof payload === 'object' && payload !== null && typeof (payload as { id?: unknown }).id === 'number';
}

function isRemoval(payload: unknown): payload is MpvProcess | number {
  return typeof payload === 'number' || isMpvProcess(payload);
}

@Injectable({ providedIn: 'root' })
export class MpvPlayerService {
  private readonly host = inject(HostClient);
  private readonly processes = new BehaviorSubject<MpvProcess[]>([]);
  /**
   * Events that arrived before the first answer, last one per id: the answer may have been
   * taken before or after them, so they are applied to it again.
   */
  private early: Map<number, MpvProcess | 'removed'> | null = new Map();

  /** The running processes in launch order; subscribers get the current list at once. */
  readonly activeProcesses$: Observable<MpvProcess[]> = this.processes.asObservable();

  constructor() {
    if (!inject(IS_DESKTOP_HOST)) {
      this.early = null;
      return;
    }
    // One subscription each for the life of the program.
    this.host.event$('mpv-process-added', isMpvProcess).subscribe((record) => this.added(record));
    this.host
      .event$('mpv-process-removed', isRemoval)
      .subscribe((payload) => this.removed(typeof payload === 'number' ? payload : payload.id));
    this.host.invoke('get_active_mpv_processes', {}).then(
      (list) => this.answered(Array.isArray(list) ? list.filter(isMpvProcess) : []),
      (error) => {
        console.error('Failed to load active MPV processes:', error);
        this.early = null;
      },
    );
  }

  /** Asks the host to end one process; its row leaves when the host reports the end. */
  async closeStream(processId: number): Promise<void> {
    await this.host.invoke('close_mpv_process', { processId });
  }

  private added(record: MpvProcess): void {
    this.early?.set(record.id, record);
    const list = this.processes.value;
    const index = list.findIndex((entry) => entry.id === record.id);
    this.processes.next(index < 0 ? [...list, record] : list.map((entry, i) => (i === index ? record : entry)));
  }

  private removed(id: number): void {
    this.early?.set(id, 'removed');
    this.processes.next(this.processes.value.filter((entry) => entry.id !== id));
  }

  private answered(answer: MpvProcess[]): void {
    const early = this.early ?? new Map<number, MpvProcess | 'removed'>();
    this.early = null;
    // An id added again stands for a new process under a reused id: the event's record wins.
    const list = answer
      .filter((entry) => early.get(entry.id) !== 'removed')
      .map((entry) => (early.get(entry.id) as MpvProcess | undefined) ?? entry);
    for (const [id, last] of early) {
      if (last !== 'removed' && !list.some((entry) => entry.id === id)) list.push(last);
    }
    this.processes.next(list);
  }
}
