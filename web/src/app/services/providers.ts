// Bootstrap providers of the bridge.

import { Provider } from '@angular/core';

import { DataService } from './data.service';
import { DesktopService } from './desktop.service';

/** Installs `DesktopService` as the `DataService` (put it in app.config.ts when inside the host). */
export function provideDesktopBridge(): Provider[] {
  return [DesktopService, { provide: DataService, useExisting: DesktopService }];
}
