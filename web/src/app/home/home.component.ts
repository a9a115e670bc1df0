// Placeholder screen until its feature lands; it keeps the final name and element.
import { ChangeDetectionStrategy, Component } from '@angular/core';
import { TranslatePipe } from '@ngx-translate/core';

@Component({
  selector: 'app-home',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe],
  template: `
    <h1 id="app-title" class="app-title">Corvane Player</h1>
    <p>{{ 'HOME.SUBTITLE' | translate }}</p>
  `,
})
export class HomeComponent {}
