// Placeholder screen until its feature lands; it keeps the final name and element.
import { ChangeDetectionStrategy, Component } from '@angular/core';
import { RouterOutlet } from '@angular/router';

@Component({
  selector: 'app-xtream-shell',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [RouterOutlet],
  template: `<section class="placeholder-screen" data-screen="xtream-shell"><router-outlet /></section>`,
})
export class XtreamShellComponent {}
