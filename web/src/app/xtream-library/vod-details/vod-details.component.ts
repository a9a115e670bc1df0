// Film page of the library: details, watch progress, download state and favourite of one film.
import { ChangeDetectionStrategy, Component, DestroyRef, computed, effect, inject, signal, untracked } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { MatButtonModule } from '@angular/material/button';
import { MatIconModule } from '@angular/material/icon';
import { ActivatedRoute } from '@angular/router';
import { TranslatePipe } from '@ngx-translate/core';

import { samePortalId } from '../../../../shared/playlist.utils';
import type { XtreamVodInfo } from '../../../../shared/xtream-codes';
import type { ProgressRow } from '../../services/database.service';
import { DatabaseService } from '../../services/database.service';
import { splitDownloadPath } from '../../services/download-paths';
import { DownloadService, type DownloadItem } from '../../services/download.service';
import { DEFAULT_POSTER } from '../../shared/components/grid-list/grid-list.component';
import { TitleTrailerComponent } from '../../shared/components/title-trailer/title-trailer.component';
import { backdropImage, filmRating, hasValue, isRecord, trailerEmbedUrl } from '../../shared/title-media';
import { decimalId, formatTime, genreChips } from '../title-details';
import { XtreamStore } from '../../library/xtream.store';
import { SafePipe } from '../../shared/pipes/safe.pipe';
import { PlaylistErrorViewComponent } from '../../shared/components/playlist-error-view/playlist-error-view.component';
import { TitleBandComponent } from '../title-band/title-band.component';

/** The film record the page reads: a get_vod_info answer, or the grid's provisional record. */
type FilmItem = Partial<XtreamVodInfo> & Record<string, any>;

@Component({
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatButtonModule, MatIconModule, TranslatePipe, PlaylistErrorViewComponent, SafePipe, TitleBandComponent, TitleTrailerComponent],
  templateUrl: './vod-details.component.html',
  styleUrl: './vod-details.component.css',
})
export class VodDetailsComponent {
  protected readonly store = inject(XtreamStore);
  private readonly db = inject(DatabaseService);
  private readonly downloads = inject(DownloadService);
  private readonly route = inject(ActivatedRoute);

  /** The route's film id, as text. */
  readonly vodId = signal<string | null>(null);
  /** The route's film id as an integer: the key of its position; none when it is not decimal digits. */
  readonly movieId = computed(() => decimalId(this.vodId()));

  /**
   * The film's details once they have come: the store's answer for this page's film, with its
   * `info` record. The grid's provisional record, or one a failed request left behind, is none.
   */
  readonly selectedItem = computed(() => {
    const item = this.store.selectedItem() as FilmItem | null;
    return item && isRecord(item.info) && samePortalId(item['stream_id'], this.vodId()) ? item : null;
  });
  readonly info = computed(() => this.selectedItem()?.info ?? null);
  /** Whether this page's details request failed or answered nothing to draw: the error view stands in. */
  readonly detailsFailed = computed(() => {
    const failure = this.store.detailsFailure();
    return !!failure && failure.type === 'vod' && !this.selectedItem() && samePortalId(failure.id, this.vodId());
  });
  /** The heading: the details' name, else the stream's. */
  readonly displayTitle = computed(() => this.info()?.name || this.selectedItem()?.movie_data?.name || '');
  /** Played, downloaded and matched under: the details' name whenever it is there, even empty. */
  readonly workingTitle = computed<string | undefined>(() => {
    const item = this.selectedItem();
    const name = item?.info?.name;
    if (name !== undefined && name !== null) return name;
    return item?.movie_data?.name ?? undefined;
  });

  readonly hasProgress = signal(false);
  readonly movieProgress = signal<ProgressRow | null>(null);
  readonly downloadedItem = signal<DownloadItem | null>(null);

  /** Whether a download of this film is live, whatever its state. */
  readonly isDownloading = computed(() => {
    const title = this.workingTitle();
    if (!this.info() || !title) return false;
    for (const item of this.downloads.activeDownloads().values()) {
      if (item.content_title === title && item.content_type === 'movie') return true;
    }
    return false;
  });

  readonly poster = computed(() => this.info()?.movie_image || DEFAULT_POSTER);
  readonly backdrop = computed(() => backdropImage(this.info()?.backdrop_path));
  readonly year = computed(() => (this.info()?.releasedate ?? '').toString().slice(0, 4));
  readonly chips = computed(() => genreChips(this.info()?.genre));
  /** Many servers send only `rating`; the IMDb one wins when both are there. */
  readonly rating = computed(() => filmRating(this.info()));
  readonly synopsis = computed(() => this.info()?.description || this.info()?.plot || '');
  readonly cast = computed(() => this.info()?.actors || this.info()?.cast || '');
  readonly trailer = computed(() => trailerEmbedUrl(this.info()?.youtube_trailer));
  /** Share of the film seen, as a width; clipped at full, empty without a length. */
  readonly progressPercent = computed(() => {
    const row = this.movieProgress();
    if (!row || !(row.duration > 0)) return 0;
    return Math.min(100, (row.current_time / row.duration) * 100);
  });

