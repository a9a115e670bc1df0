// Orders catalogue items by date added, rating or name, in place.
import { Pipe, PipeTransform } from '@angular/core';

export type SortType = 'date' | 'rating' | 'alpha';

interface Sortable {
  added?: unknown;
  rating?: unknown;
  name?: unknown;
}

@Pipe({ name: 'sortBy' })
export class SortPipe implements PipeTransform {
  /** Sorts `array` itself (stable) and returns it. */
  transform<T>(array: T[] | null | undefined, sortType: string | null | undefined): T[] | null | undefined {
    if (!array || !sortType) return array;
    const compare = comparatorFor(sortType);
    return array.sort((a, b) => compare(a as Sortable, b as Sortable));
  }
}

function comparatorFor(sortType: string): (a: Sortable, b: Sortable) => number {
  switch (sortType) {
    case 'date':
      return (a, b) => {
        const diff = Number.parseInt(String(b.added), 10) - Number.parseInt(String(a.added), 10);
        // An item without a number compares as equal to every other one.
        return Number.isNaN(diff) ? 0 : diff;
      };
    case 'rating':
      return (a, b) => ratingOf(b) - ratingOf(a);
    case 'alpha':
      // Items without a name sort as the empty text instead of failing.
      return (a, b) => nameOf(a).localeCompare(nameOf(b));
    default:
      return () => 0;
  }
}

function ratingOf(item: Sortable): number {
  const value = Number.parseFloat(String(item.rating));
  return Number.isNaN(value) ? 0 : value;
}

function nameOf(item: Sortable): string {
  return typeof item.name === 'string' ? item.name.toLowerCase() : '';
}
