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
    on(event: string, handler: () => void): void;
    destroy(): void;
  }
}
