// The handle of the overlay that holds a component opened by the live-TV page (the guide grid).
import type { OverlayRef } from '@angular/cdk/overlay';
import { InjectionToken } from '@angular/core';

export const COMPONENT_OVERLAY_REF = new InjectionToken<OverlayRef>('COMPONENT_OVERLAY_REF');
