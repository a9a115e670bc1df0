// Waiting in the end-to-end tests: for a value the page computes, or for any check on this side.
import assert from 'node:assert/strict';
import { isDeepStrictEqual } from 'node:util';

const present = (value) => value !== null && value !== undefined;

/**
 * Runs `script` in the page (through WebDriver) until `check(value)` holds and returns that
 * value; fails naming `what` and the last value seen.
 */
export async function waitFor(driver, script, check = present, what = 'a value from the page', timeoutMs = 20_000) {
  let last;
  try {
    // Every 100 ms: a tight loop of scripts slows the page it is waiting for.
    await driver.wait(async () => check((last = await driver.executeScript(script))), timeoutMs, undefined, 100);
  } catch (error) {
    // A script that could not run (the page gone, the driver lost) says so; a timeout says what it saw.
    const cause = error?.name === 'TimeoutError' ? '' : `; ${error?.name}: ${String(error?.message).split('\n')[0]}`;
    assert.fail(`${what}: last seen ${JSON.stringify(last)}${cause}`);
  }
  return last;
}

/** Polls `check()` every 100 ms until it answers a truthy value and returns it; throws naming `what` after `timeoutMs`. */
export async function waitUntil(check, what, timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const value = await check();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
}

/**
 * Reads `read()` every 100 ms until it deep-equals `expected` (the outcome of the action before it)
 * and returns it; after `timeoutMs` fails with the difference from the last value read.
 */
export async function settles(read, expected, what = 'the expected value', timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    last = await read();
    if (isDeepStrictEqual(last, expected)) return last;
    if (Date.now() >= deadline) break;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.deepStrictEqual(last, expected, `${what} within ${timeoutMs} ms`);
  return last;
}

/** Page-script condition: no animation with an end is running (spinners and other endless ones aside). */
const NOTHING_MOVES = (root) =>
  `${root}.getAnimations(${root === 'document' ? '' : '{ subtree: true }'}).every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().endTime === Infinity)`;

/** Page script: true once nothing on the page is moving in or out. */
export const AT_REST = `return ${NOTHING_MOVES('document')};`;

/** Waits until nothing on the page is moving and a frame has been painted since: the moment for a picture. */
export async function painted(driver, what = 'the page at rest', timeoutMs = 20_000) {
  await waitFor(driver, AT_REST, Boolean, what, timeoutMs);
  await driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
}

/**
 * Waits until the dialog around `inside` (an element in it, or the dialog container) has finished
 * opening: its surface drawn at its laid-out size (the opening scale over) and nothing in it moving.
 */
export function dialogOpened(driver, inside = 'mat-dialog-container', what = 'the dialog done opening', timeoutMs = 20_000) {
  return waitFor(
    driver,
    `const el = document.querySelector(${JSON.stringify(inside)});
     const s = el?.closest('.mat-mdc-dialog-surface') ?? el?.querySelector('.mat-mdc-dialog-surface');
     const c = s?.closest('mat-dialog-container');
     return !!s && !!c && s.offsetWidth > 0 && Math.round(s.getBoundingClientRect().width) === s.offsetWidth && ${NOTHING_MOVES('c')};`,
    Boolean,
    what,
    timeoutMs,
  );
}
