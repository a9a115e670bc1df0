// The few parts of DPlayer's API we use; the package ships no types.
declare module 'dplayer' {
  export interface DPlayerOptions {
    container: HTMLElement;
    live?: boolean;
    volume?: number;
    autoplay?: boolean;
    logo?: string;
    video: {
      url: string;
      type?: string;
      customType?: Record<string, (video: HTMLVideoElement, player: DPlayer) => void>;
    };
  }
  export default class DPlayer {
    constructor(options: DPlayerOptions);
    readonly video: HTMLVideoElement;
    /** The engine's own controls: the icon of its volume button. */
    readonly template: { volumeIcon: HTMLElement };
    /** The bars of its controls; `set('volume', 0, 'width')` draws the volume bar empty. */
    readonly bar: { set(bar: 'volume' | 'played' | 'loaded', percentage: number, direction: 'width' | 'height'): void };
    /** Sets the volume (and unmutes); `nostorage` keeps it out of the engine's own store, `nonotice` shows no notice. */
    volume(percentage?: number, nostorage?: boolean, nonotice?: boolean): number;
    /** Plays a paused element, else pauses it: the play button's, the picture's and the space key's call. */
    toggle(): void;
    /** Moves to `time` seconds: the progress bar's and the arrow keys' call. */
    seek(time: number): void;
    on(event: string, handler: () => void): void;
    destroy(): void;
  }
}
