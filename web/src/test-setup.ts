// Runs before every spec file. The specs share one module cache per worker, so an engine module is
// evaluated once, by whichever spec loads it first: the page must already look like the web view
// there. ArtPlayer reads whether the page has the fullscreen API when its module is evaluated, and
// jsdom has none.
Object.defineProperty(document, 'fullscreenEnabled', { configurable: true, get: () => true });
Object.defineProperty(document, 'exitFullscreen', { configurable: true, value: () => Promise.resolve() });
