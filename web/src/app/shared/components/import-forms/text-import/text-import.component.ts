// Pasted playlist text import.
import { ChangeDetectionStrategy, Component, output } from '@angular/core';
import { FormControl, FormGroup, ReactiveFormsModule, Validators } from '@angular/forms';
import { MatButtonModule } from '@angular/material/button';
import { MatFormFieldModule } from '@angular/material/form-field';
import { MatInputModule } from '@angular/material/input';
import { TranslatePipe } from '@ngx-translate/core';

@Component({
  selector: 'app-text-import',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [ReactiveFormsModule, MatFormFieldModule, MatInputModule, MatButtonModule, TranslatePipe],
  styles: `
    .full-width { width: 100%; }
    textarea { height: 300px; }
    .actions { display: flex; justify-content: flex-end; }
  `,
  template: `
    <form [formGroup]="form" (ngSubmit)="submit()">
      <mat-form-field class="full-width">
        <mat-label>{{ 'HOME.TEXT_IMPORT.LABEL' | translate }}</mat-label>
        <textarea matInput name="text" [formControl]="text" placeholder="#EXTM3U url-tvg=..."></textarea>
      </mat-form-field>
      <div class="actions">
        <button mat-flat-button type="submit" data-test="import" [disabled]="text.invalid">
          {{ 'HOME.TEXT_IMPORT.BUTTON_LABEL' | translate }}
        </button>
      </div>
    </form>
  `,
})
export class TextImportComponent {
  readonly textAdded = output<string>();
  readonly text = new FormControl('', { nonNullable: true, validators: Validators.required });
  readonly form = new FormGroup({ text: this.text });

  submit(): void {
    if (this.text.invalid) return;
    this.textAdded.emit(this.text.value);
  }
}
