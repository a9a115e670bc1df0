// Route of the downloads page.
import { Routes } from '@angular/router';

export const downloadsRoutes: Routes = [
  { path: 'downloads', loadComponent: () => import('./downloads.component').then((m) => m.DownloadsComponent) },
];
