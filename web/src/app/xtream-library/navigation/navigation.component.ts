// Placeholder until its feature lands; it keeps the final name, element, inputs and outputs.
import { ChangeDetectionStrategy, Component, input, output } from '@angular/core';

export interface NavigationItem {
  id: string;
  icon: string;
  labelKey: string;
}

export type LibraryPage = 'search' | 'recent' | 'favorites';

@Component({
  selector: 'app-navigation',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<section class="placeholder-screen" data-screen="navigation"></section>`,
})
export class NavigationComponent {
  readonly portalStatus = input<string | null | undefined>();
  readonly selectedContentType = input<string | null | undefined>();
  readonly navigationItems = input<NavigationItem[]>([]);
  readonly categoryClick = output<string>();
  readonly pageClicked = output<LibraryPage>();
}
