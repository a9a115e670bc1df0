// Whether the page is driven by a test: test-only routes are registered only then.

/** Marker the desktop host defines when started with --automation. */
export const AUTOMATION_MARKER = '__CORVANE_AUTOMATION__';

/** Whether the page runs under automation: the host's marker, or a browser driven by WebDriver. */
export function isUnderAutomation(win: object = globalThis): boolean {
  const record = win as Record<string, unknown> & { navigator?: { webdriver?: boolean } };
  return record[AUTOMATION_MARKER] === true || record.navigator?.webdriver === true;
}
