// Full-window guide grid: one day of programmes for a page of the playlist's channels.
import {
  ChangeDetectionStrategy,
  Component,
  DestroyRef,
  ElementRef,
  afterNextRender,
  computed,
  effect,
  inject,
  input,
  signal,
  untracked,
  viewChild,
} from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MatDialog } from '@angular/material/dialog';
import { MatIconModule } from '@angular/material/icon';
import { MatTooltipModule } from '@angular/material/tooltip';
import { TranslatePipe } from '@ngx-translate/core';
import type { Observable } from 'rxjs';

import type { EpgChannel } from '../../../../shared/host-commands';
import type { Channel } from '../../../../shared/playlist.interface';
import { localDay, neighbourDay } from '../../epg/guide-time';
import { HostClient } from '../../services/host-client';
import { EpgItemDescriptionComponent } from '../../shared/components/epg-item-description/epg-item-description.component';
import { MomentDatePipe } from '../../shared/pipes/moment-date.pipe';
import { COMPONENT_OVERLAY_REF } from '../component-overlay-ref';
import {
  BAR_HEIGHT,
  HOUR_WIDTH_STEP,
  MAX_HOUR_WIDTH,
  MAX_VISIBLE_CHANNELS,
  MIN_HOUR_WIDTH,
  PositionedProgram,
  channelNames,
  dayPosition,
  layOutRows,
  openingScroll,
  rangeRequest,
  visibleChannelsFor,
} from './grid-layout';

/** Period of the current-time line's update. */
export const TIME_LINE_PERIOD_MS = 60_000;

@Component({
  selector: 'app-multi-epg-container',
  imports: [MatButtonModule, MatIconModule, MatTooltipModule, MomentDatePipe, TranslatePipe],
  templateUrl: './multi-epg-container.component.html',
  styleUrl: './multi-epg-container.component.css',
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class MultiEpgContainerComponent {
  private readonly overlayRef = inject(COMPONENT_OVERLAY_REF);
  private readonly dialog = inject(MatDialog);
  private readonly host = inject(HostClient);
  private readonly body = viewChild<ElementRef<HTMLElement>>('body');
  private readonly timeline = viewChild<ElementRef<HTMLElement>>('timeline');
  private readonly dateCache = new Map<string, Date>();
  private playlistChannelList: readonly Channel[] = [];
  /** Number of the latest request; older answers are dropped. */
  private requestNumber = 0;
  /** Whether the grid has been laid out, so its height can be measured. */
  private laidOut = false;

  /** The playlist's channel list as a stream; each list asks for the current page. */
  readonly playlistChannels = input<Observable<readonly Channel[]>>();

  readonly barHeight = BAR_HEIGHT;
  readonly timeHeader = Array.from({ length: 24 }, (_, hour) => hour);
  readonly maxHourWidth = MAX_HOUR_WIDTH;
  readonly minHourWidth = MIN_HOUR_WIDTH;
  readonly hourWidth = signal(150);
  /** The local day shown, "yyyyMMdd". */
  readonly today = signal(localDay(new Date(), ''));
  readonly visibleChannels = signal(MAX_VISIBLE_CHANNELS);
  readonly channelsLowerRange = signal(0);
  readonly isLastPage = signal(false);
  readonly originalEpgData = signal<EpgChannel[]>([]);
  readonly currentTimeLine = signal(0);
  /** The rows drawn: the last answer narrowed to the day shown and placed on the time line. */
  readonly channels = computed(() => layOutRows(this.originalEpgData(), this.today(), this.hourWidth(), this.dateCache));

  constructor() {
    this.calculateCurrentTimeBar();
    const interval = setInterval(() => this.calculateCurrentTimeBar(), TIME_LINE_PERIOD_MS);
    inject(DestroyRef).onDestroy(() => clearInterval(interval));

    effect((onCleanup) => {
      const stream = this.playlistChannels();
      if (!stream) return;
      // Untracked: the handler reads the paging state, which must not restart the subscription.
      const subscription = untracked(() =>
        stream.subscribe((list) => {
          this.playlistChannelList = list ?? [];
          this.initializeVisibleChannels();
          this.requestPrograms();
        }),
      );
      onCleanup(() => subscription.unsubscribe());
    });

    afterNextRender(() => {
      this.laidOut = true;
      this.initializeVisibleChannels();
      this.scrollToCurrentTime();
    });
  }

  /** Asks the host for the current page; only the answer to the latest request is drawn. */
  requestPrograms(): void {
    const request = rangeRequest(
      new Date(),
      channelNames(this.playlistChannelList),
      this.channelsLowerRange(),
      this.visibleChannels(),
    );
    console.log('Requesting EPG data:');
    console.log('- Skip:', request.skip);
    console.log('- Limit:', request.limit);
    console.log('- Channel names count:', request.playlistChannelNames.length);
    const number = ++this.requestNumber;
    this.host.invoke('get_epg_by_range', request).then(
      (rows) => {
        if (number !== this.requestNumber) return;
        const answer = Array.isArray(rows) ? rows : [];
        console.log('Received channels:', answer.length);
        this.originalEpgData.set(answer);
        this.isLastPage.set(answer.length < this.visibleChannels());
      },
      (error: unknown) => {
        if (number === this.requestNumber) console.error('Error fetching EPG data:', error);
      },
    );
  }

  nextChannels(): void {
    this.channelsLowerRange.update((first) => first + this.visibleChannels());
    this.requestPrograms();
  }

  previousChannels(): void {
    this.channelsLowerRange.update((first) => Math.max(0, first - this.visibleChannels()));
    this.requestPrograms();
  }

  zoomIn(): void {
    if (this.hourWidth() >= MAX_HOUR_WIDTH) return;
    this.hourWidth.update((width) => width + HOUR_WIDTH_STEP);
    this.calculateCurrentTimeBar();
  }

  zoomOut(): void {
    if (this.hourWidth() <= MIN_HOUR_WIDTH) return;
    this.hourWidth.update((width) => width - HOUR_WIDTH_STEP);
    this.calculateCurrentTimeBar();
  }

  /** Shows the day before or after, from the last answer (no new request). */
  switchDay(direction: 'prev' | 'next'): void {
    this.today.update((day) => neighbourDay(day, direction));
    this.calculateCurrentTimeBar();
  }

  showDescription(program: PositionedProgram): void {
    this.dialog.open(EpgItemDescriptionComponent, { data: program });
  }

  close(): void {
    this.overlayRef.detach();
  }

  /** Rows per page from the grid area's height, once the grid is laid out. */
  initializeVisibleChannels(): void {
    const body = this.body()?.nativeElement;
    if (!this.laidOut || !body) return;
    const height = body.getBoundingClientRect().height;
    const count = visibleChannelsFor(height);
    console.log('Container height:', height);
    console.log('Calculated visible channels:', count);
    this.visibleChannels.set(count);
  }

  scrollToCurrentTime(): void {
    const left = openingScroll(new Date(), this.hourWidth());
    requestAnimationFrame(() => {
      const timeline = this.timeline()?.nativeElement;
      if (timeline) timeline.scrollLeft = left;
    });
  }

  calculateCurrentTimeBar(): void {
    this.currentTimeLine.set(dayPosition(new Date(), this.hourWidth()));
  }
}
