// Stand-in for the pasted-text import form.
import { ChangeDetectionStrategy, Component, output } from '@angular/core';

@Component({
  selector: 'app-text-import',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<div class="placeholder-form">Text import</div>`,
})
export class TextImportComponent {
  readonly textAdded = output<string>();
}
