// The embedded-player dialog of the library: one film or episode, previous and next, and the opener's refresh.
import { ChangeDetectionStrategy, Component, ElementRef, computed, inject, signal, viewChild } from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MAT_DIALOG_DATA, MatDialogModule, MatDialogRef } from '@angular/material/dialog';
import { MatIconModule } from '@angular/material/icon';
import { TranslatePipe } from '@ngx-translate/core';

import { xtreamStreamUrl, type XtreamEpisode } from '../../../../shared/xtream-codes';
import { FocusablePlayer, focusPlayerOnOpen } from '../player-focus';
import { WebPlayerViewComponent } from '../web-player-view/web-player-view.component';

/** One episode as the dialog reads it. */
export type PlayerDialogEpisode = XtreamEpisode;

/** The library playlist fields the dialog reads. */
export interface PlayerDialogPlaylist {
  id?: string | number;
  serverUrl?: string;
  username?: string;
  password?: string;
  [key: string]: unknown;
}

/** Data of the embedded-player dialog; everything but `streamUrl` may be absent. */
export interface PlayerDialogData {
  streamUrl: string;
  title?: string;
  currentEpisode?: PlayerDialogEpisode | null;
  episodes?: PlayerDialogEpisode[] | null;
  playlist?: PlayerDialogPlaylist | null;
  seriesId?: number | string | null;
  onEpisodeEnded?: (() => unknown) | null;
  movieId?: number | string | null;
}

/** Opened only as a dialog, by the player routing. */
@Component({
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatDialogModule, MatButtonModule, MatIconModule, TranslatePipe, WebPlayerViewComponent],
  template: `
    <h2 mat-dialog-title class="player-dialog-title">{{ title() }}</h2>
    <div class="player-area">
      <app-web-player-view
        #player
        [streamUrl]="streamUrl()"
        [playlistId]="playlistId()"
        [seriesId]="seriesIdNumber"
        [season]="season()"
        [episodeNum]="episodeNum()"
        [movieId]="movieIdNumber"
        (episodeEnded)="onPlayerEnded()"
      />
    </div>
    <mat-dialog-actions class="player-dialog-actions">
      @if (hasPreviousEpisode()) {
        <button mat-button class="previous-episode" (click)="previousEpisode()">
          <mat-icon>skip_previous</mat-icon>{{ 'XTREAM.PREVIOUS_EPISODE' | translate }}
        </button>
      }
      @if (hasNextEpisode()) {
        <button mat-button class="next-episode" (click)="nextEpisode()">
          <mat-icon>skip_next</mat-icon>{{ 'XTREAM.NEXT_EPISODE' | translate }}
        </button>
      }
      <button mat-button class="player-dialog-close" (click)="onDialogClose()">{{ 'CLOSE' | translate }}</button>
    </mat-dialog-actions>
  `,
  styles: `
    /* The dialog shrinks this box to fit its height; a percentage height below would still read
       the height asked for here (WebKit), so the view is laid over the box as it is drawn. */
    .player-area {
      position: relative;
      width: 100%;
      height: clamp(300px, calc(90vh - 128px), 800px);
      min-height: 0;
      padding: 0;
      overflow: hidden;
    }
    .player-area app-web-player-view {
      position: absolute;
      inset: 0;
      width: auto;
      height: auto;
    }
    .player-dialog-actions {
      justify-content: space-between;
    }
  `,
})
export class PlayerDialogComponent {
  readonly data = inject<PlayerDialogData>(MAT_DIALOG_DATA);
  private readonly dialogRef = inject(MatDialogRef<PlayerDialogComponent>);
  private readonly player = viewChild<FocusablePlayer>('player');

