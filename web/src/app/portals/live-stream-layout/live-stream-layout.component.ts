// Live channels of a portal account beside the player of the chosen one and its short guide.
import { ScrollingModule } from '@angular/cdk/scrolling';
import { ChangeDetectionStrategy, Component, computed, input, output, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { MatIcon } from '@angular/material/icon';
import { MatListModule } from '@angular/material/list';
import { TranslatePipe } from '@ngx-translate/core';

import type { XtreamId } from '../../../../shared/xtream-codes';
import { WebPlayerViewComponent } from '../../media/web-player-view/web-player-view.component';
import { EpgItem, EpgViewComponent } from '../../shared/components/epg-view/epg-view.component';
import { FilterPipe } from '../../shared/pipes/filter.pipe';

/** What the layout reads of a live stream of the player API's list. */
export interface LiveStreamItem {
  stream_id: XtreamId;
  name?: string | null;
  stream_icon?: string | null;
  [field: string]: unknown;
}

/** Player settings that play inside the page; any other leaves the picture to an external player. */
const EMBEDDED_PLAYERS: readonly string[] = ['videojs', 'html5', 'artplayer'];

@Component({
  selector: 'app-portal-live-stream-layout',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [ScrollingModule, FormsModule, MatIcon, MatListModule, TranslatePipe, FilterPipe, WebPlayerViewComponent, EpgViewComponent],
  templateUrl: './live-stream-layout.component.html',
  styleUrl: './live-stream-layout.component.css',
  host: { '[class.embedded]': 'embedded()' },
})
export class LiveStreamLayoutComponent {
  /** The live streams to list, in the caller's order. */
  readonly channels = input.required<readonly LiveStreamItem[]>();
  /** The player setting; absent until the first channel is chosen. */
  readonly player = input.required<string | null | undefined>();
  /** Short-guide entries of the chosen channel. */
  readonly epgItems = input<readonly EpgItem[] | null | undefined>();
  /** Address of the chosen channel, absent until one is chosen. */
  readonly streamUrl = input<string | null | undefined>();
  /** The chosen live stream, when the caller passes it. */
  readonly activeLiveStream = input<LiveStreamItem | null | undefined>();

  /** The clicked live stream; playing it is the caller's work. */
  readonly itemClicked = output<LiveStreamItem>();

  readonly searchText = signal('');

  /** Whether the player setting plays inside the page. */
  readonly embedded = computed(() => EMBEDDED_PLAYERS.includes(this.player() ?? ''));

  isActive(item: LiveStreamItem): boolean {
    const active = this.activeLiveStream();
    return !!active && String(active.stream_id) === String(item.stream_id);
  }

  trackById(_: number, item: LiveStreamItem): XtreamId {
    return item.stream_id;
  }
}
