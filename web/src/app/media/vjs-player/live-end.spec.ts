import { LivePlayer, resumeEndedLive } from './live-end';

/** A player whose element ended at the end of a first live window (or of a film). */
function fakePlayer(duration: number) {
  const listeners = new Map<string, (() => void)[]>();
  const video = { duration: 4, currentTime: 4, play: vi.fn(() => Promise.resolve()) };
  const player: LivePlayer = {
    on: (events, listener) => {
      for (const event of ([] as string[]).concat(events)) listeners.set(event, [...(listeners.get(event) ?? []), listener]);
    },
    duration: () => duration,
    tech: () => ({ el: () => video as unknown as Element }),
  };
  const fire = (event: string) => listeners.get(event)?.forEach((listener) => listener());
  return { player, video, fire };
}

describe('resumeEndedLive', () => {
  it.each<[string, number, (fake: ReturnType<typeof fakePlayer>) => void, number]>([
    ['a live stream ended at its first window plays once the duration grows', Infinity, ({ fire, video }) => {
      fire('ended');
      fire('durationchange');
      video.duration = 6;
      fire('durationchange');
      fire('progress');
    }, 1],
    ['a film that ended stays ended', 30, ({ fire, video }) => {
      fire('ended');
      video.duration = 6;
      fire('durationchange');
    }, 0],
    ['a live stream paused by the user stays paused', Infinity, ({ fire, video }) => {
      fire('pause');
      video.duration = 6;
      fire('durationchange');
    }, 0],
    ['a new source forgets the end of the one before', Infinity, ({ fire, video }) => {
      fire('ended');
      fire('loadstart');
      video.duration = 6;
      fire('timeupdate');
    }, 0],
  ])('%s', (_case, duration, act, plays) => {
    const fake = fakePlayer(duration);
    resumeEndedLive(fake.player);
    act(fake);
    expect(fake.video.play).toHaveBeenCalledTimes(plays);
  });
});
