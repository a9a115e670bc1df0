// The channels of one live category: search, virtual rows, the programme on air per rendered row (following the clock), stars.
import { ScrollingModule, CdkVirtualScrollViewport } from '@angular/cdk/scrolling';
import { AfterViewInit, ChangeDetectionStrategy, Component, DestroyRef, computed, effect, inject, output, signal, untracked, viewChild } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { FormsModule } from '@angular/forms';
import { MatButtonModule } from '@angular/material/button';
import { MatFormFieldModule } from '@angular/material/form-field';
import { MatIconModule } from '@angular/material/icon';
import { MatInputModule } from '@angular/material/input';
import { TranslatePipe } from '@ngx-translate/core';
import { format } from 'date-fns';
import { debounceTime, firstValueFrom } from 'rxjs';

import type { DecodedEpgListing, XtreamEpgListing } from '../../../../shared/xtream-codes';
import { GuideClock } from '../../epg/guide-clock';
import { FavoritesService } from '../../services/favorites.service';
import type { XtreamContentRow } from '../../services/xtream-library-rows';
import { FilterPipe } from '../../shared/pipes/filter.pipe';
import { XtreamStore } from '../../library/xtream.store';

export const DEFAULT_POSTER = './assets/images/default-poster.png';
export const ROW_HEIGHT = 80;
/** Rows must stay drawn this long before their programme is asked: a fast scroll asks nothing. */
export const GUIDE_DELAY_MS = 200;

export interface ProgramTiming {
  start: number;
  end: number;
}

/** Elapsed share and times of an entry, only while it is on air at `nowMs`. */
export function programProgress(entry: Pick<XtreamEpgListing, 'start_timestamp' | 'stop_timestamp'>, nowMs: number) {
  const now = nowMs / 1000;
  const start = parseInt(String(entry.start_timestamp), 10);
  const end = parseInt(String(entry.stop_timestamp), 10);
  if (!(start <= now && now <= end) || end === start) return null;
  return { progress: ((now - start) / (end - start)) * 100, timing: { start: start * 1000, end: end * 1000 } };
}

const filterBy = new FilterPipe();
const withEntry = <K, V>(map: ReadonlyMap<K, V>, key: K, value: V) => new Map(map).set(key, value);

@Component({
  selector: 'app-portal-channels-list',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [ScrollingModule, FormsModule, MatButtonModule, MatFormFieldModule, MatIconModule, MatInputModule, TranslatePipe],
  templateUrl: './portal-channels-list.component.html',
  styleUrl: './portal-channels-list.component.css',
})
export class PortalChannelsListComponent implements AfterViewInit {
  readonly playClicked = output<XtreamContentRow>();

  readonly store = inject(XtreamStore);
  private readonly favoritesService = inject(FavoritesService);
  private readonly destroyRef = inject(DestroyRef);
  private readonly viewport = viewChild(CdkVirtualScrollViewport);
  private readonly clock = inject(GuideClock);

  readonly rowHeight = ROW_HEIGHT;
  readonly defaultPoster = DEFAULT_POSTER;
  readonly searchString = signal('');
  readonly favorites = signal<ReadonlyMap<number, true>>(new Map());
  readonly currentPrograms = signal<ReadonlyMap<number, string>>(new Map());
  /** Start and end of each row's programme, on air or not. */
  readonly programTimings = signal<ReadonlyMap<number, ProgramTiming>>(new Map());
  /** Elapsed share of the rows' programmes on air now; it moves with the guide clock. */
  readonly currentProgramsProgress = computed<ReadonlyMap<number, number>>(() => {
    const now = this.clock.now();
    const shares = new Map<number, number>();
    for (const [id, { start, end }] of this.programTimings()) {
      const onAir = programProgress({ start_timestamp: String(start / 1000), stop_timestamp: String(end / 1000) }, now);
      if (onAir) shares.set(id, onAir.progress);
    }
    return shares;
  });
  /** Every channel asked once for the life of the list, whatever the answer. */
  readonly requestedChannels = new Set<number>();
  /** The channels of the range drawn last, once it stood still; a pending round skips any other. */
  private readonly shownChannels = signal<ReadonlySet<number>>(new Set());
  /** The end of the programme each channel was asked again after, so an answer that lags is not asked for at every tick. */
  private readonly askedAfter = new Map<number, number>();
  private refreshing = false;

  readonly displayed = computed(
    () => (filterBy.transform(this.store.selectItemsFromSelectedCategory(), this.searchString(), 'title') ?? []) as XtreamContentRow[],
  );

  readonly trackBy = (_index: number, row: XtreamContentRow) => row.xtream_id;

  /** The account whose favourites the stars show; it may load after the list opens (a deep link). */
  private readonly playlistId = computed(() => this.store.currentPlaylist()?.id ?? null);
  /** Bumped by every read, so only the newest read lands. */
  private favoritesRun = 0;
  private readingFavorites = false;

