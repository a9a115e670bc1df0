// Routes of the Stalker portal client, mounted by the app's route table.
import { Routes } from '@angular/router';

export const stalkerRoutes: Routes = [
  {
    path: 'stalker/:id',
    loadComponent: () => import('./stalker-shell/stalker-shell.component').then((m) => m.StalkerShellComponent),
  },
];