  readonly title = signal(this.data.title);
  readonly streamUrl = signal(this.data.streamUrl);
  readonly currentEpisode = signal(this.data.currentEpisode ?? null);
  readonly episodes = signal(this.data.episodes ?? null);
  readonly playlist = signal(this.data.playlist ?? null);
  readonly seriesId = signal(this.data.seriesId ?? null);
  readonly onEpisodeEnded = signal(this.data.onEpisodeEnded ?? null);
  readonly movieId = signal(this.data.movieId ?? null);

  protected readonly seriesIdNumber = numberOrNone(this.data.seriesId);
  protected readonly movieIdNumber = numberOrNone(this.data.movieId);

  /** First index whose `id` is the current episode's, compared as they are; -1 when none. */
  private readonly position = computed(() => {
    const current = this.currentEpisode();
    return current ? (this.episodes()?.findIndex((episode) => episode.id === current.id) ?? -1) : -1;
  });

  readonly playlistId = computed(() => {
    const id = this.playlist()?.id;
    return id === undefined || id === null || id === '' ? undefined : String(id);
  });
  readonly season = computed(() => {
    const season = this.currentEpisode()?.season;
    return season === undefined || season === null || season === '' || season === 0 ? '0' : String(season);
  });
  // An episode without a number has no key to keep a position under: none rather than a shared "0".
  readonly episodeNum = computed(() => {
    const current = this.currentEpisode();
    if (!current) return '0';
    const num = current.episode_num;
    return num === undefined || num === null || num === '' ? undefined : String(num);
  });

  // Callback runs follow one another, so two refreshes of the opener never interleave.
  private runs: Promise<void> = Promise.resolve();

  constructor() {
    focusPlayerOnOpen(this.player, inject(ElementRef));
    // Every way out (CLOSE, Escape, the backdrop, a navigation) ends here once. The stream
    // completes by itself and speaks after the view is gone, so it is not tied to the view.
    this.dialogRef.afterClosed().subscribe(() => void this.runCallback());
  }

  hasPreviousEpisode(): boolean {
    return !!this.currentEpisode() && !!this.episodes() && this.position() > 0;
  }

  hasNextEpisode(): boolean {
    const episodes = this.episodes();
    return !!this.currentEpisode() && !!episodes && this.position() < episodes.length - 1;
  }

  previousEpisode(): void {
    if (this.hasPreviousEpisode()) this.switchTo(this.position() - 1);
  }

  nextEpisode(): void {
    if (this.hasNextEpisode()) this.switchTo(this.position() + 1);
  }

  /** Closes the dialog; resolves once the opener's refresh that the close starts has finished. */
  async onDialogClose(): Promise<void> {
    const closed = new Promise<void>((resolve) => this.dialogRef.afterClosed().subscribe(() => resolve()));
    this.dialogRef.close();
    await closed;
    await this.runs;
  }

  /** The player reached the end of the title: refresh the opener, keep the dialog. */
  onPlayerEnded(): void {
    void this.runCallback();
  }

  private runCallback(): Promise<void> {
    const callback = this.onEpisodeEnded();
    if (!callback) return this.runs;
    this.runs = this.runs.then(async () => {
      try {
        await callback();
      } catch (error) {
        // The opener's failure must not stop the later runs.
        console.error('Error refreshing after playback:', error);
      }
    });
    return this.runs;
  }

  private switchTo(index: number): void {
    const playlist = this.playlist();
    const episode = this.episodes()?.[index];
    if (!playlist || !episode) return;
    let address: string;
    try {
      address = xtreamStreamUrl(
        { serverUrl: playlist.serverUrl ?? '', username: playlist.username ?? '', password: playlist.password ?? '' },
        'series',
        episode.id,
        episode.container_extension,
      );
    } catch (error) {
      console.error('Error building the episode address:', error);
      return;
    }
    this.currentEpisode.set(episode);
    this.streamUrl.set(address);
    this.title.set(episode.title);
  }
}

function numberOrNone(value: number | string | null | undefined): number | undefined {
  if (value === null || value === undefined || value === '') return undefined;
  return typeof value === 'number' ? value : Number(value);
}
