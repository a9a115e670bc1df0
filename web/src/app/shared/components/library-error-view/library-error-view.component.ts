// Stand-in for the local library's own error view (same element and inputs as the shared one).
import { ChangeDetectionStrategy, Component, input } from '@angular/core';

@Component({
  selector: 'app-playlist-error-view',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div class="error-view" [attr.data-view-type]="viewType()">
      <h3>{{ title() }}</h3>
      <p>{{ description() }}</p>
    </div>
  `,
  styles: `.error-view { text-align: center; padding: 10px; }`,
})
export class LibraryErrorViewComponent {
  readonly title = input('');
  readonly description = input('');
  /** Whether the home, settings and delete buttons show. */
  readonly showActionButtons = input(true);
  readonly viewType = input('ERROR');
}
