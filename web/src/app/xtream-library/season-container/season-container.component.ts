// Season cards with watch statistics, and the open season's episodes with marks, positions and downloads.
import { ChangeDetectionStrategy, Component, computed, effect, type ElementRef, inject, input, output, signal, untracked, viewChild } from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MatIconModule } from '@angular/material/icon';
import { MatTooltipModule } from '@angular/material/tooltip';
import { TranslatePipe } from '@ngx-translate/core';

import type { XtreamEpisode } from '../../../../shared/xtream-codes';
import { DatabaseService, type ProgressRow } from '../../services/database.service';
import { DownloadService } from '../../services/download.service';
import { drawnInSteps } from '../../shared/drawn-in-steps';
import { hasValue } from '../../shared/title-media';
import { compareNumericText, episodeDownloadTitle, episodeKey, episodesInOrder, formatTime, hasEpisodeNumber, seasonKeysInOrder, type SeasonMap } from '../title-details';

/** One episode row as the list draws it; every look-up is done once per change, by key. */
interface EpisodeRow {
  episode: XtreamEpisode;
  watched: boolean;
  progress: ProgressRow | null;
  percent: number;
  downloading: boolean;
  downloaded: boolean;
  numbered: boolean;
}

/** Rows added each time the end of the drawn rows comes near. */
export const EPISODE_ROWS_STEP = 40;
/** No episode row is lower than its 90 px thumbnail. */
const EPISODE_ROW_MIN_PX = 90;

/** Rows drawn when a season opens: enough to fill a screen of `height` pixels, the rest follow. */
export function firstEpisodeRows(height: number): number {
  return Math.max(1, Math.ceil(height / EPISODE_ROW_MIN_PX));
}

@Component({
  selector: 'app-season-container',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatButtonModule, MatIconModule, MatTooltipModule, TranslatePipe],
  templateUrl: './season-container.component.html',
  styleUrl: './season-container.component.css',
})
export class SeasonContainerComponent {
  private readonly db = inject(DatabaseService);
  private readonly downloads = inject(DownloadService);

  /** The series' `episodes` map: season key to that season's list. */
  readonly seasons = input.required<SeasonMap | null | undefined>();
  /** The series' provider id. */
  readonly seriesId = input.required<number>();
  /** The library playlist id. */
  readonly portalId = input.required<string>();

  /** The episode to play. */
  readonly episodeClicked = output<XtreamEpisode>();
  /** The episode to download. */
  readonly downloadClicked = output<XtreamEpisode>();
  /** A mark or a position changed here; the page checks its Continue again. */
  readonly progressChanged = output<void>();

  /** The key of the open season; empty while the cards show. */
  readonly activeSeason = signal('');
  readonly watchedEpisodes = signal<ReadonlySet<string>>(new Set());
  readonly episodeProgress = signal<ReadonlyMap<string, ProgressRow>>(new Map());
  readonly downloadedEpisodeTitles = signal<ReadonlySet<string>>(new Set());
  readonly downloadingEpisodeTitles = computed(() => {
    const titles = new Set<string>();
    for (const item of this.downloads.activeDownloads().values()) if (item.content_type === 'episode') titles.add(item.content_title);
    return titles;
  });
  readonly inputsReady = computed(() => !!this.seriesId() && !!this.portalId());

  /** The cards, in numeric order of their keys, with their share watched. */
  readonly seasonCards = computed(() => {
    const seasons = this.seasons() ?? {};
    return seasonKeysInOrder(seasons).map((key) => {
      const percent = this.getSeasonProgress(key, seasons[key]);
      return { key, count: seasons[key]?.length ?? 0, percent, rounded: Math.round(percent) };
    });
  });
  readonly totalSeasons = computed(() => Object.keys(this.seasons() ?? {}).length);
  readonly totalEpisodes = computed(() => Object.values(this.seasons() ?? {}).reduce((sum, list) => sum + (list?.length ?? 0), 0));
  readonly totalWatched = computed(() => {
    const seasons = this.seasons() ?? {};
    return Object.keys(seasons).reduce((sum, key) => sum + this.watchedIn(key, seasons[key]), 0);
  });
  readonly overallProgress = computed(() => {
    const total = this.totalEpisodes();
    return total ? Math.round((this.totalWatched() / total) * 100) : 0;
  });

