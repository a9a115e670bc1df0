// One channel row: label, logo, and on favourite rows the drag handle and the star.
import { CdkDragHandle } from '@angular/cdk/drag-drop';
import { ChangeDetectionStrategy, Component, booleanAttribute, input, output, signal } from '@angular/core';
import { MatIconButton } from '@angular/material/button';
import { MatIcon } from '@angular/material/icon';
import { MatListItem } from '@angular/material/list';
import { MatTooltip } from '@angular/material/tooltip';
import { TranslatePipe } from '@ngx-translate/core';

@Component({
  selector: 'app-channel-list-item',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [CdkDragHandle, MatIcon, MatIconButton, MatListItem, MatTooltip, TranslatePipe],
  template: `
    <mat-list-item class="channel-row" [class.selected]="selected()" (click)="clicked.emit()">
      <div class="row">
        @if (isDraggable()) {
          <mat-icon class="drag-handle" cdkDragHandle>drag_indicator</mat-icon>
        }
        <span class="label" [title]="name()"><span class="text">{{ name() }}</span></span>
        @if (logo() && !logoFailed()) {
          <img class="logo" [src]="logo()" alt="" (error)="logoFailed.set(true)" />
        }
        @if (showFavoriteButton()) {
          <button
            mat-icon-button
            class="favorite-button"
            [matTooltip]="'CHANNELS.REMOVE_FAVORITE' | translate"
            (click)="favoriteToggled.emit($event)"
          >
            <mat-icon color="accent">star</mat-icon>
          </button>
        }
      </div>
    </mat-list-item>
  `,
  styleUrl: './channel-list-item.component.css',
})
export class ChannelListItemComponent {
  /** Whether the row can be dragged by its handle. */
  readonly isDraggable = input(false, { transform: booleanAttribute });
  /** Logo address; none or empty shows no image. */
  readonly logo = input<string | null | undefined>();
  /** The full row label. */
  readonly name = input('');
  /** Whether the row carries the star that removes a favourite. */
  readonly showFavoriteButton = input(false, { transform: booleanAttribute });
  /** Whether the row is the channel chosen last. */
  readonly selected = input(false, { transform: booleanAttribute });

  readonly clicked = output<void>();
  readonly favoriteToggled = output<MouseEvent>();

  /** A logo that failed to load stays hidden. */
  readonly logoFailed = signal(false);
}
