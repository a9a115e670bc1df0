// Placeholder until its feature lands; it keeps the final name and element.
import { ChangeDetectionStrategy, Component } from '@angular/core';

@Component({
  selector: 'app-category-content-view',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: `<section class="placeholder-screen" data-screen="category-content-view"></section>`,
})
export class CategoryContentViewComponent {}
