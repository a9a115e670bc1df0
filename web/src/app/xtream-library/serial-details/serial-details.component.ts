// Series page of the library: details, favourite, Continue, and the season list below.
import { ChangeDetectionStrategy, Component, computed, effect, inject, signal, untracked, viewChild } from '@angular/core';
import { takeUntilDestroyed } from '@angular/core/rxjs-interop';
import { MatButtonModule } from '@angular/material/button';
import { MatIconModule } from '@angular/material/icon';
import { ActivatedRoute } from '@angular/router';
import { TranslatePipe } from '@ngx-translate/core';

import { samePortalId } from '../../../../shared/playlist.utils';
import type { XtreamEpisode, XtreamSeriesInfo } from '../../../../shared/xtream-codes';
import { DatabaseService, type ProgressRow } from '../../services/database.service';
import { DownloadService } from '../../services/download.service';
import { DEFAULT_POSTER } from '../../shared/components/grid-list/grid-list.component';
import { backdropImage, hasValue, isRecord } from '../../shared/title-media';
import { PlaylistErrorViewComponent } from '../../shared/components/playlist-error-view/playlist-error-view.component';
import { TitleBandComponent } from '../title-band/title-band.component';
import { SeasonContainerComponent } from '../season-container/season-container.component';
import { allEpisodesInOrder, continueEpisode, decimalId, episodeDownloadTitle, genreChips, seasonKeyOf } from '../title-details';
import { XtreamStore } from '../../library/xtream.store';

type SeriesItem = Partial<XtreamSeriesInfo> & Record<string, any>;

@Component({
  selector: 'app-serial-details',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatButtonModule, MatIconModule, TranslatePipe, PlaylistErrorViewComponent, SeasonContainerComponent, TitleBandComponent],
  templateUrl: './serial-details.component.html',
  styles: `
    :host {
      display: block;
    }
  `,
})
export class SerialDetailsComponent {
  protected readonly store = inject(XtreamStore);
  private readonly db = inject(DatabaseService);
  private readonly downloads = inject(DownloadService);
  private readonly route = inject(ActivatedRoute);

  /** The route's series id as text. */
  readonly serialId = signal<string | null>(null);
  /** The series id as a number; none unless the route holds decimal digits other than 0. */
  readonly seriesId = computed(() => {
    const id = decimalId(this.serialId());
    return id ? id : null;
  });
  /** The library playlist of the shell. */
  readonly portalId = computed(() => this.store.currentPlaylist()?.id ?? null);

  readonly seasonContainer = viewChild(SeasonContainerComponent);

  /**
   * The series' details once they have come: the store's answer for this page's series, with its
   * `info` record. The grid's provisional record, or one a failed request left behind, is none.
   */
  readonly selectedItem = computed(() => {
    const item = this.store.selectedItem() as SeriesItem | null;
    return item && isRecord(item.info) && samePortalId(item['series_id'], this.serialId()) ? item : null;
  });
  readonly info = computed(() => this.selectedItem()?.info ?? null);
  /** Whether this page's details request failed or answered nothing to draw: the error view stands in. */
  readonly detailsFailed = computed(() => {
    const failure = this.store.detailsFailure();
    return !!failure && failure.type === 'series' && !this.selectedItem() && samePortalId(failure.id, this.serialId());
  });
  readonly seasons = computed(() => this.selectedItem()?.episodes ?? undefined);

  /** The positions of the series as read last. */
  private readonly progressRows = signal<readonly ProgressRow[]>([]);
  /** The episode Continue plays; Continue shows only while there is one. */
  readonly continueTarget = computed(() => continueEpisode(this.progressRows(), this.seasons()));
  readonly hasProgress = computed(() => this.continueTarget() !== null);

  readonly poster = computed(() => this.info()?.cover || DEFAULT_POSTER);
  readonly backdrop = computed(() => backdropImage(this.info()?.backdrop_path));
  readonly year = computed(() => (this.info()?.releaseDate ?? '').toString().slice(0, 4));
  readonly chips = computed(() => genreChips(this.info()?.genre));

  protected readonly hasValue = hasValue;

  private progressRun = 0;

