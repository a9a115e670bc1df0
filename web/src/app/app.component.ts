import { ChangeDetectionStrategy, Component } from '@angular/core';

export const APP_TITLE = 'Corvane Player';

/** Root page; later screens take its place. */
@Component({
  selector: 'app-root',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<h1 id="app-title" class="app-title">{{ title }}</h1>`,
  styles: `
    :host {
      display: block;
      padding: 24px;
    }
  `,
})
export class AppComponent {
  protected readonly title = APP_TITLE;
}
