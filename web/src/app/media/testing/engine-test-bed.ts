import { TestBed } from '@angular/core/testing';
import { afterEach, beforeEach, vi } from 'vitest';

import { DataService } from '../../services/data.service';
import { DatabaseService } from '../../services/database.service';

/**
 * The engines in their wrappers with no media pipeline under them: each test's element says it
 * plays what it is given and starts nothing, and the host takes every event. Call inside a describe.
 */
export function useEngineTestBed(): void {
  beforeEach(() => {
    vi.spyOn(HTMLMediaElement.prototype, 'canPlayType').mockReturnValue('maybe');
    vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => undefined);
    vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
    vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => undefined);
    TestBed.configureTestingModule({
      providers: [
        { provide: DataService, useValue: { sendIpcEvent: () => Promise.resolve(undefined) } },
        { provide: DatabaseService, useValue: {} },
      ],
    });
  });

  afterEach(() => {
    TestBed.resetTestingModule();
    vi.restoreAllMocks();
  });
}
