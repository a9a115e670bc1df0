// Title search of the local library: one account at its "search" page, every account in the global dialog.
import {
  AfterViewInit,
  ChangeDetectionStrategy,
  Component,
  computed,
  effect,
  inject,
  signal,
  untracked,
  viewChild,
} from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MAT_DIALOG_DATA, MatDialogRef } from '@angular/material/dialog';
import { MatIconModule } from '@angular/material/icon';
import { MatTooltipModule } from '@angular/material/tooltip';
import { ActivatedRoute, Router } from '@angular/router';

import { DatabaseService } from '../../services/database.service';
import { isAbandoned } from '../../services/host-client';
import type { XtreamContentRow } from '../../services/xtream-library-rows';
import { SearchFilterOption, SearchFormComponent } from '../../shared/components/search-form/search-form.component';
import { LibraryCardComponent } from '../library-card/library-card.component';
import { LibrarySectionComponent } from '../library-section/library-section.component';
import { groupByPlaylistName, libraryLink, routeTypeOf } from '../library-links';
import { XtreamStore } from '../xtream.store';

export interface SearchDialogData {
  isGlobalSearch?: boolean;
}

/** Searches start at this many UTF-16 units, blanks included. */
export const MIN_SEARCH_LENGTH = 3;

const FILTER_CONFIG: SearchFilterOption[] = [
  { key: 'live', translationKey: 'PORTALS.SIDEBAR.LIVE_TV', label: 'Live TV' },
  { key: 'movie', translationKey: 'PORTALS.SIDEBAR.MOVIES', label: 'Movies' },
  { key: 'series', translationKey: 'PORTALS.SIDEBAR.SERIES', label: 'Series' },
];

@Component({
  selector: 'app-search-results',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatButtonModule, MatIconModule, MatTooltipModule, SearchFormComponent, LibraryCardComponent, LibrarySectionComponent],
  templateUrl: './search-results.component.html',
  styleUrl: '../../xtream-library/library-page/library-page.css',
})
export class SearchResultsComponent implements AfterViewInit {
  private readonly store = inject(XtreamStore);
  private readonly db = inject(DatabaseService);
  private readonly router = inject(Router);
  private readonly route = inject(ActivatedRoute, { optional: true });
  private readonly dialogRef = inject(MatDialogRef<SearchResultsComponent>, { optional: true });
  private readonly dialogData = inject<SearchDialogData | null>(MAT_DIALOG_DATA, { optional: true });
  private readonly form = viewChild.required(SearchFormComponent);

  /** Whether this is the dialog over every account; fixed at creation. */
  readonly isGlobalSearch = this.dialogData?.isGlobalSearch === true;
  protected readonly inDialog = !!this.dialogRef;
  readonly searchTerm = signal('');
  /** The form's checkboxes write into this record. */
  readonly filters: Record<string, boolean> = { live: true, movie: true, series: true };
  readonly filterConfig = FILTER_CONFIG;

  readonly results = this.store.searchResults;
  readonly sections = computed(() => groupByPlaylistName(this.results()));
  readonly isLongEnough = computed(() => this.searchTerm().length >= MIN_SEARCH_LENGTH);
  /** Whether the newest search has its answer: "no results" is said only then, not while it is under way. */
  readonly answered = signal(false);

  /** Bumped by every search and reset, so only the newest answer lands and counts as answered. */
  private searchRun = 0;
  /** The search whose statement is under way, and the newest one asked for meanwhile. */
  private running: Promise<void> | null = null;
  private waiting: ((signal: AbortSignal) => Promise<void>) | null = null;
  /** Abandons the statement of the search under way once a newer term is asked for. */
  private abandonRunning: AbortController | null = null;

  constructor() {
    // Runs with the empty term at creation too, so every opening starts empty.
    effect(() => {
      const term = this.searchTerm();
      untracked(() => this.runSearch(term));
    });
  }

  ngAfterViewInit(): void {
    this.store.setSelectedContentType(null);
    setTimeout(() => this.form().focusSearchInput());
  }

  /** A checkbox change searches the current term again. */
  onFiltersChanged(): void {
    this.runSearch(this.searchTerm());
  }

  runSearch(term: string): void {
    const run = ++this.searchRun;
    this.answered.set(false);
    // A term asked for earlier and not started yet is abandoned.
    this.waiting = null;
    if (term.length < MIN_SEARCH_LENGTH) {
      this.store.resetSearchResults();
      return;
    }
    const types = Object.keys(this.filters).filter((key) => this.filters[key]);
    this.whenFree((signal) => {
      if (run !== this.searchRun) return Promise.resolve();
      if (this.isGlobalSearch) return this.searchEveryAccount(term, types, run, signal);
      return this.store.searchContent({ term, types, signal }).then(() => this.settle(run));
    });
  }

  /**
   * Statements run one after another on the host, so searches queued behind a slow one would
   * each run in turn; here the one under way is abandoned and only the newest follows it.
   */
  private whenFree(search: (signal: AbortSignal) => Promise<void>): void {
    if (this.running) {
      this.waiting = search;
      this.abandonRunning?.abort();
      return;
    }
    const controller = new AbortController();
    this.abandonRunning = controller;
    this.running = search(controller.signal)
      .catch(() => undefined)
      .finally(() => {
        this.running = null;
        this.abandonRunning = null;
        const next = this.waiting;
        this.waiting = null;
        if (next) this.whenFree(next);
      });
  }

  openResult(row: XtreamContentRow): void {
    if (this.isGlobalSearch) {
      this.dialogRef?.close();
      const link = libraryLink(row, 'absolute');
      void this.router.navigate(link.commands, { queryParams: link.queryParams });
      return;
    }
    this.store.resetSearchResults();
    this.store.setSelectedContentType(routeTypeOf(row.type));
    const link = libraryLink(row, 'relative');
    void this.router.navigate(link.commands, { relativeTo: this.route, queryParams: link.queryParams });
  }

  close(): void {
    this.dialogRef?.close();
  }

  private async searchEveryAccount(term: string, types: string[], run: number, signal: AbortSignal): Promise<void> {
    try {
      const rows = await this.db.globalSearchContent(term, types, signal);
      if (run === this.searchRun && Array.isArray(rows)) this.store.setGlobalSearchResults(rows);
    } catch (error) {
      // Given up for a newer term, whose own answer follows.
      if (isAbandoned(error)) return;
      console.error('Error in global search:', error);
      if (run === this.searchRun) this.store.resetSearchResults();
    }
    this.settle(run);
  }

  private settle(run: number): void {
    if (run === this.searchRun) this.answered.set(true);
  }
}
