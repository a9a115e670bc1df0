// Playlist URL import: one address field; the dialog sends the address to the bridge.
import { ChangeDetectionStrategy, Component, inject, output } from '@angular/core';
import { FormControl, FormGroup, ReactiveFormsModule, Validators } from '@angular/forms';
import { MatButtonModule } from '@angular/material/button';
import { MatFormFieldModule } from '@angular/material/form-field';
import { MatInputModule } from '@angular/material/input';
import { TranslatePipe } from '@ngx-translate/core';

import { IS_DESKTOP_HOST } from '../../../../desktop-host';

/** Anchored over the whole value by the pattern validator. */
export const PLAYLIST_URL_PATTERN = '(https?://.*?)';

@Component({
  selector: 'app-url-upload',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [ReactiveFormsModule, MatFormFieldModule, MatInputModule, MatButtonModule, TranslatePipe],
  styles: `
    .full-width { width: 100%; }
    .note { font-size: 12px; opacity: 0.8; }
    .actions { display: flex; justify-content: flex-end; }
  `,
  template: `
    <form [formGroup]="form" (ngSubmit)="submit()">
      <mat-form-field class="full-width">
        <input matInput name="url" [formControl]="url" [placeholder]="'HOME.URL_UPLOAD.PLAYLIST_URL' | translate" />
      </mat-form-field>
      @if (!desktop) {
        <p class="note" data-test="cors-note">{{ 'HOME.URL_UPLOAD.CORS_NOTE' | translate }}</p>
      }
      <div class="actions">
        <button mat-flat-button type="submit" data-test="add" [disabled]="url.invalid">
          {{ 'HOME.URL_UPLOAD.ADD_PLAYLIST' | translate }}
        </button>
      </div>
    </form>
  `,
})
export class UrlUploadComponent {
  readonly urlAdded = output<string>();
  protected readonly desktop = inject(IS_DESKTOP_HOST);

  readonly url = new FormControl('', {
    nonNullable: true,
    validators: [Validators.required, Validators.pattern(PLAYLIST_URL_PATTERN)],
  });
  readonly form = new FormGroup({ url: this.url });

  submit(): void {
    if (this.url.invalid) return;
    this.urlAdded.emit(this.url.value);
  }
}
