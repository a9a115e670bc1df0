// The channels of the open playlist in three tabs: all with a search, by group, favourites.
import { CdkDrag, CdkDragDrop, CdkDropList, moveItemInArray } from '@angular/cdk/drag-drop';
import { ScrollingModule } from '@angular/cdk/scrolling';
import { ChangeDetectionStrategy, Component, DestroyRef, ElementRef, computed, inject, input, signal, viewChild } from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { FormsModule } from '@angular/forms';
import { MatIcon } from '@angular/material/icon';
import { MatListModule } from '@angular/material/list';
import { MatExpansionModule } from '@angular/material/expansion';
import { MatTabsModule } from '@angular/material/tabs';
import { Store } from '@ngrx/store';
import { TranslatePipe } from '@ngx-translate/core';
import { filter } from 'rxjs';

import type { Channel } from '../../../../shared/playlist.interface';
import { EpgService } from '../../epg/epg.service';
import { FilterPipe } from '../../shared/pipes/filter.pipe';
import { setActiveChannel, setChannels, setFavorites, updateFavorites } from '../../state/playlists.actions';
import { selectActivePlaylistId, selectFavorites } from '../../state/playlists.selectors';
import { ChannelListItemComponent } from '../channel-list-item/channel-list-item.component';
import { ChannelGroup, GLOBAL_FAVORITES, favoriteChannels, groupChannels, rowLabel, sortedGroups, titleCase } from './channel-list';

/** Height of one row of the all-channels virtual list, in pixels. */
const ROW_PX = 50;

@Component({
  selector: 'app-channel-list-container',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    CdkDrag,
    CdkDropList,
    ScrollingModule,
    FormsModule,
    MatIcon,
    MatListModule,
    MatExpansionModule,
    MatTabsModule,
    TranslatePipe,
    FilterPipe,
    ChannelListItemComponent,
  ],
  templateUrl: './channel-list-container.component.html',
  styleUrl: './channel-list-container.component.css',
  host: { '(document:keydown)': 'handleKeyboardEvent($event)' },
})
export class ChannelListContainerComponent {
  private readonly store = inject(Store);
  private readonly epg = inject(EpgService);

  /** The open playlist's channels in playlist order; absent while the page has none. */
  readonly channelList = input<Channel[] | null | undefined>();

  readonly rowPx = ROW_PX;
  /** The all-channels search text; it outlives tab switches. */
  readonly searchTerm = signal({ name: '' });
  /** The channel chosen last here; the highlight never follows the store. */
  readonly selected = signal<Channel | undefined>(undefined);
  /** Titles of the group panels the user has opened. */
  readonly openGroups = signal<ReadonlySet<string>>(new Set());

  private readonly searchField = viewChild<ElementRef<HTMLInputElement>>('searchField');

  private readonly playlistId = toSignal(
    this.store.select(selectActivePlaylistId).pipe(filter((id): id is string => !!id)),
  );
  private readonly favoriteIds = toSignal(this.store.select(selectFavorites), { initialValue: [] });

  /** Whether the favourites tab is offered. */
  readonly showFavorites = computed(() => this.playlistId() !== GLOBAL_FAVORITES);

  /** Groups in display order, rebuilt only when a new list arrives. */
  readonly groups = computed<ChannelGroup[]>(() => sortedGroups(groupChannels(this.channelList() ?? [])));

  private readonly channelsById = computed(() => new Map((this.channelList() ?? []).map((channel) => [channel.id, channel])));

  /** The favourites of the active record, as channels of this list. */
  readonly favorites = computed(() => favoriteChannels(this.favoriteIds(), this.channelsById()));

  constructor() {
    // The audio player's previous/next and the guide grid read this list; it goes with the component.
    inject(DestroyRef).onDestroy(() => this.store.dispatch(setChannels({ channels: [] })));
  }

  label(index: number, name: string | undefined, unnamed: string): string {
    return rowLabel(index, name, unnamed);
  }

  groupHeader(title: string, ungrouped: string): string {
    return titleCase(title || ungrouped);
  }

  setSearch(name: string): void {
    this.searchTerm.set({ name });
  }

  setGroupOpen(title: string, open: boolean): void {
    this.openGroups.update((groups) => {
      const next = new Set(groups);
      if (open) next.add(title);
      else next.delete(title);
      return next;
    });
  }

  /** Makes the channel active and asks the guide for its programmes by trimmed name. */
  selectChannel(channel: Channel): void {
    this.selected.set(channel);
    this.store.dispatch(setActiveChannel({ channel }));
    const name = (channel.name ?? '').trim();
    if (name) this.epg.getChannelPrograms(name);
  }

  /** Removes a favourite without choosing its row. */
  toggleFavoriteChannel(channel: Channel, clickEvent: MouseEvent): void {
    clickEvent.stopPropagation();
    this.store.dispatch(updateFavorites({ channel }));
  }

  /** Stores the favourites in their new order, also when the row went back to its own place. */
  drop(event: Pick<CdkDragDrop<Channel[]>, 'previousIndex' | 'currentIndex'>, favorites: readonly Channel[]): void {
    const ordered = [...favorites];
    moveItemInArray(ordered, event.previousIndex, event.currentIndex);
    this.store.dispatch(setFavorites({ channelIds: ordered.map((channel) => channel.id) }));
  }

  /**
   * Ctrl+F moves the focus into the search field while the all-channels tab shows. Chromium sends no
   * keypress for Ctrl combinations, so this listens to keydown and, as a keypress would, stays out
   * of the way when the key was already cancelled (the desktop's global search takes it first).
   */
  handleKeyboardEvent(event: KeyboardEvent): void {
    if (event.defaultPrevented) return;
    if (event.key === 'f' && event.ctrlKey) this.searchField()?.nativeElement.focus();
  }

  trackByFn(_index: number, channel: Channel): string {
    return channel.id;
  }

  isSelected(channel: Channel): boolean {
    return this.selected()?.id === channel.id;
  }
}
