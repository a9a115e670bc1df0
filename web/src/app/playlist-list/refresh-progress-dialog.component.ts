// Progress of an Xtream Codes refresh, driven step by step by its opener.
import { ChangeDetectionStrategy, Component, inject, signal } from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MAT_DIALOG_DATA, MatDialogModule, MatDialogRef } from '@angular/material/dialog';
import { MatProgressBarModule } from '@angular/material/progress-bar';

export interface RefreshProgressData {
  progress: number;
}

const BANDS: readonly [number, string][] = [
  [10, 'Iniciando atualização...'],
  [20, 'Buscando categorias ao vivo...'],
  [30, 'Buscando categorias de filmes...'],
  [40, 'Buscando categorias de séries...'],
  [50, 'Buscando canais ao vivo...'],
  [70, 'Buscando filmes...'],
  [90, 'Buscando séries...'],
  [100, 'Salvando dados...'],
];

/** The text of the first band `progress` lies below. */
export function bandText(progress: number): string {
  return BANDS.find(([limit]) => progress < limit)?.[1] ?? 'Atualização concluída!';
}

@Component({
  selector: 'app-refresh-progress-dialog',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatDialogModule, MatProgressBarModule, MatButtonModule],
  template: `
    <h2 mat-dialog-title>Atualizando Playlist</h2>
    <mat-dialog-content class="refresh-content">
      <p class="refresh-message">{{ currentMessage() }}</p>
      <mat-progress-bar mode="determinate" [value]="progress()" />
      <div class="refresh-percent">{{ roundedProgress() }}% concluído</div>
    </mat-dialog-content>
    <mat-dialog-actions align="end">
      <button mat-button class="refresh-ok" [disabled]="!isCompleted()" (click)="closeDialog()">
        {{ isCompleted() ? 'OK' : 'Atualizando...' }}
      </button>
    </mat-dialog-actions>
  `,
  styles: `
    .refresh-content {
      min-width: 300px;
    }
    mat-progress-bar {
      margin: 20px 0;
    }
    .refresh-percent {
      text-align: center;
      font-size: 14px;
      color: #666;
      margin-top: 10px;
    }
  `,
})
export class RefreshProgressDialogComponent {
  private readonly dialogRef = inject(MatDialogRef<RefreshProgressDialogComponent>, { optional: true });
  private readonly data = inject<RefreshProgressData | null>(MAT_DIALOG_DATA, { optional: true });

  readonly progress = signal(this.data?.progress ?? 0);
  readonly currentMessage = signal('Iniciando atualização...');
  readonly isCompleted = signal(false);

  roundedProgress(): number {
    return Math.round(this.progress());
  }

  updateProgress(progress: number, message?: string): void {
    this.progress.set(progress);
    this.currentMessage.set(message ? message : bandText(progress));
    if (progress >= 100) this.isCompleted.set(true);
  }

  closeDialog(): void {
    this.dialogRef?.close();
  }
}
