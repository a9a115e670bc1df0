// Route reuse: Angular keeps a routed component when only its parameters change; some screens
// must instead be built anew for another `id` (one library shell and store per account).
import { Injectable } from '@angular/core';
import { ActivatedRouteSnapshot, BaseRouteReuseStrategy, Route } from '@angular/router';

// A symbol key, because the router works on copies of the route records it is given.
const REMOUNT_ON_ID = Symbol('remountOnId');

/** Marks a route whose component is rebuilt when the `id` parameter changes. */
export function remountWhenIdChanges<R extends Route>(route: R): R {
  return Object.assign(route, { [REMOUNT_ON_ID]: true });
}

const isMarked = (route: Route | null): boolean => !!route && (route as Record<symbol, unknown>)[REMOUNT_ON_ID] === true;

@Injectable()
export class RemountOnIdReuseStrategy extends BaseRouteReuseStrategy {
  override shouldReuseRoute(future: ActivatedRouteSnapshot, current: ActivatedRouteSnapshot): boolean {
    if (future.routeConfig !== current.routeConfig) return false;
    return !(isMarked(future.routeConfig) && future.params['id'] !== current.params['id']);
  }
}