  constructor() {
    this.route.paramMap.pipe(takeUntilDestroyed()).subscribe((params) => {
      const serialId = params.get('serialId');
      this.serialId.set(serialId);
      this.progressRows.set([]);
      if (serialId === null) return;
      this.store.fetchSerialDetailsWithMetadata({ serialId, categoryId: params.get('categoryId') ?? '' });
    });
    // The shell's playlist may arrive after the page: the favourite and the positions are read once it has.
    effect(() => {
      const serialId = this.serialId();
      const portalId = this.portalId();
      untracked(() => {
        if (serialId !== null && portalId) void this.store.checkFavoriteStatus(serialId, portalId, 'series');
        void this.checkForProgress();
      });
    });
  }

  /** Reads the series' positions again; a failed read counts as none. */
  async checkForProgress(): Promise<void> {
    const seriesId = this.seriesId();
    const portalId = this.portalId();
    const run = ++this.progressRun;
    if (!seriesId || !portalId) {
      this.progressRows.set([]);
      return;
    }
    let rows: ProgressRow[] = [];
    try {
      rows = await this.db.getAllEpisodeProgressForSeries(portalId, seriesId);
    } catch {
      // No positions to offer.
    }
    if (run === this.progressRun) this.progressRows.set(rows);
  }

  async hasInProgressEpisode(): Promise<boolean> {
    await this.checkForProgress();
    return this.hasProgress();
  }

  async getLastInProgressEpisode(): Promise<XtreamEpisode | null> {
    const seriesId = this.seriesId();
    const portalId = this.portalId();
    if (!seriesId || !portalId) return null;
    const rows = await this.db.getAllEpisodeProgressForSeries(portalId, seriesId);
    this.progressRows.set(rows);
    return continueEpisode(rows, this.seasons());
  }

  async continueLastEpisode(): Promise<void> {
    try {
      const episode = await this.getLastInProgressEpisode();
      if (episode) this.playEpisode(episode);
    } catch (error) {
      console.error('Error getting last in progress episode:', error);
    }
  }

  /** Every episode, in numeric order, each a copy carrying the season key it stands under. */
  getAllEpisodesInOrder(): XtreamEpisode[] {
    return allEpisodesInOrder(this.seasons());
  }

  playEpisode(episode: XtreamEpisode): void {
    const seriesId = this.seriesId();
    if (seriesId && this.store.currentPlaylist()) this.addToRecentlyViewed(seriesId);
    const url = this.episodeUrl(episode);
    if (url === null) return;
    const episodes = this.getAllEpisodesInOrder();
    const key = seasonKeyOf(this.seasons(), episode);
    // The dialog finds the current episode in the list by its id, and saves under the list's season.
    const current = episodes.find((e) => e.id === episode.id && e.season === key) ?? { ...episode, season: key ?? episode.season };
    this.store.openPlayer(
      url,
      episode.title,
      this.info()?.cover ?? null,
      true,
      false,
      current,
      episodes,
      this.store.currentPlaylist(),
      seriesId,
      () => this.onEpisodeEnded(),
      null,
    );
  }

  downloadEpisode(episode: XtreamEpisode): void {
    const url = this.episodeUrl(episode);
    if (url === null) return;
    const poster = this.info()?.cover ?? '';
    void this.downloads
      .downloadEpisode(url, episodeDownloadTitle(episode), poster, this.store.currentPlaylist()?.id ?? '')
      .catch((error) => console.error('Error starting the download:', error));
  }

  toggleFavorite(): void {
    const playlist = this.store.currentPlaylist();
    const seriesId = this.seriesId();
    if (playlist && seriesId) void this.store.toggleFavorite(seriesId, playlist.id, 'series');
  }

  addToRecentlyViewed(xtreamId: number): void {
    void this.store.addRecentItem({ contentId: xtreamId, playlist: this.store.currentPlaylist, type: 'series' });
  }

  private async onEpisodeEnded(): Promise<void> {
    await this.seasonContainer()?.refreshProgress();
    void this.checkForProgress();
  }

  private episodeUrl(episode: XtreamEpisode): string | null {
    try {
      return this.store.constructEpisodeStreamUrl(episode);
    } catch (error) {
      console.error('Error building the episode address:', error);
      return null;
    }
  }
}
