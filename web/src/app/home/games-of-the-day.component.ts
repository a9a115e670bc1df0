// Placeholder screen until its feature lands; it keeps the final name and element.
import { ChangeDetectionStrategy, Component } from '@angular/core';

@Component({
  selector: 'app-games-of-the-day',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<section class="placeholder-screen" data-screen="games"></section>`,
})
export class GamesOfTheDayComponent {}
