// Viewing history: one account's at its "recent" page, every account's at "/recent" and in the Ctrl+R dialog.
import { Location, NgTemplateOutlet } from '@angular/common';
import { ChangeDetectionStrategy, Component, OnInit, computed, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { MatButtonModule } from '@angular/material/button';
import { MAT_DIALOG_DATA, MatDialogRef } from '@angular/material/dialog';
import { MatIconModule } from '@angular/material/icon';
import { MatTooltipModule } from '@angular/material/tooltip';
import { ActivatedRoute, Router } from '@angular/router';

import { DatabaseService } from '../../services/database.service';
import { parseSqlUtc } from '../../shared/sql-time';
import { LibraryCardComponent } from '../library-card/library-card.component';
import { LibrarySectionComponent } from '../library-section/library-section.component';
import { LinkableRow, groupByPlaylistName, libraryLink, routeTypeOf, shellPlaylistId } from '../library-links';
import { XtreamStore } from '../xtream.store';

export interface RecentDialogData {
  isGlobal?: boolean;
}

/** An entry of either list: the history row (one account) or the content row (every account). */
export interface HistoryEntry extends LinkableRow {
  id: number;
  title?: string | null;
  poster_url?: string | null;
  playlist_id?: string;
  playlist_name?: string;
  viewed_at?: string | null;
}

const PT_BR_MONTHS = ['jan.', 'fev.', 'mar.', 'abr.', 'mai.', 'jun.', 'jul.', 'ago.', 'set.', 'out.', 'nov.', 'dez.'];

/** `viewed_at` (UTC) in local time as "5 jan. 2025, 14:30"; empty for a text of another form. */
export function formatViewedAt(viewedAt: string | null | undefined): string {
  const date = viewedAt ? parseSqlUtc(viewedAt) : null;
  if (!date) return '';
  const two = (n: number) => String(n).padStart(2, '0');
  return `${date.getDate()} ${PT_BR_MONTHS[date.getMonth()]} ${date.getFullYear()}, ${two(date.getHours())}:${two(date.getMinutes())}`;
}

/** Entries whose title contains the trimmed, lower-cased term; an untitled one never passes a term. */
export function filterHistory<T extends { title?: string | null }>(entries: readonly T[], searchTerm: string): T[] {
  const term = searchTerm.toLowerCase().trim();
  if (!term) return [...entries];
  return entries.filter((entry) => !!entry.title && entry.title.toLowerCase().includes(term));
}

@Component({
  selector: 'app-recently-viewed',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [FormsModule, NgTemplateOutlet, MatButtonModule, MatIconModule, MatTooltipModule, LibraryCardComponent, LibrarySectionComponent],
  templateUrl: './recently-viewed.component.html',
  styleUrls: ['../../xtream-library/library-page/library-page.css', './recently-viewed.component.css'],
})
export class RecentlyViewedComponent implements OnInit {
  private readonly store = inject(XtreamStore);
  private readonly db = inject(DatabaseService);
  private readonly router = inject(Router);
  private readonly location = inject(Location);
  private readonly route = inject(ActivatedRoute, { optional: true });
  private readonly dialogRef = inject(MatDialogRef<RecentlyViewedComponent>, { optional: true });
  private readonly dialogData = inject<RecentDialogData | null>(MAT_DIALOG_DATA, { optional: true });

  /**
   * Whether the list spans every account; fixed at creation. Below "xtreams/:id" the page is
   * always the shell's own list, even before the shell has its playlist: the global list's
   * "Limpar tudo" would clear every account.
   */
  readonly isGlobal = this.dialogData?.isGlobal === true || !(this.route && shellPlaylistId(this.route));
  protected readonly inDialog = !!this.dialogRef;

  readonly searchTerm = signal('');
  readonly allItems = computed(() => this.store.recentItems() as HistoryEntry[]);
  readonly recentItems = computed(() => filterHistory(this.allItems(), this.searchTerm()));
  readonly sections = computed(() => groupByPlaylistName(this.recentItems()));
  readonly countLabel = computed(() => {
    const count = this.allItems().length;
    return `${count} ${count === 1 ? 'item' : 'itens'}`;
  });

  readonly formatViewedAt = formatViewedAt;

  ngOnInit(): void {
    this.store.setSelectedContentType(null);
    if (this.isGlobal) void this.loadGlobalItems();
    // Loads now and again whenever the shell's playlist changes (it is null until the shell has read it).
    else this.store.loadRecentItems(this.store.currentPlaylist);
  }

  loadGlobalItems(): Promise<void> {
    return this.store.loadGlobalRecentItems();
  }

  openItem(entry: HistoryEntry): void {
    this.store.setSelectedContentType(routeTypeOf(entry.type));
    if (this.isGlobal) {
      this.dialogRef?.close();
      const link = libraryLink(entry, 'absolute');
      void this.router.navigate(link.commands, { queryParams: link.queryParams });
      return;
    }
    const link = libraryLink(entry, 'relative');
    void this.router.navigate(link.commands, { relativeTo: this.route, queryParams: link.queryParams });
  }

  async removeItem(event: Event, entry: HistoryEntry): Promise<void> {
    event.stopPropagation();
    if (!this.isGlobal) {
      const playlistId = this.store.currentPlaylist()?.id;
      if (playlistId) this.store.removeRecentItem({ itemId: entry.id, playlistId });
      return;
    }
    // Global entries carry the content row's id: that title's entry in its own account goes.
    try {
      await this.db.removeRecentlyViewedContent(entry.id, entry.playlist_id ?? '');
    } catch (error) {
      console.error('Error removing recently viewed item:', error);
      return;
    }
    await this.loadGlobalItems();
  }

  clearHistory(): void {
    if (this.isGlobal) void this.store.clearGlobalRecentlyViewed();
    else this.store.clearRecentItems(this.store.currentPlaylist());
  }

  /** One step back; with no earlier step nothing happens (an open dialog stays). */
  goBack(): void {
    // The router numbers its history entries from 1: above that there is a step of ours to go back to.
    const state = this.location.getState() as { navigationId?: number } | null;
    if ((state?.navigationId ?? 1) > 1) this.location.back();
  }

  close(): void {
    this.dialogRef?.close();
  }
}
