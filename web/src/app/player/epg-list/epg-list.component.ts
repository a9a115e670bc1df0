// The channel guide in the live-TV page's drawer: one day of the active channel, with catch-up.
import { ChangeDetectionStrategy, Component, computed, effect, inject, signal, untracked } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { MatButtonModule } from '@angular/material/button';
import { MatDividerModule } from '@angular/material/divider';
import { MatIconModule } from '@angular/material/icon';
import { MatListModule } from '@angular/material/list';
import { MatTooltipModule } from '@angular/material/tooltip';
import { Store } from '@ngrx/store';
import { TranslatePipe } from '@ngx-translate/core';

import type { EpgProgram } from '../../../../shared/host-commands';
import { EpgService } from '../../epg/epg.service';
import { GuideClock } from '../../epg/guide-clock';
import { localDay, neighbourDay } from '../../epg/guide-time';
import { MomentDatePipe } from '../../shared/pipes/moment-date.pipe';
import { resetActiveEpgProgram, setActiveEpgProgram, setCurrentEpgProgram } from '../../state/playlists.actions';
import { selectActive } from '../../state/playlists.selectors';
import type { ActiveChannel } from '../../state/playlists.state';
import { EpgListItemComponent } from '../epg-list-item/epg-list-item.component';
import { catchupWindowStart, choiceFor, isAiring, isChoosable, programOnAir, programsOfDay } from './guide-rules';

interface HeaderChannel {
  name: string;
  logo: string;
}

@Component({
  selector: 'app-epg-list',
  imports: [
    EpgListItemComponent,
    MatButtonModule,
    MatDividerModule,
    MatIconModule,
    MatListModule,
    MatTooltipModule,
    MomentDatePipe,
    TranslatePipe,
  ],
  templateUrl: './epg-list.component.html',
  styleUrl: './epg-list.component.css',
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class EpgListComponent {
  private readonly store = inject(Store);
  private readonly epgService = inject(EpgService);
  private readonly clock = inject(GuideClock);
  /** Whether the header follows the programme on air; not once the user chose a past one. */
  private followsAir = true;

  private readonly items = signal<EpgProgram[]>([]);
  /** The local day shown, "YYYY-MM-DD"; the date bar shows the same day. */
  readonly selectedDate = signal(localDay(new Date()));
  /** The moment the current list arrived, moved on by the guide clock so a page left open follows the air. */
  readonly timeNow = signal(new Date().toISOString());
  /** Start of the catch-up window, set when the active channel changes. */
  readonly timeshiftUntil = signal<string | null>(null);
  readonly playingNow = signal<EpgProgram | undefined>(undefined);
  readonly channel = signal<HeaderChannel | undefined>(undefined);
  /** Key of the row clicked last (the list's single selection). */
  readonly selectedKey = signal<string | null>(null);

  /** The rows of the day shown. */
  readonly rows = computed(() => programsOfDay(this.items(), this.selectedDate()));

  constructor() {
    // The list first, then the channel: an empty list clears the header and the channel fills it again.
    this.epgService.currentEpgPrograms$.pipe(takeUntilDestroyed()).subscribe((list) => this.listArrived(list));
    this.store
      .select(selectActive)
      .pipe(takeUntilDestroyed())
      .subscribe((active) => this.channelChanged(active));
    effect(() => {
      const now = this.clock.now();
      untracked(() => this.clockMoved(now));
    });
  }

  /** Moves the day shown one calendar day back or forward. */
  changeDate(direction: 'prev' | 'next'): void {
    this.selectedDate.update((day) => neighbourDay(day, direction));
  }

  /** Whether the row can be chosen (for its look; the click checks again). */
  choosable(program: EpgProgram): boolean {
    const windowStart = this.timeshiftUntil();
    return windowStart !== null && isChoosable(program, this.timeNow(), windowStart);
  }

  /** Whether the row is the programme on air (its choosable form is underlined). */
  airing(program: EpgProgram): boolean {
    return isAiring(program, this.timeNow());
  }

  /** A click on a row: marks it, and a choosable row goes live or plays the past programme. */
  setEpgProgram(program: EpgProgram, key: string): void {
    this.selectedKey.set(key);
    const windowStart = this.timeshiftUntil();
    if (windowStart === null) return;
    const choice = choiceFor(program, this.timeNow(), windowStart);
    if (choice === 'none') return;
    this.store.dispatch(choice === 'live' ? resetActiveEpgProgram() : setActiveEpgProgram({ program }));
    this.followsAir = choice === 'live';
    this.playingNow.set(program);
  }

  /**
   * The clock moved: the rows' marks follow it, and the header and the store's programme follow
   * the air unless the user chose a past programme. The clock is woken at the next start or end.
   */
  private clockMoved(nowMs: number): void {
    const list = this.items();
    if (list.length === 0) return;
    // The clock's last tick may be older than the list: the time never goes back.
    const now = new Date(Math.max(nowMs, Date.parse(this.timeNow()))).toISOString();
    this.timeNow.set(now);
    const next = list
      .flatMap((program) => [program.start, program.stop])
      .filter((at) => at > now)
      .reduce<string | null>((soonest, at) => (soonest === null || at < soonest ? at : soonest), null);
    if (next !== null) this.clock.wakeAfter(Date.parse(next));
    if (!this.followsAir) return;
    const onAir = programOnAir(list, now);
    if (onAir === this.playingNow()) return;
    this.playingNow.set(onAir);
    this.store.dispatch(onAir ? setCurrentEpgProgram({ program: onAir }) : setCurrentEpgProgram({}));
  }

  private listArrived(list: EpgProgram[]): void {
    const now = new Date();
    this.followsAir = true;
    this.items.set(list);
    this.timeNow.set(now.toISOString());
    this.selectedDate.set(localDay(now));
    if (list.length === 0) {
      this.channel.set(undefined);
      this.playingNow.set(undefined);
      this.store.dispatch(setCurrentEpgProgram({}));
      return;
    }
    const onAir = programOnAir(list, this.timeNow());
    this.playingNow.set(onAir);
    this.store.dispatch(onAir ? setCurrentEpgProgram({ program: onAir }) : setCurrentEpgProgram({}));
  }

  private channelChanged(active: ActiveChannel | undefined): void {
    this.timeshiftUntil.set(catchupWindowStart(active, new Date()));
    this.channel.set(active ? { name: active.name ?? '', logo: active.tvg?.logo ?? '' } : undefined);
  }
}
