// Narrows a list to the items whose text field contains a search phrase.
import { Pipe, PipeTransform } from '@angular/core';

@Pipe({ name: 'filterBy' })
export class FilterPipe implements PipeTransform {
  /** The matching items in their order, or `array` itself when there is nothing to filter by. */
  transform<T>(array: readonly T[] | null | undefined, filter: string | null | undefined, property: string) {
    if (!array || !filter) return array;
    const needle = filter.toLowerCase();
    return array.filter((item) => {
      const value = (item as Record<string, unknown> | null)?.[property];
      // Items without the field (or with a non-text one) only match through their text form.
      if (value === null || value === undefined || typeof value === 'object') return false;
      return String(value).toLowerCase().includes(needle);
    });
  }
}
