// Stand-in for the playlist URL import form.
import { ChangeDetectionStrategy, Component, output } from '@angular/core';

@Component({
  selector: 'app-url-upload',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<div class="placeholder-form">URL import</div>`,
})
export class UrlUploadComponent {
  readonly urlAdded = output<string>();
}
