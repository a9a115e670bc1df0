// The quality-selector add-on registers itself with VideoJs on import; it ships no types.
declare module 'videojs-hls-quality-selector';
