// Stand-in for the Stalker portal import form.
import { ChangeDetectionStrategy, Component, output } from '@angular/core';

@Component({
  selector: 'app-stalker-portal-import',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<div class="placeholder-form">Stalker portal</div>`,
})
export class StalkerPortalImportComponent {
  readonly addClicked = output<void>();
}
