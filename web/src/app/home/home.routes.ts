// Routes of the playlist library: the home page and the games page.
import { Routes } from '@angular/router';

export const homeRoutes: Routes = [
  { path: '', pathMatch: 'full', loadComponent: () => import('./home.component').then((m) => m.HomeComponent) },
  { path: 'games', loadComponent: () => import('./games/games-of-the-day.component').then((m) => m.GamesOfTheDayComponent) },
];
