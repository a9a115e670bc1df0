// One title of the search results or the history: 16:9 thumbnail, title, type badge, extras below.
import { ChangeDetectionStrategy, Component, computed, input, output } from '@angular/core';
import { MatIconModule } from '@angular/material/icon';
import { MatTooltipModule } from '@angular/material/tooltip';

import { typeLabel } from '../library-links';

export const DEFAULT_POSTER = './assets/images/default-poster.png';

@Component({
  selector: 'app-library-card',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatIconModule, MatTooltipModule],
  template: `
    <div class="card" (click)="opened.emit()">
      <div class="thumb">
        <img [src]="poster()" [alt]="title()" (error)="onImageError($event)" />
        <mat-icon class="play">play_circle</mat-icon>
        <ng-content select="[cardCorner]" />
      </div>
      <div class="body">
        <div class="title" [matTooltip]="title()">{{ title() }}</div>
        <div class="meta">
          <span class="badge" [class]="'badge ' + type()">{{ label() }}</span>
          <ng-content />
        </div>
      </div>
    </div>
  `,
  styles: `
    .card { cursor: pointer; border-radius: 8px; overflow: hidden; background: var(--surface-card); position: relative; }
    .thumb { position: relative; aspect-ratio: 16 / 9; background: #000; }
    .thumb img { width: 100%; height: 100%; object-fit: cover; display: block; }
    .play {
      position: absolute; inset: 0; margin: auto; width: 48px; height: 48px; font-size: 48px;
      color: #fff; opacity: 0; transition: opacity 0.15s;
    }
    .card:hover .play { opacity: 1; }
    .body { padding: 8px; display: flex; flex-direction: column; gap: 6px; }
    .title { white-space: nowrap; overflow: hidden; text-overflow: ellipsis; font-weight: 500; }
    .meta { display: flex; align-items: center; gap: 8px; font-size: 12px; flex-wrap: wrap; }
    .badge { text-transform: uppercase; font-size: 11px; padding: 2px 6px; border-radius: 4px; color: #fff; background: #555; }
    .badge.movie { background: #1e6fd9; }
    .badge.live { background: #d93025; }
    .badge.series { background: #1e8e3e; }
  `,
})
export class LibraryCardComponent {
  readonly title = input('');
  readonly posterUrl = input<string | null | undefined>('');
  /** Row type: "movie", "live" or "series"; also the badge's colour class. */
  readonly type = input('');

  readonly opened = output<void>();

  readonly poster = computed(() => this.posterUrl() || DEFAULT_POSTER);
  readonly label = computed(() => typeLabel(this.type()));

  onImageError(event: Event): void {
    const image = event.target as HTMLImageElement;
    // Only once, so a missing default poster cannot loop.
    if (!image.src.endsWith('default-poster.png')) image.src = DEFAULT_POSTER;
  }
}
