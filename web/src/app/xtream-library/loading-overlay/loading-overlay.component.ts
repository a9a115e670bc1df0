// Full-window layer shown while a library is imported, with the rows stored so far when known.
import { ChangeDetectionStrategy, Component, computed, input } from '@angular/core';
import { MatProgressBarModule } from '@angular/material/progress-bar';

@Component({
  selector: 'app-loading-overlay',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatProgressBarModule],
  template: `
    <div class="loading-box">
      <h3 class="loading-title">Carregando playlist...</h3>
      @if (hasCount()) {
        <mat-progress-bar mode="determinate" [value]="percent()" />
        <p class="loading-count">{{ current() }} / {{ total() }}</p>
      } @else {
        <mat-progress-bar mode="indeterminate" />
      }
    </div>
  `,
  styles: `
    :host {
      position: fixed;
      inset: 0;
      z-index: 10000;
      display: flex;
      align-items: center;
      justify-content: center;
      background: rgba(0, 0, 0, 0.7);
    }
    .loading-box {
      min-width: 300px;
      padding: 24px;
      border-radius: 8px;
      background: var(--mat-sys-surface, #fff);
      color: var(--mat-sys-on-surface, #000);
      text-align: center;
    }
    .loading-count {
      margin: 12px 0 0;
    }
    /* Drawn once per update: no transition between values, no endless running bar. Software
       rendering spends whole cores on either while the import needs them. */
    :host ::ng-deep mat-progress-bar,
    :host ::ng-deep mat-progress-bar * {
      animation: none !important;
      transition: none !important;
    }
  `,
})
export class LoadingOverlayComponent {
  /** Rows stored so far of the list being imported. */
  readonly current = input(0);
  /** Entries fetched so far over all lists. */
  readonly total = input(0);
  /** The bar's share when the caller knows better than current / total (which falls back as lists arrive). */
  readonly progress = input<number | null>(null);

  protected readonly hasCount = computed(() => this.current() !== 0 && this.total() !== 0);
  protected readonly percent = computed(() => this.progress() ?? (this.total() ? (this.current() / this.total()) * 100 : 0));
}
