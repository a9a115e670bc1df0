// What the user sets in a player's engine (volume, mute, speed), carried to the engine of the
// player's next source: the players make an engine of their own for each source.

import { readLocalPreference, writeLocalPreference } from '../services/key-value-store.service';

/** The local-storage key of the embedded players' volume: a number from 0 to 1, as text. */
export const VOLUME_STORAGE_KEY = 'volume';

/** The stored volume from 0 to 1; anything else, or nothing, or no storage, is full volume. */
export function storedVolume(): number {
  let stored: string | null = null;
  try {
    stored = readLocalPreference(VOLUME_STORAGE_KEY);
  } catch {
    // Storage refused (private mode): full volume.
  }
  if (stored === null || stored.trim() === '') return 1;
  const volume = Number(stored);
  return Number.isFinite(volume) && volume >= 0 && volume <= 1 ? volume : 1;
}

/**
 * One per player, for its whole life. The volume starts as the caller's (none: each engine keeps
 * its own); from then on what the user sets on an engine's element is what the next engine starts
 * with. The volume is also stored as the preference the players open with next time, so an
 * engine's own memory of it (ArtPlayer's, DPlayer's) never decides.
 */
export class CarriedSettings {
  private volumeNow: number | undefined;
  private mutedNow = false;
  private rateNow = 1;

  constructor(volume?: number) {
    this.volumeNow = validVolume(volume);
  }

  /** The volume the next engine starts with; undefined while neither the caller nor the user set one. */
  get volume(): number | undefined {
    return this.volumeNow;
  }

  /** Whether the next engine starts muted. */
  get muted(): boolean {
    return this.mutedNow;
  }

  /** The playback speed the next engine starts with. */
  get rate(): number {
    return this.rateNow;
  }

  /** The caller's volume, given anew: the next engine (and the caller's own `applyTo`) starts with it. */
  setVolume(volume: number | undefined): void {
    const valid = validVolume(volume);
    if (valid !== undefined) this.volumeNow = valid;
  }

  /**
   * Puts the carried volume, mute and speed on a new engine's element. The speed goes in as the
   * element's default too: loading a source (media-source buffers attaching) resets the speed to it.
   */
  applyTo(media: HTMLMediaElement): void {
    if (this.volumeNow !== undefined) media.volume = this.volumeNow;
    media.muted = this.mutedNow;
    this.applyRate(media);
  }

  /** Puts only the carried speed on the element, for engines that set volume and mute through their own controls. */
  applyRate(media: HTMLMediaElement): void {
    media.defaultPlaybackRate = this.rateNow;
    media.playbackRate = this.rateNow;
  }

  /**
   * Takes up every change of volume, mute and speed on the element until the answered release is
   * called. Reads the element as it is when the event is handled: a change the engine made while
   * it started, whose event comes after `applyTo`, reads what `applyTo` set.
   */
  follow(media: HTMLMediaElement): () => void {
    const volumeChanged = () => {
      this.volumeNow = media.volume;
      this.mutedNow = media.muted;
      try {
        writeLocalPreference(VOLUME_STORAGE_KEY, String(media.volume));
      } catch {
        // Storage refused or full: the volume still carries while the player lives.
      }
    };
    const rateChanged = () => {
      this.rateNow = media.playbackRate;
      // The element keeps the speed over a source it loads again itself.
      if (media.defaultPlaybackRate !== media.playbackRate) media.defaultPlaybackRate = media.playbackRate;
    };
    media.addEventListener('volumechange', volumeChanged);
    media.addEventListener('ratechange', rateChanged);
    return () => {
      media.removeEventListener('volumechange', volumeChanged);
      media.removeEventListener('ratechange', rateChanged);
    };
  }
}

function validVolume(volume: number | undefined | null): number | undefined {
  return typeof volume === 'number' && Number.isFinite(volume) && volume >= 0 && volume <= 1 ? volume : undefined;
}
