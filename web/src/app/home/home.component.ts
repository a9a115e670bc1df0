// Placeholder screen until its feature lands; it keeps the final name and element.
import { ChangeDetectionStrategy, Component } from '@angular/core';

@Component({
  selector: 'app-home',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<h1 id="app-title" class="app-title">Corvane Player</h1>`,
})
export class HomeComponent {}
