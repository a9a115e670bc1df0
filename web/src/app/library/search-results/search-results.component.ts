// Title search of the local library: one account at its "search" page, every account in the global dialog.
import {
  AfterViewInit,
  ChangeDetectionStrategy,
  Component,
  computed,
  effect,
  ElementRef,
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
import { drawnInSteps } from '../../shared/drawn-in-steps';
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

/** Both grids: cards per row and the gap between them; below each 16:9 picture, at least this much text. */
const COLUMNS = 7;
const GAP_PX = 10;
const CARD_TEXT_MIN_PX = 50;
/** Searches answer at most this many titles. */
const MAX_RESULTS = 50;

/** How many cards fill a box of `width` by `height` px: whole rows, at least one. */
export function cardsToFill(width: number, height: number): number {
  const rowHeight = (Math.max(0, width - (COLUMNS - 1) * GAP_PX) / COLUMNS) * (9 / 16) + CARD_TEXT_MIN_PX + GAP_PX;
  return COLUMNS * Math.max(1, Math.ceil(height / rowHeight));
}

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
  // A dark page in both themes: the dark palette keeps its form's texts readable.
  host: { class: 'dark-surface' },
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
  /** The results in the order they show: by account over every account. */
  private readonly inOrder = computed(() => (this.isGlobalSearch ? this.sections().flatMap((section) => section.items) : this.results()));
  private readonly host = inject<ElementRef<HTMLElement>>(ElementRef);
  private readonly moreMarker = viewChild<ElementRef<HTMLElement>>('more');
  /** The cards the page has room for come with the answer; the rest as the user scrolls towards them. */
  readonly drawn = drawnInSteps(this.inOrder, this.moreMarker, {
    step: MAX_RESULTS,
    first: () => this.screenCards,
    restart: this.results,
    margin: '60px 0px',
    root: () => this.host.nativeElement,
  });
  /** Each account's block with its whole count, holding its drawn cards; blocks not reached yet wait. */
  readonly drawnSections = computed(() => {
    let left = this.drawn.rows().length;
    const shown: { name: string; count: number; items: XtreamContentRow[] }[] = [];
    for (const section of this.sections()) {
      if (left <= 0) break;
      shown.push({ name: section.name, count: section.items.length, items: section.items.slice(0, left) });
      left -= section.items.length;
    }
    return shown;
  });
  readonly isLongEnough = computed(() => this.searchTerm().length >= MIN_SEARCH_LENGTH);
  /** Whether the newest search has its answer: "no results" is said only then, not while it is under way. */
  readonly answered = signal(false);

  /** The cards the page had room for when the newest search started. */
  private screenCards = MAX_RESULTS;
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
    // Measured now, while the page is laid out, rather than while its answer is being drawn.
    this.screenCards = this.cardsOnScreen();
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

  /** The cards that fit between the form and the page's bottom edge. */
  private cardsOnScreen(): number {
    const page = this.host.nativeElement;
    const form = page.querySelector('app-search-form');
    if (!form) return MAX_RESULTS;
    const style = getComputedStyle(page);
    const width = page.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    return cardsToFill(width, page.getBoundingClientRect().bottom - form.getBoundingClientRect().bottom);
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
