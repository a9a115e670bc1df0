// The two empty states every list of the browser client shows: an empty list, or a search that
// left nothing of it. Otherwise the list itself, projected.
import { ChangeDetectionStrategy, Component, input } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';

import { PlaylistErrorViewComponent } from '../../shared/components/playlist-error-view/playlist-error-view.component';

@Component({
  selector: 'app-browser-list-states',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe, PlaylistErrorViewComponent],
  template: `
    @if (total() === 0) {
      <app-playlist-error-view
        viewType="EMPTY_CATEGORY"
        [title]="'PORTALS.ERROR_VIEW.EMPTY_CATEGORY.TITLE' | translate"
        [description]="'PORTALS.ERROR_VIEW.EMPTY_CATEGORY.DESCRIPTION' | translate"
        [showActionButtons]="false"
      />
    } @else if (shown() === 0) {
      <app-playlist-error-view
        viewType="NO_SEARCH_RESULTS"
        title="No results"
        [description]="'PORTALS.EMPTY_LIST_VIEW.NO_SEARCH_RESULTS' | translate"
        [showActionButtons]="false"
      />
    } @else {
      <ng-content />
    }
  `,
  styles: `
    :host {
      display: contents;
    }
  `,
})
export class ListStatesComponent {
  /** Entries of the whole list. */
  readonly total = input.required<number>();
  /** Entries left after the search. */
  readonly shown = input.required<number>();
}
