// Upper line of one guide row: times, the "live" and "r" badges and the details button.
import { ChangeDetectionStrategy, Component, computed, inject, input } from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MatDialog } from '@angular/material/dialog';
import { MatIconModule } from '@angular/material/icon';
import { MatTooltipModule } from '@angular/material/tooltip';
import { TranslatePipe } from '@ngx-translate/core';

import type { EpgProgram } from '../../../../shared/host-commands';
import { EpgItemDescriptionComponent } from '../../shared/components/epg-item-description/epg-item-description.component';
import { MomentDatePipe } from '../../shared/pipes/moment-date.pipe';

@Component({
  selector: 'app-epg-list-item',
  imports: [MatButtonModule, MatIconModule, MatTooltipModule, MomentDatePipe, TranslatePipe],
  templateUrl: './epg-list-item.component.html',
  styleUrl: './epg-list-item.component.css',
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class EpgListItemComponent {
  private readonly dialog = inject(MatDialog);

  /** The programme of the row. */
  readonly item = input.required<EpgProgram>();
  /** The moment the guide list arrived (ISO UTC text). */
  readonly timeNow = input.required<string>();
  /** Start of the catch-up window (ISO UTC text). */
  readonly timeshiftUntil = input.required<string>();

  /** Whether the programme is on air. */
  readonly isLive = computed(() => this.item().start <= this.timeNow() && this.item().stop >= this.timeNow());
  /** Whether the programme has ended and began inside the catch-up window. */
  readonly isReplayable = computed(() => {
    const { start, stop } = this.item();
    return start < this.timeNow() && stop < this.timeNow() && start > this.timeshiftUntil();
  });
  /** Whether the programme has a description to show. */
  readonly hasDetails = computed(() => typeof this.item().desc === 'string' && this.item().desc !== '');

  /** Opens the description dialog; the click stays off the row. */
  showDescription(event: Event): void {
    event.stopPropagation();
    this.dialog.open(EpgItemDescriptionComponent, { data: this.item() });
  }
}
