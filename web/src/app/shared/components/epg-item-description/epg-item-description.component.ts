// Details of one programme: title, category and description, as plain text.
import { ChangeDetectionStrategy, Component, inject } from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MAT_DIALOG_DATA, MatDialogModule } from '@angular/material/dialog';
import { TranslatePipe } from '@ngx-translate/core';

/** The fields the dialog reads; any other field of the record is ignored. */
export interface EpgItemDescriptionData {
  title?: string | null;
  category?: string | null;
  desc?: string | null;
}

const SECTIONS = [
  ['title', 'EPG.PROGRAM_DIALOG.TITLE'],
  ['category', 'EPG.PROGRAM_DIALOG.CATEGORY'],
  ['desc', 'EPG.PROGRAM_DIALOG.DESCRIPTION'],
] as const;

@Component({
  selector: 'app-epg-item-description',
  imports: [MatButtonModule, MatDialogModule, TranslatePipe],
  templateUrl: './epg-item-description.component.html',
  styleUrl: './epg-item-description.component.css',
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class EpgItemDescriptionComponent {
  private readonly data = inject<EpgItemDescriptionData>(MAT_DIALOG_DATA);

  /** The sections to show: only fields holding a text of at least one character. */
  readonly sections = SECTIONS.flatMap(([field, heading]) => {
    const text = this.data?.[field];
    return typeof text === 'string' && text.length > 0 ? [{ field, heading, text }] : [];
  });
}
