// Timing clicks in the real window: from the click to the next painted frame after the screen shows the outcome.

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
export const ms = (value) => `${value.toFixed(1)} ms`;

/** Clicks the element, then waits for `done()` to hold and for the next painted frame. */
const TIMED_CLICK = `
  const [selector, text, doneSource, finish] = arguments;
  const done = new Function('return (' + doneSource + ')();');
  const target = [...document.querySelectorAll(selector)].find((e) => !text || e.textContent.trim().startsWith(text));
  if (!target) return finish({ error: 'no ' + selector + ' ' + text });
  const t0 = performance.now();
  target.click();
  const poll = () => {
    if (!done()) return requestAnimationFrame(poll);
    requestAnimationFrame(() => finish({ elapsed: performance.now() - t0 }));
  };
  requestAnimationFrame(poll);`;

/** Clicks the first `selector` whose text starts with `text` (any, when empty) and resolves with the milliseconds until `done()` holds and a frame is painted. */
export async function timed(driver, selector, text, done) {
  const result = await driver.executeAsyncScript(TIMED_CLICK, selector, text, done.toString());
  if (result.error) throw new Error(result.error);
  return result.elapsed;
}