  protected readonly hasValue = hasValue;
  protected readonly formatTime = formatTime;

  // Answers of an earlier film or an earlier look-up are dropped.
  private progressRun = 0;
  private downloadRun = 0;

  constructor() {
    let opened = false;
    this.route.paramMap.pipe(takeUntilDestroyed()).subscribe((params) => {
      // Another film in the same page: drop the one shown before its details are asked for.
      if (opened) {
        this.store.setSelectedItem(null);
        this.hasProgress.set(false);
        this.movieProgress.set(null);
        this.downloadedItem.set(null);
      }
      opened = true;
      this.open(params.get('categoryId') ?? '', params.get('vodId'));
    });

    // The shell's playlist may arrive after the page: the favourite and the position are read once it has.
    effect(() => {
      const vodId = this.vodId();
      const playlistId = this.store.currentPlaylist()?.id;
      if (vodId === null || !playlistId) return;
      untracked(() => {
        void this.store.checkFavoriteStatus(vodId, playlistId, 'movie');
        void this.checkForProgress();
      });
    });

    effect(() => {
      this.downloads.completionTick();
      const title = this.workingTitle();
      if (!this.info() || !title) return;
      untracked(() => void this.checkIfDownloaded(title));
    });

    inject(DestroyRef).onDestroy(() => this.store.setSelectedItem(null));
  }

  private open(categoryId: string, vodId: string | null): void {
    this.vodId.set(vodId);
    if (vodId === null) return;
    this.store.fetchVodDetailsWithMetadata({ vodId, categoryId });
  }

  /** Reads the film's position again; completes when it has. */
  async checkForProgress(): Promise<void> {
    const playlist = this.store.currentPlaylist();
    const movieId = this.movieId();
    if (!playlist || movieId === null) return;
    const run = ++this.progressRun;
    try {
      const row = await this.db.getMovieProgress(playlist.id, movieId);
      if (run !== this.progressRun) return;
      this.hasProgress.set(!!row && row.current_time > 0);
      this.movieProgress.set(row);
    } catch (error) {
      console.error('Error checking movie progress:', error);
      if (run !== this.progressRun) return;
      this.hasProgress.set(false);
      this.movieProgress.set(null);
    }
  }

  playVod(item: FilmItem): void {
    this.play(item);
  }

  continueMovie(item: FilmItem): void {
    this.play(item);
  }

  toggleFavorite(): void {
    const playlist = this.store.currentPlaylist();
    const vodId = this.vodId();
    if (playlist && vodId !== null) void this.store.toggleFavorite(vodId, playlist.id, 'movie');
  }

  downloadVod(item: FilmItem): void {
    const url = this.streamUrl(item);
    const playlist = this.store.currentPlaylist();
    if (url === null || !playlist) return;
    void this.downloads.downloadMovie(url, this.workingTitle() ?? 'Filme', item.info?.movie_image ?? '', playlist.id).catch((error) => {
      console.error('Error starting the download:', error);
    });
  }

  playOffline(): void {
    const path = this.downloadedItem()?.file_path;
    if (path) void this.downloads.openFile(path).catch(() => undefined);
  }

  openDownloadFolder(): void {
    const path = this.downloadedItem()?.file_path;
    if (path) void this.downloads.openFolder(splitDownloadPath(path).folder).catch(() => undefined);
  }

  addToRecentlyViewed(): void {
    const vodId = this.vodId();
    if (this.store.currentPlaylist() && vodId !== null) void this.store.addRecentItem({ contentId: vodId, playlist: this.store.currentPlaylist, type: 'movie' });
  }

  async checkIfDownloaded(title: string): Promise<void> {
    const run = ++this.downloadRun;
    let row: DownloadItem | null = null;
    try {
      row = await this.downloads.getCompletedDownloadByTitle(title, 'movie');
    } catch {
      // A failed look-up counts as not downloaded.
    }
    if (run === this.downloadRun) this.downloadedItem.set(row);
  }

  /** Plays the film; one whose details have not come, or that cannot be played, is not recorded as viewed. */
  private play(item: FilmItem): void {
    if (!this.selectedItem()) return;
    const url = this.streamUrl(item);
    if (url === null) return;
    this.addToRecentlyViewed();
    this.store.openPlayer(
      url,
      this.workingTitle() as string,
      item.info?.movie_image ?? null,
      true,
      false,
      null,
      [],
      this.store.currentPlaylist(),
      null,
      () => this.checkForProgress(),
      this.movieId(),
    );
  }

  /** The film's address, or null when the store cannot build it (no playlist, no stream record). */
  private streamUrl(item: FilmItem): string | null {
    try {
      return this.store.constructVodStreamUrl(item as XtreamVodInfo);
    } catch (error) {
      console.error('Error building the film address:', error);
      return null;
    }
  }
}
