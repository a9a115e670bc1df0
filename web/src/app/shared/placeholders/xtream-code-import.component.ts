// Stand-in for the Xtream Codes login against the server list.
import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';

@Component({
  selector: 'app-xtream-code-import',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<div class="placeholder-form">Xtream Codes login</div>`,
})
export class XtreamCodeImportComponent {
  /** Server address to start with. */
  readonly initialServerUrl = input<string | undefined>();
  /** Server name to start with. */
  readonly initialServerName = input<string | undefined>();
  readonly addClicked = output<void>();
}
