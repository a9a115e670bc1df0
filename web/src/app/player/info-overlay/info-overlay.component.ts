// The band over the video after a channel change: programme on air, channel, description, times.
import { ChangeDetectionStrategy, Component, DestroyRef, OnChanges, SimpleChanges, inject, input, signal } from '@angular/core';

import type { EpgProgram } from '../../../../shared/host-commands';
import { remainingShare } from '../../shared/guide-progress';
import { MomentDatePipe } from '../../shared/pipes/moment-date.pipe';
import type { ActiveChannel } from '../../state/playlists.state';

/** How long the band stays after a channel change, before it fades. */
export const SHOW_DURATION_MS = 4000;

const toMinute = (text: string) => Math.floor(Date.parse(text) / 60_000) * 60_000;

@Component({
  selector: 'app-info-overlay',
  imports: [MomentDatePipe],
  templateUrl: './info-overlay.component.html',
  styleUrl: './info-overlay.component.css',
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class InfoOverlayComponent implements OnChanges {
  /** The active channel; its name and logo are shown. */
  readonly channel = input<ActiveChannel | null | undefined>();
  /** The programme on air on that channel. */
  readonly epgProgram = input<EpgProgram | null | undefined>();

  /** Whether the band is shown (it fades out when this turns false). */
  readonly isVisible = signal(false);
  /** Share of the programme still to come when it was set, 0–100: full at its start, empty at its stop. */
  readonly progress = signal(0);
  /** Image address that failed to load; another address is tried again. */
  readonly failedImage = signal<string | null>(null);

  private hideTimer: ReturnType<typeof setTimeout> | undefined;

  constructor() {
    inject(DestroyRef).onDestroy(() => clearTimeout(this.hideTimer));
  }

  ngOnChanges(changes: SimpleChanges): void {
    if (changes['channel']) {
      clearTimeout(this.hideTimer);
      this.isVisible.set(true);
      this.hideTimer = setTimeout(() => this.isVisible.set(false), SHOW_DURATION_MS);
    }
    const program = this.epgProgram();
    if (changes['epgProgram'] && program) {
      this.progress.set(remainingShare(toMinute(program.start), toMinute(program.stop), Date.now()));
    }
  }

  /** The programme's image, else the channel's logo. */
  image(): string {
    return this.epgProgram()?.icon || this.channel()?.tvg?.logo || '';
  }

  imageFailed(address: string): void {
    this.failedImage.set(address);
  }
}
