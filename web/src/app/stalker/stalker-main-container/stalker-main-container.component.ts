// Placeholder screen until its feature lands; it keeps the final name and element.
import { ChangeDetectionStrategy, Component } from '@angular/core';

@Component({
  selector: 'app-stalker-main-container',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<section class="placeholder-screen" data-screen="stalker-main-container"></section>`,
})
export class StalkerMainContainerComponent {}
