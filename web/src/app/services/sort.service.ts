// The user's order for the playlist library, kept across starts.
import { Injectable } from '@angular/core';
import { BehaviorSubject, Observable } from 'rxjs';

import { readLocalPreference, writeLocalPreference } from './key-value-store.service';

export enum SortBy {
  DATE_ADDED = 'date',
  NAME = 'name',
}

export enum SortOrder {
  ASC = 'asc',
  DESC = 'desc',
}

export interface SortOptions {
  by: SortBy;
  order: SortOrder;
}

export const SORT_OPTIONS_STORAGE_KEY = 'Corvane-sort-options';
export const DEFAULT_SORT_OPTIONS: Readonly<SortOptions> = Object.freeze({ by: SortBy.DATE_ADDED, order: SortOrder.DESC });

/** The fields the sort reads. */
interface Sortable {
  title?: string;
  importDate?: string;
}

@Injectable({ providedIn: 'root' })
export class SortService {
  private readonly options = new BehaviorSubject<SortOptions>(readStoredOptions());

  /** The current value at once, then every change. */
  getSortOptions(): Observable<SortOptions> {
    return this.options.asObservable();
  }

  setSortOptions(options: SortOptions): void {
    this.options.next(options);
    try {
      writeLocalPreference(SORT_OPTIONS_STORAGE_KEY, JSON.stringify(options));
    } catch (error) {
      console.error('Error saving sort options to localStorage:', error);
    }
  }

  /** A new, stably sorted list; the given one is left as it is. */
  sortPlaylists<T extends Sortable>(playlists: readonly T[], options: SortOptions): T[] {
    const compare = comparatorFor(options.by);
    const sign = options.order === SortOrder.ASC ? 1 : -1;
    return [...playlists].sort((a, b) => sign * compare(a, b) || 0);
  }
}

function comparatorFor(by: string): (a: Sortable, b: Sortable) => number {
  if (by === SortBy.NAME) {
    return (a, b) => (a.title ?? '').toLowerCase().localeCompare((b.title ?? '').toLowerCase());
  }
  if (by === SortBy.DATE_ADDED) {
    return (a, b) => {
      const diff = Date.parse(a.importDate ?? '') - Date.parse(b.importDate ?? '');
      // An unreadable date compares as equal to everything.
      return Number.isNaN(diff) ? 0 : diff;
    };
  }
  return () => 0;
}

function readStoredOptions(): SortOptions {
  try {
    const text = readLocalPreference(SORT_OPTIONS_STORAGE_KEY);
    if (text === null) return { ...DEFAULT_SORT_OPTIONS };
    const value: unknown = JSON.parse(text);
    return isSortOptions(value) ? value : { ...DEFAULT_SORT_OPTIONS };
  } catch (error) {
    console.error('Error retrieving sort options from localStorage:', error);
    return { ...DEFAULT_SORT_OPTIONS };
  }
}

function isSortOptions(value: unknown): value is SortOptions {
  if (typeof value !== 'object' || value === null) return false;
  const { by, order } = value as Record<string, unknown>;
  return (by === SortBy.DATE_ADDED || by === SortBy.NAME) && (order === SortOrder.ASC || order === SortOrder.DESC);
}
