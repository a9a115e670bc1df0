// A live stream that the web view took for ended before its first frame.

type Listen = (event: string | string[], listener: () => void) => void;

/** What this file uses of a VideoJs player. */
export interface LivePlayer {
  on: Listen;
  duration(): number | undefined;
  tech(safety: true): { el(): Element } | undefined;
}

/**
 * Plays a live stream on when its element ended only because the stream had not grown yet.
 * VHS sets the media source's duration to the end of the live window and then seeks there;
 * WebKitGTK takes that seek, made before the first frame, for the end of the stream: the
 * element pauses and ends, and nothing plays it again when VHS moves the duration on. Once the
 * duration has passed the position again, the element is played. A stream whose end has come
 * (no longer live) and a pause of the user are left alone; a new source forgets the end.
 */
export function resumeEndedLive(player: LivePlayer): void {
  let endedLive = false;
  player.on('ended', () => (endedLive = player.duration() === Infinity));
  player.on('loadstart', () => (endedLive = false));
  player.on(['durationchange', 'progress', 'timeupdate'], () => {
    if (!endedLive) return;
    const video = player.tech(true)?.el() as HTMLMediaElement | undefined;
    if (!video || !(video.duration > video.currentTime)) return;
    endedLive = false;
    video.play().catch(() => undefined);
  });
}
