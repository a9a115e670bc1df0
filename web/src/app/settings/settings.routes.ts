// Route of the settings page.
import { Routes } from '@angular/router';

export const settingsRoutes: Routes = [
  { path: 'settings', loadComponent: () => import('./settings.component').then((m) => m.SettingsComponent) },
];
