// Route of the browser-edition Xtream Codes client (used only outside the desktop host).
import { Routes } from '@angular/router';

export const xtreamBrowserRoutes: Routes = [
  {
    path: 'xtreams/:id',
    loadComponent: () =>
      import('./xtream-main-container/xtream-main-container.component').then((m) => m.XtreamMainContainerComponent),
  },
];
