// Suggests an external player for a 4K or high-quality title.
import { ChangeDetectionStrategy, Component, inject } from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MAT_DIALOG_DATA, MatDialogModule } from '@angular/material/dialog';
import { MatIconModule } from '@angular/material/icon';
import { TranslatePipe } from '@ngx-translate/core';

import type { ContentQualityInfo } from '../../content-quality';

/** Data of the suggestion dialog. */
export interface ExternalPlayerDialogData {
  contentInfo: ContentQualityInfo;
  /** Whether the web-player choice is left out (a 4K title). */
  forceExternalOnly: boolean;
}

/** Closes with true (external player), false (web player) or nothing (dismissed). */
@Component({
  selector: 'app-external-player-dialog',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatDialogModule, MatButtonModule, MatIconModule, TranslatePipe],
  template: `
    <h2 mat-dialog-title>{{ 'PLAYER.EXTERNAL_PLAYER_REQUIRED' | translate }}</h2>
    <mat-dialog-content>
      <div class="content">
        <mat-icon class="warning">warning</mat-icon>
        <p>{{ 'PLAYER.EXTERNAL_PLAYER_MESSAGE' | translate }}</p>
        @if (data.contentInfo.is4K) {
          <div class="quality"><mat-icon>4k</mat-icon><span>{{ 'PLAYER.DETECTED_4K_CONTENT' | translate }}</span></div>
        } @else if (data.contentInfo.isHighQuality) {
          <div class="quality"><mat-icon>hd</mat-icon><span>{{ 'PLAYER.HIGH_QUALITY_CONTENT' | translate }}</span></div>
        }
        <p class="recommended">{{ 'PLAYER.RECOMMENDED_EXTERNAL_PLAYER' | translate }}</p>
      </div>
    </mat-dialog-content>
    <mat-dialog-actions align="end">
      @if (!data.forceExternalOnly) {
        <button mat-button class="web-player" [mat-dialog-close]="false">
          {{ 'PLAYER.CONTINUE_WITH_WEB_PLAYER' | translate }}
        </button>
      }
      <button mat-raised-button color="primary" class="external-player" [mat-dialog-close]="true">
        {{ 'PLAYER.USE_EXTERNAL_PLAYER' | translate }}
      </button>
    </mat-dialog-actions>
  `,
  styles: `
    .content { text-align: center; padding: 20px 0; }
    .warning { font-size: 48px; width: 48px; height: 48px; color: #ff9800; margin-bottom: 16px; }
    .quality {
      display: flex; align-items: center; justify-content: center; gap: 8px;
      margin: 16px 0; padding: 12px;
      background: #e3f2fd; border: 1px solid #2196f3; border-radius: 8px;
    }
    .quality mat-icon { color: #1976d2; }
    .quality span { color: #0d47a1; font-weight: 500; }
    .recommended { font-style: italic; color: #666; margin-top: 16px; }
    mat-dialog-actions { padding: 16px 24px; gap: 8px; }
  `,
})
export class ExternalPlayerDialogComponent {
  readonly data = inject<ExternalPlayerDialogData>(MAT_DIALOG_DATA);
}
