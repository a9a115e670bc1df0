// Release-note pages, one at a time, over a blurred backdrop.
import { ChangeDetectionStrategy, Component, computed, input, output, signal } from '@angular/core';

import type { WhatsNewOptions, WhatsNewPage } from '../../../services/whats-new.service';

@Component({
  selector: 'app-whats-new-overlay',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `
    <div class="whats-new-backdrop" (click)="closed.emit()"></div>
    @if (page(); as current) {
      <div
        class="whats-new-panel"
        role="dialog"
        [style.width]="options().width"
        [style.box-shadow]="options().customStyle.boxShadow"
        [style.background-color]="options().customStyle.backgroundColor"
        [style.color]="options().customStyle.textColor"
      >
        @if (current.imageSrc) {
          <div class="whats-new-image" [style.height.px]="current.imageHeight" [style.background-color]="current.imageBgColor">
            <img [src]="current.imageSrc" alt="" />
          </div>
        }
        @if (current.title) {
          <h2 class="whats-new-title">{{ current.title }}</h2>
        }
        @if (current.text) {
          <p class="whats-new-text">{{ current.text }}</p>
        }
        @if (current.html) {
          <div class="whats-new-html" [innerHTML]="current.html"></div>
        }
        @if (current.button) {
          <button
            type="button"
            class="whats-new-button"
            [style.color]="current.button.textColor"
            [style.background-color]="current.button.bgColor"
            (click)="next()"
          >
            {{ current.button.text }}
          </button>
        }
      </div>
      @if (items().length > 1) {
        <div class="whats-new-dots">
          @for (item of items(); track $index) {
            <span class="whats-new-dot" [class.active]="$index === index()"></span>
          }
        </div>
      }
    }
  `,
  styles: `
    .whats-new-backdrop {
      position: fixed;
      inset: 0;
      z-index: 1000;
      background: rgba(0, 0, 0, 0.3);
      backdrop-filter: blur(3px);
    }
    .whats-new-panel {
      position: fixed;
      top: 50%;
      left: 50%;
      transform: translate(-50%, -50%);
      z-index: 1001;
      max-width: 100vw;
      text-align: center;
      border-radius: 4px;
      overflow: hidden;
      padding-bottom: 16px;
    }
    .whats-new-image {
      display: flex;
      align-items: center;
      justify-content: center;
    }
    .whats-new-image img {
      max-height: 100%;
      max-width: 100%;
    }
    .whats-new-html {
      text-align: left;
      padding: 0 16px;
    }
    .whats-new-button {
      margin-top: 12px;
      border: none;
      border-radius: 4px;
      padding: 8px 24px;
      text-transform: uppercase;
      cursor: pointer;
    }
    .whats-new-dots {
      position: fixed;
      left: 50%;
      bottom: 10%;
      transform: translateX(-50%);
      z-index: 1001;
      display: flex;
      gap: 6px;
    }
    .whats-new-dot {
      width: 12px;
      height: 12px;
      border-radius: 50%;
      background: #777;
    }
    .whats-new-dot.active {
      background: #eee;
    }
  `,
})
export class WhatsNewOverlayComponent {
  /** The pages, shown from the first. */
  readonly items = input<WhatsNewPage[]>([]);
  readonly options = input.required<WhatsNewOptions>();
  /** Emitted when the last page's button or the backdrop closes the overlay. */
  readonly closed = output<void>();

  protected readonly index = signal(0);
  protected readonly page = computed(() => this.items()[this.index()]);

  protected next(): void {
    if (this.index() + 1 < this.items().length) this.index.update((i) => i + 1);
    else this.closed.emit();
  }
}