  /** The open season's list in numeric order of the episode numbers (a copy). */
  readonly openEpisodes = computed(() => episodesInOrder(this.seasons()?.[this.activeSeason()]));
  readonly rows = computed<EpisodeRow[]>(() => {
    const season = this.activeSeason();
    const watched = this.watchedEpisodes();
    const positions = this.episodeProgress();
    const downloading = this.downloadingEpisodeTitles();
    const downloaded = this.downloadedEpisodeTitles();
    return this.openEpisodes().map((episode) => {
      const numbered = hasEpisodeNumber(episode);
      const key = this.keyOf(episode, season);
      const progress = numbered ? (positions.get(key) ?? null) : null;
      const title = episodeDownloadTitle(episode);
      return {
        episode,
        numbered,
        watched: numbered && watched.has(key),
        progress,
        percent: progress && progress.duration > 0 ? Math.min(100, (progress.current_time / progress.duration) * 100) : 0,
        downloading: downloading.has(title),
        downloaded: downloaded.has(title),
      };
    });
  });

  /** A long season draws its first rows at once and the rest as the user scrolls towards them. */
  private readonly moreMarker = viewChild<ElementRef<HTMLElement>>('more');
  readonly drawn = drawnInSteps(this.rows, this.moreMarker, {
    step: EPISODE_ROWS_STEP,
    first: () => firstEpisodeRows(window.innerHeight),
    restart: this.activeSeason,
  });

  protected readonly formatTime = formatTime;
  protected readonly hasValue = hasValue;

  // Loads of an earlier series or an earlier refresh are dropped when a newer one is under way.
  private watchedRun = 0;
  private progressRun = 0;

  constructor() {
    effect(() => {
      const seriesId = this.seriesId();
      const portalId = this.portalId();
      if (!this.inputsReady()) return;
      untracked(() => {
        this.activeSeason.set('');
        void this.loadWatchedEpisodes(seriesId, portalId);
        void this.loadEpisodeProgress(seriesId, portalId);
      });
    });
    effect(() => {
      this.downloads.completionTick();
      untracked(() => void this.loadDownloadedTitles());
    });
  }

  async refreshProgress(): Promise<void> {
    if (!this.inputsReady()) return;
    await Promise.all([this.loadWatchedEpisodes(this.seriesId(), this.portalId()), this.loadEpisodeProgress(this.seriesId(), this.portalId())]);
    this.episodeProgress.set(new Map(this.episodeProgress()));
  }

  async loadWatchedEpisodes(seriesId: number, portalId: string): Promise<void> {
    const run = ++this.watchedRun;
    try {
      const rows = await this.db.getWatchedEpisodesForSeries(portalId, seriesId);
      if (run !== this.watchedRun) return;
      this.watchedEpisodes.set(new Set(rows.map((row) => episodeKey(portalId, seriesId, row.season, row.episode_num))));
    } catch (error) {
      console.error('Error loading watched episodes:', error);
    }
  }

  async loadEpisodeProgress(seriesId: number, portalId: string): Promise<void> {
    const run = ++this.progressRun;
    try {
      const rows = await this.db.getAllEpisodeProgressForSeries(portalId, seriesId);
      if (run !== this.progressRun) return;
      this.episodeProgress.set(new Map(rows.map((row) => [episodeKey(portalId, seriesId, row.season!, row.episode_num), row])));
    } catch (error) {
      console.error('Error loading episode progress:', error);
    }
  }

