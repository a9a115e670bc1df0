// Route of the play-check page, which plays a title through the player routing for the end-to-end tests.
import { Routes } from '@angular/router';

export const playCheckRoutes: Routes = [
  { path: '__play-check', loadComponent: () => import('./play-check.component').then((m) => m.PlayCheckComponent) },
];
