// Placeholder screen until its feature lands; it keeps the final name and element.
import { ChangeDetectionStrategy, Component } from '@angular/core';
import { RouterOutlet } from '@angular/router';

@Component({
  selector: 'app-stalker-shell',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [RouterOutlet],
  template: `<section class="placeholder-screen" data-screen="stalker-shell"><router-outlet /></section>`,
})
export class StalkerShellComponent {}
