// Stalker portal import: title, portal address and MAC address make a portal record.
import { ChangeDetectionStrategy, Component, inject, output } from '@angular/core';
import { AbstractControl, FormControl, FormGroup, ReactiveFormsModule, ValidationErrors, Validators } from '@angular/forms';
import { MatButtonModule } from '@angular/material/button';
import { MatFormFieldModule } from '@angular/material/form-field';
import { MatInputModule } from '@angular/material/input';
import { Store } from '@ngrx/store';
import { TranslatePipe } from '@ngx-translate/core';
import { v4 as uuidv4 } from 'uuid';

import type { Playlist } from '../../../../../../shared/playlist.interface';
import { addPlaylist } from '../../../../state';

/** Lower-case http, https or file, then no blanks and no double quotes. */
export const URL_REGEX = /^(http|https|file):\/\/[^\s"]+$/;

/** The MAC address goes into the portal's cookie header: no line breaks or cookie separators. */
export function macAddressValidator(control: AbstractControl<string>): ValidationErrors | null {
  return /[\r\n;,]/.test(control.value ?? '') ? { macAddress: true } : null;
}

/** Points an address that ends in the portal's "/c" folder at its request script. */
export function transformPortalUrl(url: string): string {
  if (url.endsWith('/c')) return `${url.slice(0, -2)}/portal.php`;
  if (url.endsWith('/c/')) return `${url.slice(0, -3)}/portal.php`;
  return url;
}

@Component({
  selector: 'app-stalker-portal-import',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [ReactiveFormsModule, MatFormFieldModule, MatInputModule, MatButtonModule, TranslatePipe],
  styles: `
    .full-width { width: 100%; }
    .portal-url mat-hint { white-space: normal; }
    .portal-url { margin-bottom: 24px; }
    .actions { display: flex; justify-content: flex-end; }
  `,
  template: `
    <form [formGroup]="form" (ngSubmit)="addPlaylist()">
      <mat-form-field class="full-width">
        <mat-label>{{ 'HOME.STALKER_PORTAL.TITLE' | translate }}</mat-label>
        <input matInput formControlName="title" name="title" />
      </mat-form-field>
      <mat-form-field class="full-width portal-url" subscriptSizing="dynamic">
        <mat-label>{{ 'HOME.STALKER_PORTAL.SERVER_URL' | translate }}</mat-label>
        <input matInput formControlName="portalUrl" name="portalUrl" />
        <mat-hint>{{ 'HOME.STALKER_PORTAL.URL_VALIDATION_ERROR' | translate }}</mat-hint>
        <mat-error>{{ 'SETTINGS.EPG_URL_ERROR' | translate }}</mat-error>
      </mat-form-field>
      <mat-form-field class="full-width">
        <mat-label>{{ 'HOME.STALKER_PORTAL.MAC_ADDRESS' | translate }}</mat-label>
        <input matInput formControlName="macAddress" name="macAddress" />
      </mat-form-field>
      <div class="actions">
        <button mat-flat-button type="submit" data-test="add" [disabled]="form.invalid">
          {{ 'HOME.STALKER_PORTAL.ADD' | translate }}
        </button>
      </div>
    </form>
  `,
})
export class StalkerPortalImportComponent {
  readonly addClicked = output<void>();
  private readonly store = inject(Store);

  readonly form = new FormGroup({
    _id: new FormControl(uuidv4(), { nonNullable: true }),
    title: new FormControl('', { nonNullable: true, validators: Validators.required }),
    macAddress: new FormControl('', { nonNullable: true, validators: [Validators.required, macAddressValidator] }),
    password: new FormControl('', { nonNullable: true }),
    username: new FormControl('', { nonNullable: true }),
    portalUrl: new FormControl('', { nonNullable: true, validators: [Validators.required, Validators.pattern(URL_REGEX)] }),
    importDate: new FormControl(new Date().toISOString(), { nonNullable: true }),
    userAgent: new FormControl('', { nonNullable: true }),
  });

  addPlaylist(): void {
    if (this.form.invalid) return;
    const record = this.form.getRawValue();
    const playlist: Playlist = { ...record, portalUrl: transformPortalUrl(record.portalUrl) };
    this.store.dispatch(addPlaylist({ playlist }));
    this.addClicked.emit();
  }
}
