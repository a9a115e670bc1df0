// Page scripts that count the video elements a page has let go of but that are still alive.

/**
 * Page script: from now on every video element added to the page is held weakly. It also keeps a
 * few plain objects (marks) from now on, which grow old with the elements: `OLD_ALIVE` lets one go
 * at each call, and its collection proves a collection that reaches old objects has run.
 */
export const TRACK_VIDEOS = `
  window.__videos = [];
  window.__marks = Array.from({ length: 32 }, (_, i) => ({ mark: i }));
  const hold = (node) => {
    if (!(node instanceof Element)) return;
    const found = node instanceof HTMLVideoElement ? [node] : [...node.querySelectorAll('video')];
    for (const video of found) if (!window.__videos.some((ref) => ref.deref() === video)) window.__videos.push(new WeakRef(video));
  };
  new MutationObserver((records) => records.forEach((r) => r.addedNodes.forEach(hold))).observe(document, { childList: true, subtree: true });`;

/**
 * Async page script: lets a mark go and allocates until it is collected, for 20 s at most (a young
 * collection frees only new objects, and WebKit runs a full one only once the old space has grown,
 * which on a busy machine may take longer than a check would wait). Then, in a later task (a
 * WeakRef holds its target until the task that read it ends), answers how many held video elements
 * are still alive off the page, which (in the order made), how many were seen, and whether the
 * mark was collected (`full`: a collection reaching old objects ran; an element let go moments
 * before may still have work of its own pending, so a check asks again).
 */
export const OLD_ALIVE = `
  const done = arguments[arguments.length - 1];
  // Once the marks are used up, a young object stands in, whose collection proves nothing.
  const oldMark = (window.__marks?.length ?? 0) > 0;
  const mark = new WeakRef(window.__marks?.pop() ?? {});
  const began = Date.now();
  let junk = [];
  const answer = (full) => {
    junk = null;
    setTimeout(() => {
      const old = window.__videos.map((ref, index) => { const v = ref.deref(); return v && !v.isConnected ? index : -1; }).filter((i) => i >= 0);
      done({ alive: old.length, which: old, seen: window.__videos.length, full });
    }, 50);
  };
  // The mark is read in a task of its own: a WeakRef read keeps its target until the task ends.
  const look = () => {
    if (!mark.deref()) return answer(oldMark);
    if (Date.now() - began > 20000) return answer(false);
    setTimeout(allocate, 0);
  };
  const allocate = () => {
    // Held over a few tasks, so that it outlives young collections and grows the old space.
    for (let i = 0; i < 16; i++) junk.push(new Array(262144).fill(i));
    if (junk.length >= 96) junk = [];
    setTimeout(look, 0);
  };
  setTimeout(allocate, 0);`;
