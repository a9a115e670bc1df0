// Automation-only page: plays the title named in its address through the player routing, as a
// details page will, with the running-mpv bar below. Registered only under WebDriver.
import { ChangeDetectionStrategy, Component, inject } from '@angular/core';
import { MatButtonModule } from '@angular/material/button';
import { ActivatedRoute } from '@angular/router';

import { PlayerService } from '../media/player.service';
import { MpvPlayerBarComponent } from '../shared/components/mpv-player-bar/mpv-player-bar.component';

@Component({
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatButtonModule, MpvPlayerBarComponent],
  template: `
    <section class="play-check">
      <h1>{{ title }}</h1>
      <button mat-flat-button class="play-check-play" (click)="play()">Play</button>
    </section>
    <app-mpv-player-bar />
  `,
  styles: `.play-check { padding: 24px; }`,
})
export class PlayCheckComponent {
  private readonly player = inject(PlayerService);
  private readonly query = inject(ActivatedRoute).snapshot.queryParamMap;

  protected readonly title = this.query.get('title') ?? '';

  protected play(): void {
    void this.player.openPlayer(this.query.get('url') ?? '', this.title, this.query.get('thumbnail'));
  }
}
