// Placeholder screen until its feature lands; it keeps the final name and element.
import { ChangeDetectionStrategy, Component } from '@angular/core';

@Component({
  selector: 'app-downloads',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<section class="placeholder-screen" data-screen="downloads"></section>`,
})
export class DownloadsComponent {}