  async toggleWatched(episode: XtreamEpisode, season: string): Promise<void> {
    // Without a number there is no key of its own to mark.
    if (!hasEpisodeNumber(episode)) return;
    const key = this.keyOf(episode, season);
    const args = [this.portalId(), this.seriesId(), season, episode.episode_num] as const;
    try {
      if (this.watchedEpisodes().has(key)) {
        await this.db.unmarkEpisodeAsWatched(...args);
        this.watchedEpisodes.set(without(this.watchedEpisodes(), key));
      } else {
        await this.db.markEpisodeAsWatched(...args);
        this.watchedEpisodes.set(new Set(this.watchedEpisodes()).add(key));
        await this.db.deleteEpisodeProgress(...args);
        const positions = new Map(this.episodeProgress());
        positions.delete(key);
        this.episodeProgress.set(positions);
      }
    } catch (error) {
      console.error('Error toggling episode watched status:', error);
    }
    this.progressChanged.emit();
  }

  isEpisodeWatched(episode: XtreamEpisode, season: string): boolean {
    return hasEpisodeNumber(episode) && this.watchedEpisodes().has(this.keyOf(episode, season));
  }

  getEpisodeProgress(episode: XtreamEpisode, season: string): ProgressRow | null {
    return hasEpisodeNumber(episode) ? (this.episodeProgress().get(this.keyOf(episode, season)) ?? null) : null;
  }

  isEpisodeDownloaded(episode: XtreamEpisode): boolean {
    return this.downloadedEpisodeTitles().has(episodeDownloadTitle(episode));
  }

  isEpisodeDownloading(episode: XtreamEpisode): boolean {
    return this.downloadingEpisodeTitles().has(episodeDownloadTitle(episode));
  }

  /** Share of the list watched in season `seasonKey`, 0 to 100, not rounded. */
  getSeasonProgress(seasonKey: string, episodes: readonly XtreamEpisode[] | null | undefined): number {
    return episodes?.length ? (this.watchedIn(seasonKey, episodes) / episodes.length) * 100 : 0;
  }

  getTotalSeasons(): number {
    return this.totalSeasons();
  }

  getTotalEpisodes(): number {
    return this.totalEpisodes();
  }

  getTotalWatchedEpisodes(): number {
    return this.totalWatched();
  }

  getOverallProgress(): number {
    return this.overallProgress();
  }

  compareSeasons(a: { key: string }, b: { key: string }): number {
    return compareNumericText(a.key, b.key);
  }

  selectEpisode(episode: XtreamEpisode): void {
    this.episodeClicked.emit(episode);
  }

  downloadEpisode(episode: XtreamEpisode, event: Event): void {
    event.stopPropagation();
    this.downloadClicked.emit(episode);
  }

  async openEpisodeFile(episode: XtreamEpisode, event: Event): Promise<void> {
    event.stopPropagation();
    try {
      const row = await this.downloads.getCompletedDownloadByTitle(episodeDownloadTitle(episode), 'episode');
      if (row?.file_path) await this.downloads.openFile(row.file_path);
    } catch {
      // Nothing to open: the row stays as it is.
    }
  }

  private keyOf(episode: XtreamEpisode, season: string): string {
    return episodeKey(this.portalId(), this.seriesId(), season, episode.episode_num);
  }

  private watchedIn(seasonKey: string, episodes: readonly XtreamEpisode[] | null | undefined): number {
    const watched = this.watchedEpisodes();
    return (episodes ?? []).filter((episode) => hasEpisodeNumber(episode) && watched.has(this.keyOf(episode, seasonKey))).length;
  }

  private async loadDownloadedTitles(): Promise<void> {
    try {
      this.downloadedEpisodeTitles.set(await this.downloads.getCompletedEpisodeTitles());
    } catch {
      // The set read last stays.
    }
  }
}

function without(set: ReadonlySet<string>, key: string): Set<string> {
  const copy = new Set(set);
  copy.delete(key);
  return copy;
}