  constructor() {
    effect(() => {
      const id = this.playlistId();
      untracked(() => {
        // Stars of another account never show under this one.
        this.favorites.set(new Map());
        void this.loadFavorites(id);
      });
    });
    // Only drawn rows follow the clock: the soonest start or end among them wakes it, and a row
    // whose programme has ended asks for the one on air now.
    effect(() => {
      const now = this.clock.now();
      const timings = this.programTimings();
      const shown = [...this.shownChannels()];
      let soonest = Infinity;
      const ended: number[] = [];
      for (const id of shown) {
        const timing = timings.get(id);
        if (!timing) continue;
        for (const at of [timing.start, timing.end]) if (at >= now) soonest = Math.min(soonest, at);
        if (timing.end < now && this.askedAfter.get(id) !== timing.end) ended.push(id);
      }
      if (soonest !== Infinity) this.clock.wakeAfter(soonest);
      if (ended.length > 0) untracked(() => void this.refreshEnded(ended));
    });
  }

  ngAfterViewInit(): void {
    const viewport = this.viewport();
    if (!viewport || this.store.selectedContentType() !== 'live') return;
    viewport.renderedRangeStream.pipe(debounceTime(GUIDE_DELAY_MS), takeUntilDestroyed(this.destroyRef)).subscribe(({ start, end }) => {
      const rows = this.displayed().slice(start, end);
      this.shownChannels.set(new Set(rows.map((row) => row.xtream_id)));
      void this.loadEpgForVisibleChannels(rows);
    });
  }

  private async loadFavorites(playlistId: string | null): Promise<void> {
    const run = ++this.favoritesRun;
    this.readingFavorites = !!playlistId;
    if (!playlistId) return;
    try {
      const rows = await firstValueFrom(this.favoritesService.getFavorites(playlistId));
      if (run !== this.favoritesRun) return;
      this.readingFavorites = false;
      // Favourites are keyed by type: a film sharing a channel's id does not star it.
      this.favorites.set(new Map(rows.filter((row) => row.type === 'live').map((row) => [row.xtream_id, true as const])));
    } catch (error) {
      if (run === this.favoritesRun) this.readingFavorites = false;
      console.error('Failed to load favorites:', error);
    }
  }

  async loadEpgForVisibleChannels(rows: readonly XtreamContentRow[]): Promise<void> {
    if (!this.store.currentPlaylist()) return;
    for (const row of rows) {
      const id = row.xtream_id;
      if (this.requestedChannels.has(id) || this.currentPrograms().has(id)) continue;
      // Scrolled away while the rows before it were asked: it waits until it is shown again.
      if (!this.shownChannels().has(id)) continue;
      this.requestedChannels.add(id);
      try {
        const entries = await this.store.loadChannelEpg(id);
        if (entries.length > 0) {
          this.currentPrograms.update((map) => withEntry(map, id, entries[0].title ?? ''));
          this.updateProgramProgress(id, entries[0]);
        }
      } catch (error) {
        console.error(`Failed to load EPG for channel ${id}:`, error);
      }
    }
  }

  updateProgramProgress(id: number, entry: DecodedEpgListing): void {
    const start = parseInt(String(entry.start_timestamp), 10) * 1000;
    const end = parseInt(String(entry.stop_timestamp), 10) * 1000;
    if (!Number.isFinite(start) || !Number.isFinite(end) || end <= start) return;
    // One that had ended when it came is what the server has: asking again would bring it back.
    if (end < Date.now()) this.askedAfter.set(id, end);
    this.programTimings.update((map) => withEntry(map, id, { start, end }));
  }

  /** Asks the shown rows whose programme has ended for the next, one by one; a row left with none shows the placeholder. */
  private async refreshEnded(ids: readonly number[]): Promise<void> {
    if (this.refreshing || !this.store.currentPlaylist()) return;
    this.refreshing = true;
    try {
      for (const id of ids) {
        const ended = this.programTimings().get(id)?.end;
        if (ended === undefined || !this.shownChannels().has(id)) continue;
        this.askedAfter.set(id, ended);
        try {
          const entries = await this.store.loadChannelEpg(id);
          const next = entries[0];
          this.programTimings.update((map) => {
            const rest = new Map(map);
            rest.delete(id);
            return rest;
          });
          if (next) {
            this.currentPrograms.update((map) => withEntry(map, id, next.title ?? ''));
            this.updateProgramProgress(id, next);
          } else {
            this.currentPrograms.update((map) => {
              const rest = new Map(map);
              rest.delete(id);
              return rest;
            });
          }
        } catch (error) {
          console.error(`Failed to load EPG for channel ${id}:`, error);
        }
      }
    } finally {
      this.refreshing = false;
    }
  }

  async toggleFavorite(event: Event, row: XtreamContentRow): Promise<void> {
    event.stopPropagation();
    const playlist = this.store.currentPlaylist();
    if (!playlist) return;
    const result = await this.store.toggleFavorite(row.xtream_id, playlist.id, 'live');
    // A read still under way answers from before this toggle: read again behind it.
    if (this.readingFavorites) void this.loadFavorites(playlist.id);
    this.favorites.update((map) => {
      const next = new Map(map);
      if (result === true) next.set(row.xtream_id, true);
      else next.delete(row.xtream_id);
      return next;
    });
  }

  isActive(row: XtreamContentRow): boolean {
    return this.store.selectedItem()?.['xtream_id'] === row.xtream_id;
  }

  iconOf(row: XtreamContentRow): string {
    return (row['stream_icon'] as string) || row.poster_url || '';
  }

  time(ms: number): string {
    return format(new Date(ms), 'HH:mm');
  }

  onImageError(event: Event): void {
    const image = event.target as HTMLImageElement;
    if (!image.src.endsWith('default-poster.png')) image.src = DEFAULT_POSTER;
  }
}
