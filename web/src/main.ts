import { registerLocaleData } from '@angular/common';
import localePt from '@angular/common/locales/pt';
import { bootstrapApplication } from '@angular/platform-browser';

import { AppComponent } from './app/app.component';
import { APP_CONFIG } from './app/app.config';

// Registered for views that name it; the application locale stays the default (en-US).
registerLocaleData(localePt, 'pt-BR');

bootstrapApplication(AppComponent, APP_CONFIG).catch((error: unknown) => console.error(error));
