// Short guide of a live channel: the next programmes, the one on air marked with its progress.
import { ChangeDetectionStrategy, Component, computed, effect, inject, input } from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MatDialog } from '@angular/material/dialog';
import { MatIconModule } from '@angular/material/icon';
import { MatListModule } from '@angular/material/list';
import { TranslatePipe } from '@ngx-translate/core';

import { GuideClock } from '../../../epg/guide-clock';
import { elapsedShare } from '../../guide-progress';
import { MomentDatePipe } from '../../pipes/moment-date.pipe';
import { EpgItemDescriptionComponent } from '../epg-item-description/epg-item-description.component';
import { readShortGuideInstant } from './short-guide-time';

/**
 * One short-guide entry, title and description already decoded (null when they would not).
 * Its Unix-second timestamps place it when it has them; else its texts, `stop` before `end`.
 */
export interface EpgItem {
  title?: string | null;
  description?: string | null;
  start?: string;
  stop?: string | null;
  end?: string;
  start_timestamp?: string | number;
  stop_timestamp?: string | number;
  [field: string]: unknown;
}

export const NO_TITLE = 'No title';
export const NO_DESCRIPTION = 'No description';

interface Row {
  item: EpgItem;
  start: Date | null;
  end: Date | null;
}

@Component({
  selector: 'app-epg-view',
  imports: [MatButtonModule, MatIconModule, MatListModule, MomentDatePipe, TranslatePipe],
  templateUrl: './epg-view.component.html',
  styleUrl: './epg-view.component.css',
  // Drawn again when the guide clock moves: a quiet screen's mark and bar follow the time.
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class EpgViewComponent {
  readonly noTitle = NO_TITLE;
  readonly noDescription = NO_DESCRIPTION;
  private readonly dialog = inject(MatDialog);
  private readonly clock = inject(GuideClock);

  /** The short-guide items, titles and descriptions already decoded; none shows nothing. */
  readonly epgItems = input<readonly EpgItem[] | null | undefined>();

  readonly rows = computed<Row[] | null>(() => {
    const items = this.epgItems();
    if (!items) return null;
    return items.map((item) => {
      const start = readShortGuideInstant(item.start_timestamp, item.start);
      const end = readShortGuideInstant(item.stop_timestamp, item.stop ?? item.end);
      return { item, start: start === null ? null : new Date(start), end: end === null ? null : new Date(end) };
    });
  });

  constructor() {
    // The mark moves when a programme starts or ends, not only at the next minute.
    effect(() => {
      const now = this.clock.now();
      const next = (this.rows() ?? [])
        .flatMap((row) => [row.start?.getTime() ?? NaN, row.end?.getTime() ?? NaN])
        .filter((at) => at >= now)
        .reduce((soonest, at) => Math.min(soonest, at), Infinity);
      if (next !== Infinity) this.clock.wakeAfter(next);
    });
  }

  /** Whether the item is on air now (both ends count); an unreadable time marks nothing. */
  isCurrentProgram(row: Row): boolean {
    const now = this.clock.now();
    return row.start !== null && row.end !== null && row.start.getTime() <= now && now <= row.end.getTime();
  }

  /** Share of the item already seen, 0–100. */
  getProgress(row: Row): number {
    return row.start === null || row.end === null ? 0 : elapsedShare(row.start.getTime(), row.end.getTime(), this.clock.now());
  }

  showDescription(item: EpgItem): void {
    this.dialog.open(EpgItemDescriptionComponent, {
      data: { title: item.title ?? NO_TITLE, desc: item.description ?? NO_DESCRIPTION },
    });
  }
}
