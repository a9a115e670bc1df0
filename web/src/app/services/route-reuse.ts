// Route reuse: Angular keeps a routed component when only its parameters change; some screens
// must instead be built anew for another `id` (one library shell and store per account).
import { Injectable } from '@angular/core';
import { ActivatedRouteSnapshot, BaseRouteReuseStrategy, Route } from '@angular/router';

const remountOnId = new WeakSet<Route>();

/** Marks a route whose component is rebuilt when the `id` parameter changes. */
export function remountWhenIdChanges<R extends Route>(route: R): R {
  remountOnId.add(route);
  return route;
}

@Injectable()
export class RemountOnIdReuseStrategy extends BaseRouteReuseStrategy {
  override shouldReuseRoute(future: ActivatedRouteSnapshot, current: ActivatedRouteSnapshot): boolean {
    if (future.routeConfig !== current.routeConfig) return false;
    return !(future.routeConfig && remountOnId.has(future.routeConfig) && future.params['id'] !== current.params['id']);
  }
}
