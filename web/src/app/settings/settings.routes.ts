// Route of the settings page, and the loader other screens open it with as a dialog.
import { Routes } from '@angular/router';

import type { SettingsPageLoader } from '../shared/settings-dialog';

export const loadSettingsPage: SettingsPageLoader = () => import('./settings.component').then((m) => m.SettingsComponent);

export const settingsRoutes: Routes = [{ path: 'settings', loadComponent: loadSettingsPage }];
