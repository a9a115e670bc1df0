// The embedded player of the browser edition in a dialog: heading, the player, a close button.
import { ChangeDetectionStrategy, Component, DestroyRef, ElementRef, ViewEncapsulation, inject, signal, viewChild } from '@angular/core';
import { MAT_DIALOG_DATA, MatDialogModule } from '@angular/material/dialog';
import { MatButtonModule } from '@angular/material/button';
import { MatProgressSpinnerModule } from '@angular/material/progress-spinner';
import { TranslatePipe } from '@ngx-translate/core';

import { FocusablePlayer, focusPlayerOnOpen } from '../../media/player-focus';
import { WebPlayerViewComponent } from '../../media/web-player-view/web-player-view.component';
import { PosterLoadService } from '../../shared/services/poster-load.service';

export interface BrowserPlayerDialogData {
  streamUrl: string;
  title?: string;
}

/** The media events that may end the wait for the player; only those of its video or audio element, or of the video's source, count. */
const SHOWN_EVENTS = ['loadeddata', 'playing', 'error'] as const;
/** The text a player puts over its picture once its source failed (or its broadcast ended). */
const PLAYER_MESSAGE = 'app-playback-failed[data-reason]';

@Component({
  changeDetection: ChangeDetectionStrategy.OnPush,
  // The player view's box is set from here, inside the dialog's own elements.
  encapsulation: ViewEncapsulation.None,
  imports: [MatDialogModule, MatButtonModule, MatProgressSpinnerModule, TranslatePipe, WebPlayerViewComponent],
  template: `
    <h2 mat-dialog-title>{{ data.title }}</h2>
    <mat-dialog-content class="browser-player-dialog-content">
      <app-web-player-view #player [streamUrl]="data.streamUrl" />
      @if (waiting()) {
        <mat-spinner class="browser-player-dialog-spinner" diameter="48" />
      }
    </mat-dialog-content>
    <mat-dialog-actions class="browser-player-dialog-actions">
      <button mat-button color="accent" mat-dialog-close>{{ 'CLOSE' | translate }}</button>
    </mat-dialog-actions>
  `,
  styles: `
    .browser-player-dialog-content {
      position: relative;
      padding: 10px;
      overflow: hidden;
    }
    .browser-player-dialog-spinner {
      position: absolute;
      top: 50%;
      left: 50%;
      transform: translate(-50%, -50%);
      z-index: 10;
      pointer-events: none;
    }
    .browser-player-dialog-actions {
      justify-content: space-between;
    }
    .browser-player-dialog-content app-web-player-view {
      height: 500px;
    }
  `,
})
export class PlayerDialogComponent {
  readonly data = inject<BrowserPlayerDialogData>(MAT_DIALOG_DATA);
  private readonly player = viewChild<FocusablePlayer>('player');

  /** Whether the player has shown no frame yet, nor failed: the spinner stands over it until then, the engine's code included. */
  readonly waiting = signal(true);

  constructor() {
    const host = inject(ElementRef);
    focusPlayerOnOpen(this.player, host);
    // The title's stream gets the host's connections: posters still coming wait until the dialog closes.
    const releasePosters = inject(PosterLoadService).hold();
    // Media events do not bubble: the dialog hears its player's on their way down. The engine's
    // other elements have errors of their own (an empty subtitle track reports one at once) that say
    // nothing of the film.
    const element = host.nativeElement as HTMLElement;
    const message = new MutationObserver(() => {
      if (element.querySelector(PLAYER_MESSAGE)) done();
    });
    const done = () => {
      this.waiting.set(false);
      message.disconnect();
    };
    const shown = (event: Event) => {
      if (endsTheWait(event)) done();
    };
    for (const name of SHOWN_EVENTS) element.addEventListener(name, shown, true);
    // A source the player gave up on with no error of its element (a stream engine's own failure):
    // its message shows, on a player drawn before or after.
    message.observe(element, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-reason'] });
    inject(DestroyRef).onDestroy(() => {
      for (const name of SHOWN_EVENTS) element.removeEventListener(name, shown, true);
      message.disconnect();
      releasePosters();
    });
  }
}

/** Whether an event heard in the player shows its first frame, or a failure of its source. */
function endsTheWait(event: Event): boolean {
  const target = event.target;
  if (target instanceof HTMLMediaElement) return true;
  return event.type === 'error' && target instanceof HTMLSourceElement;
}
