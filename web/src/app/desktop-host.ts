// The one test of whether the page runs inside the desktop host.
import { InjectionToken } from '@angular/core';

/** Marker property the host defines, read-only true, before any page script runs. */
export const DESKTOP_HOST_MARKER = '__CORVANE_DESKTOP__';

/** Whether the page runs inside the desktop host (false in any browser). */
export function isDesktopHost(win: object = globalThis): boolean {
  return (win as Record<string, unknown>)[DESKTOP_HOST_MARKER] === true;
}

/** The desktop-host test as an injectable value, so tests can choose the edition. */
export const IS_DESKTOP_HOST = new InjectionToken<boolean>('IS_DESKTOP_HOST', {
  providedIn: 'root',
  factory: () => isDesktopHost(),
});
