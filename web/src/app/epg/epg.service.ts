// Programme guide service; until the guide lands it only carries the start-up entry point.
import { Injectable } from '@angular/core';

@Injectable({ providedIn: 'root' })
export class EpgService {
  /** Has the host fetch the guide sources (desktop only); the caller does not wait. */
  fetchEpg(_urls: string[]): void {
    // Filled in with the programme guide.
  }
}
