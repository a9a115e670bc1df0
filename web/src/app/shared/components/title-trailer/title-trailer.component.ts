// The trailer section of a film view: heading and a sandboxed frame of an address the host page has already trusted.
import { ChangeDetectionStrategy, Component, input } from '@angular/core';
import type { SafeResourceUrl } from '@angular/platform-browser';
import { TranslatePipe } from '@ngx-translate/core';

@Component({
  selector: 'app-title-trailer',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [TranslatePipe],
  template: `
    @if (src(); as src) {
      <section class="trailer">
        @if (level() === 2) {
          <h2>{{ 'XTREAM.YOUTUBE_TRAILER' | translate }}</h2>
        } @else {
          <h3>{{ 'XTREAM.YOUTUBE_TRAILER' | translate }}</h3>
        }
        <iframe
          width="100%"
          [height]="height()"
          [src]="src"
          title="YouTube video player"
          frameborder="0"
          sandbox="allow-scripts allow-same-origin allow-presentation allow-popups"
          allow="accelerometer; autoplay; clipboard-write; encrypted-media; gyroscope; picture-in-picture; web-share"
          referrerpolicy="strict-origin-when-cross-origin"
          allowfullscreen
        ></iframe>
      </section>
    }
  `,
  styles: `
    :host {
      display: block;
    }
    .trailer {
      padding: 16px 24px 24px;
    }
  `,
})
export class TitleTrailerComponent {
  /** The embed address, trusted by the host's own pipe; null draws nothing. */
  readonly src = input<SafeResourceUrl | null>(null);
  /** Frame height in pixels. */
  readonly height = input(450);
  /** Heading level of the section title, to fit the host's outline. */
  readonly level = input<2 | 3>(3);
}
