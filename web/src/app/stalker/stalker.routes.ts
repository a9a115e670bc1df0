// Routes of the Stalker portal client, mounted by the app's route table.
import { Routes } from '@angular/router';

/** The client's child table; its one root entry carries the full path. */
export const stalkerRoutes: Routes = [
  {
    path: 'stalker/:id',
    loadComponent: () => import('./stalker-shell/stalker-shell.component').then((m) => m.StalkerShellComponent),
  },
];

/** The earlier address of a portal: the main container without the shell. */
export const portalRoutes: Routes = [
  {
    path: 'portals/:id',
    loadComponent: () =>
      import('./stalker-main-container/stalker-main-container.component').then((m) => m.StalkerMainContainerComponent),
  },
];
