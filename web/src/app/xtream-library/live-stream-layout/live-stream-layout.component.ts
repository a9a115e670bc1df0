// Live TV of a library: categories or one category's channels on the left, player and short guide on the right.
import { ChangeDetectionStrategy, Component, computed, inject, signal } from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MatIconModule } from '@angular/material/icon';
import { ActivatedRoute } from '@angular/router';
import { TranslatePipe } from '@ngx-translate/core';

import { WebPlayerViewComponent } from '../../media/web-player-view/web-player-view.component';
import { DatabaseService } from '../../services/database.service';
import type { XtreamContentRow } from '../../services/xtream-library-rows';
import { SettingsStore } from '../../settings-store/settings.store';
import { CategoryEntry, CategoryViewComponent } from '../../shared/components/category-view/category-view.component';
import { EpgViewComponent } from '../../shared/components/epg-view/epg-view.component';
import { MpvPlayerBarComponent } from '../../shared/components/mpv-player-bar/mpv-player-bar.component';
import { PortalChannelsListComponent } from '../portal-channels-list/portal-channels-list.component';
import { XtreamStore } from '../../library/xtream.store';

const EMBEDDED_PLAYERS: readonly string[] = ['videojs', 'html5', 'artplayer'];

/** A channel the library does not hold, built from its stream id alone. */
export function minimalChannel(streamId: string): XtreamContentRow {
  return { xtream_id: parseInt(streamId, 10), title: `Channel ${streamId}`, stream_icon: '', poster_url: '' } as unknown as XtreamContentRow;
}

@Component({
  selector: 'app-live-stream-layout',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    MatButtonModule,
    MatIconModule,
    TranslatePipe,
    CategoryViewComponent,
    PortalChannelsListComponent,
    WebPlayerViewComponent,
    EpgViewComponent,
    MpvPlayerBarComponent,
  ],
  templateUrl: './live-stream-layout.component.html',
  styleUrl: './live-stream-layout.component.css',
})
export class LiveStreamLayoutComponent {
  readonly store = inject(XtreamStore);
  private readonly settings = inject(SettingsStore);
  private readonly db = inject(DatabaseService);

  readonly streamUrl = signal<string | null>(null);
  /** The player the playing channel started in: a change of the setting takes effect at the next channel. */
  readonly channelPlayer = signal<string | null>(null);
  readonly isEmbeddedPlayer = computed(() => EMBEDDED_PLAYERS.includes(this.channelPlayer() ?? this.settings.player()));
  readonly hasCategory = computed(() => !!this.store.selectedCategoryId());

  constructor() {
    // Read once: a later change of the child address or of the query plays nothing.
    const child = inject(ActivatedRoute).snapshot.firstChild;
    if (!child) return;
    const categoryId = child.paramMap.get('categoryId');
    // A deep link from another screen of the account (Ctrl+F, Ctrl+R) arrives with another kind
    // set; the kind is set first, as setting it later clears the category chosen here.
    if (this.store.selectedContentType() !== 'live') this.store.setSelectedContentType('live');
    if (categoryId !== null) this.store.setSelectedCategory(Number(categoryId));
    const streamId = child.queryParamMap.get('streamId');
    if (streamId !== null) void this.playStreamById(streamId);
  }

  selectCategory(category: CategoryEntry): void {
    this.store.setSelectedCategory((category.category_id ?? category.id) as number | string);
  }

  backToCategories(): void {
    this.store.setSelectedCategory(null);
  }

  /** Builds the address, marks the channel, starts its guide; an external player gets the channel too. */
  playLive(row: XtreamContentRow): void {
    let url: string;
    try {
      url = this.store.constructStreamUrl(row);
    } catch (error) {
      console.error('Error playing the channel:', error);
      return;
    }
    this.channelPlayer.set(this.settings.player());
    this.streamUrl.set(url);
    if (!this.isEmbeddedPlayer()) {
      const icon = (row['stream_icon'] as string) || row.poster_url || null;
      this.store.openPlayer(url, row.title, icon, true, true);
    }
  }

  /** A deep link's channel, once the account's row has been read. */
  async playStreamById(streamId: string): Promise<void> {
    await this.store.fetchXtreamPlaylist();
    const playlistId = this.store.currentPlaylist()?.id;
    if (!playlistId) {
      console.error('No playlist ID found in route or store');
      return;
    }
    try {
      const row = await this.db.getLiveChannel(playlistId, streamId);
      if (row) {
        this.playLive(row);
        return;
      }
      console.log('Channel not found in database, creating minimal channel object');
    } catch (error) {
      console.error('Error playing stream by ID:', error);
    }
    this.playLive(minimalChannel(streamId));
  }
}
