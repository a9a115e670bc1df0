import { Component, inject } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { ActivatedRoute, RouteReuseStrategy, provideRouter } from '@angular/router';
import { RouterTestingHarness } from '@angular/router/testing';

import { RemountOnIdReuseStrategy, remountWhenIdChanges } from './route-reuse';

@Component({ template: '' })
class ScreenComponent {
  readonly id = inject(ActivatedRoute).snapshot.paramMap.get('id');
}

describe('RemountOnIdReuseStrategy', () => {
  it.each([
    ['a marked route', true, false],
    ['an ordinary route', false, true],
  ])('for %s builds a new screen on another id: %s, keeps it for the same id', async (_case, marked, reusedAcrossIds) => {
    const route = { path: 'x/:id', component: ScreenComponent, children: [{ path: 'a', children: [] }, { path: 'b', children: [] }] };
    TestBed.configureTestingModule({
      providers: [provideRouter([marked ? remountWhenIdChanges(route) : route]), { provide: RouteReuseStrategy, useClass: RemountOnIdReuseStrategy }],
    });
    const harness = await RouterTestingHarness.create();
    const first = await harness.navigateByUrl('/x/1/a', ScreenComponent);
    expect(await harness.navigateByUrl('/x/1/b', ScreenComponent)).toBe(first);
    const other = await harness.navigateByUrl('/x/2/a', ScreenComponent);
    expect(other === first).toBe(reusedAcrossIds);
  });
});
