// One search hit as a clickable card with poster, title and badges.
import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';
import { MatCardModule } from '@angular/material/card';
import { MatIconModule } from '@angular/material/icon';

export const DEFAULT_POSTER = './assets/images/default-poster.png';

@Component({
  selector: 'app-search-result-item',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatCardModule, MatIconModule],
  template: `
    <mat-card class="result-card" (click)="itemClick.emit()">
      @if (posterUrl()) {
        <img class="poster" [src]="posterUrl()" [alt]="title()" (error)="onImageError($event)" />
      } @else {
        <div class="poster-placeholder"><mat-icon>movie</mat-icon></div>
      }
      <h4 class="title">{{ title() }}</h4>
      @if (description()) {
        <p class="description">{{ description() }}</p>
      }
      @if (type()) {
        <span class="type-badge" [class]="'type-badge ' + type()">{{ type() }}</span>
      }
      @if (showPlaylistInfo() && playlistName()) {
        <div class="playlist-badge"><mat-icon>playlist_play</mat-icon>{{ playlistName() }}</div>
      }
    </mat-card>
  `,
  styles: `
    .result-card { position: relative; cursor: pointer; overflow: hidden; }
    .poster { width: 100%; object-fit: cover; }
    .poster-placeholder { height: 200px; display: flex; align-items: center; justify-content: center; }
    .title { padding: 8px; margin: 0; }
    .type-badge {
      position: absolute; top: 8px; right: 8px; text-transform: uppercase; font-size: 12px;
      padding: 4px 8px; border-radius: 4px; background: rgba(0, 0, 0, 0.7); color: #fff;
    }
    .playlist-badge { display: flex; align-items: center; gap: 4px; font-size: 12px; margin-top: 8px; }
  `,
})
export class SearchResultItemComponent {
  readonly title = input('');
  readonly description = input('');
  readonly posterUrl = input('');
  readonly type = input('');
  readonly playlistName = input('');
  /** Whether the playlist badge may show. */
  readonly showPlaylistInfo = input(false);
  readonly itemClick = output<void>();

  onImageError(event: Event): void {
    const image = event.target as HTMLImageElement;
    if (!image.src.endsWith('default-poster.png')) image.src = DEFAULT_POSTER;
  }
}
