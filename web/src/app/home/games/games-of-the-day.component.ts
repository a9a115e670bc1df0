// The day's games from the maker's site, framed full-window with a way back.
import { Location } from '@angular/common';
import { ChangeDetectionStrategy, Component, inject } from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { MatIconModule } from '@angular/material/icon';
import { MatTooltipModule } from '@angular/material/tooltip';
import { DomSanitizer } from '@angular/platform-browser';

/** Root page of the maker's games site. */
export const GAMES_SITE_URL = 'https://games.corvane.halbryn.dev/';

@Component({
  selector: 'app-games-of-the-day',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatButtonModule, MatIconModule, MatTooltipModule],
  styles: `
    :host { display: block; }
    .back { position: fixed; top: 16px; left: 16px; z-index: 1000; }
    .frame-box { width: 100%; height: 100vh; overflow: hidden; }
    iframe { width: 100%; height: 100%; border: none; display: block; }
  `,
  template: `
    <button mat-fab class="back" data-test="back" matTooltip="Voltar" aria-label="Voltar" (click)="goBack()">
      <mat-icon>arrow_back</mat-icon>
    </button>
    <div class="frame-box">
      <!-- Sandboxed: the framed site can run and open popups but never navigate or reach this window. -->
      <iframe
        title="Jogos do dia"
        sandbox="allow-scripts allow-same-origin allow-popups"
        referrerpolicy="no-referrer"
        [src]="siteUrl"
      ></iframe>
    </div>
  `,
})
export class GamesOfTheDayComponent {
  private readonly location = inject(Location);
  // A fixed address of ours, never one from outside input.
  protected readonly siteUrl = inject(DomSanitizer).bypassSecurityTrustResourceUrl(GAMES_SITE_URL);

  goBack(): void {
    this.location.back();
  }
}
