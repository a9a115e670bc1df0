// The top band of the library's film and series pages: backdrop, poster, title, facts, genre
// chips, synopsis, actions with the favourite toggle last, and the credits. The page projects
// its facts (`bandFacts`), its own actions (`bandActions`) and anything under the actions.
import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MatIconModule } from '@angular/material/icon';
import { TranslatePipe } from '@ngx-translate/core';

import { DEFAULT_POSTER } from '../../shared/components/grid-list/grid-list.component';

@Component({
  selector: 'app-title-band',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatButtonModule, MatIconModule, TranslatePipe],
  host: { class: 'dark-surface' },
  template: `
    <div class="top" [style.background-image]="backdrop()">
      <div class="shade">
        <img class="poster" [src]="poster()" alt="" (error)="usePlaceholderPoster($event)" />
        <div class="about">
          <h1 class="title">{{ title() }}</h1>
          <div class="facts"><ng-content select="[bandFacts]" /></div>
          @if (chips().length) {
            <div class="chips">
              @for (chip of chips(); track $index) {
                <span class="chip">{{ chip }}</span>
              }
            </div>
          }
          @if (synopsis()) {
            <p class="synopsis">{{ synopsis() }}</p>
          }
          <div class="actions">
            <ng-content select="[bandActions]" />
            @if (isFavorite()) {
              <button mat-flat-button class="favorite remove" (click)="favoriteToggled.emit()">
                <mat-icon>bookmark</mat-icon>{{ 'PORTALS.REMOVE_FROM_FAVORITES' | translate }}
              </button>
            } @else {
              <button mat-stroked-button class="favorite add" (click)="favoriteToggled.emit()">
                <mat-icon>bookmark_border</mat-icon>{{ 'PORTALS.ADD_TO_FAVORITES' | translate }}
              </button>
            }
          </div>
          <ng-content />
          @if (director() || cast()) {
            <div class="credits">
              @if (director()) {
                <div class="director"><span class="label">{{ 'XTREAM.DIRECTOR' | translate }}: </span>{{ director() }}</div>
              }
              @if (cast()) {
                <div class="cast"><span class="label">{{ castLabel() | translate }}: </span>{{ cast() }}</div>
              }
            </div>
          }
        </div>
      </div>
    </div>
  `,
  styleUrl: './title-band.component.css',
})
export class TitleBandComponent {
  readonly title = input<string | null | undefined>('');
  readonly poster = input<string>(DEFAULT_POSTER);
  /** A CSS background-image value, or null for none. */
  readonly backdrop = input<string | null>(null);
  readonly chips = input<readonly string[]>([]);
  readonly synopsis = input<string | null | undefined>('');
  readonly director = input<string | null | undefined>('');
  readonly cast = input<string | null | undefined>('');
  /** Translation key of the cast's label: films name their actors, series their cast. */
  readonly castLabel = input('XTREAM.ACTORS');
  readonly isFavorite = input(false);
  readonly favoriteToggled = output<void>();

  usePlaceholderPoster(event: Event): void {
    const image = event.target as HTMLImageElement;
    if (!image.src.endsWith('default-poster.png')) image.src = DEFAULT_POSTER;
  }
}
