// One playlist's block of the global lists: its name in capitals, a count badge, the cards below.
import { ChangeDetectionStrategy, Component, input } from '@angular/core';
import { MatIconModule } from '@angular/material/icon';

@Component({
  selector: 'app-library-section',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatIconModule],
  template: `
    <section class="section">
      <div class="section-header">
        <mat-icon>playlist_play</mat-icon>
        <span class="section-name">{{ name() }}</span>
        <span class="section-count">{{ count() }}</span>
      </div>
      <div class="grid"><ng-content /></div>
    </section>
  `,
  styles: `
    .section { display: flex; flex-direction: column; gap: 10px; }
    .section-header { display: flex; align-items: center; gap: 8px; font-weight: 600; }
    .section-name { text-transform: uppercase; }
    .section-count { font-size: 12px; padding: 1px 8px; border-radius: 10px; background: rgba(var(--surface-ink), 0.15); }
    .grid { display: grid; grid-template-columns: repeat(7, minmax(0, 1fr)); gap: 10px; }
  `,
})
export class LibrarySectionComponent {
  readonly name = input('');
  readonly count = input(0);
}
