// Page scripts that count the video elements a page has let go of but that are still alive.

/** Page script: from now on every video element added to the page is held weakly. */
export const TRACK_VIDEOS = `
  window.__videos = [];
  const hold = (node) => {
    if (!(node instanceof Element)) return;
    const found = node instanceof HTMLVideoElement ? [node] : [...node.querySelectorAll('video')];
    for (const video of found) if (!window.__videos.some((ref) => ref.deref() === video)) window.__videos.push(new WeakRef(video));
  };
  new MutationObserver((records) => records.forEach((r) => r.addedNodes.forEach(hold))).observe(document, { childList: true, subtree: true });`;

/**
 * Async page script: allocates (a collection follows), then in a later task (a WeakRef holds its
 * target until the task that read it ends) answers how many held video elements are still alive off the
 * page, which (in the order made), and how many were seen.
 */
export const OLD_ALIVE = `
  const done = arguments[arguments.length - 1];
  let junk = [];
  for (let i = 0; i < 64; i++) junk.push(new Array(262144).fill(i));
  junk = null;
  setTimeout(() => {
    const old = window.__videos.map((ref, index) => { const v = ref.deref(); return v && !v.isConnected ? index : -1; }).filter((i) => i >= 0);
    done({ alive: old.length, which: old, seen: window.__videos.length });
  }, 50);`;
