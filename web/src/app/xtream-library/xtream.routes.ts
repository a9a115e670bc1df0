// Routes of the local Xtream Codes library, mounted by the app's route table.
import { Routes } from '@angular/router';

export const xtreamRoutes: Routes = [
  {
    path: 'xtreams/:id',
    loadComponent: () => import('./xtream-shell/xtream-shell.component').then((m) => m.XtreamShellComponent),
  },
];
