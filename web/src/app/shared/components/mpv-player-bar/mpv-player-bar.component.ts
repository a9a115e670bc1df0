// The bar of running mpv processes at the bottom of the library screens.
import { DOCUMENT } from '@angular/common';
import { ChangeDetectionStrategy, Component, DestroyRef, ElementRef, effect, inject, viewChild } from '@angular/core';
import { toSignal } from '@angular/core/rxjs-interop';
import { MatButtonModule } from '@angular/material/button';
import { MatIconModule } from '@angular/material/icon';
import { MatSnackBar } from '@angular/material/snack-bar';
import { MatTooltipModule } from '@angular/material/tooltip';

import type { MpvProcess } from '../../../../../shared/host-commands';
import { errorText } from '../../services/player-detection.service';
import { MpvPlayerService } from '../../services/mpv-player.service';
import { maskStreamUrl } from './mask-stream-url';

const DEFAULT_POSTER = './assets/images/default-poster.png';
/** The height the window's screens leave free at their bottom while the bar shows, set on the root element. */
export const MPV_BAR_SPACE = '--mpv-bar-space';

@Component({
  selector: 'app-mpv-player-bar',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [MatButtonModule, MatIconModule, MatTooltipModule],
  template: `
    @if (processes().length > 0) {
      <div #bar class="mpv-bar">
        @for (process of processes(); track process.id) {
          <div class="mpv-row">
            <div class="media">
              @if (process.thumbnail) {
                <img class="poster" [src]="process.thumbnail" [alt]="process.title" (error)="usePlaceholderPoster($event)" />
              } @else {
                <div class="poster placeholder"><mat-icon>live_tv</mat-icon></div>
              }
              <div class="texts">
                <span class="title">{{ process.title }}</span>
                <span class="address" [title]="masked(process)">{{ masked(process) }}</span>
              </div>
            </div>
            <button mat-icon-button class="close" matTooltip="Close" (click)="close(process.id)">
              <mat-icon>close</mat-icon>
            </button>
          </div>
        }
      </div>
    }
  `,
  styles: `
    .mpv-bar {
      position: fixed; left: 0; right: 0; bottom: 0; z-index: 1000;
      background: #282828; color: #fff; padding: 16px;
      box-shadow: 0 -2px 20px rgba(0, 0, 0, 0.3);
    }
    .mpv-row { height: 56px; display: flex; align-items: center; justify-content: space-between; gap: 20px; }
    .media { flex: 1; min-width: 0; display: flex; align-items: center; gap: 16px; }
    .poster { width: 56px; height: 56px; flex: none; object-fit: cover; border-radius: 4px; }
    .placeholder { background: #404040; display: flex; align-items: center; justify-content: center; }
    .placeholder mat-icon { font-size: 24px; color: #b3b3b3; }
    .texts { min-width: 0; display: flex; flex-direction: column; gap: 4px; }
    .title, .address { white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
    .title { font-size: 14px; font-weight: 500; color: #fff; }
    .address { font-size: 12px; color: #b3b3b3; }
    .close { color: #fff; }
    .close:hover { color: #1db954; }
  `,
})
export class MpvPlayerBarComponent {
  private readonly mpv = inject(MpvPlayerService);
  private readonly snackBar = inject(MatSnackBar);

  protected readonly processes = toSignal(this.mpv.activeProcesses$, { initialValue: [] as MpvProcess[] });
  private readonly bar = viewChild<ElementRef<HTMLElement>>('bar');

  constructor() {
    // The bar lies over the bottom of the window: while it shows, the screens end above it
    // (their heights subtract the variable), so no button or list row lies under it.
    const root = inject(DOCUMENT).documentElement;
    effect((onCleanup) => {
      const bar = this.bar()?.nativeElement;
      if (!bar) return;
      const reserve = () => reserveBarSpace(root, this, bar.getBoundingClientRect().height);
      reserve();
      const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(reserve);
      observer?.observe(bar);
      onCleanup(() => {
        observer?.disconnect();
        reserveBarSpace(root, this, 0);
      });
    });
    inject(DestroyRef).onDestroy(() => reserveBarSpace(root, this, 0));
  }

  protected masked(process: MpvProcess): string {
    return maskStreamUrl(process.url ?? '');
  }

  /** The row stays until the host reports the end of the process. */
  protected async close(processId: number): Promise<void> {
    try {
      await this.mpv.closeStream(processId);
    } catch (error) {
      const text = errorText(error);
      console.error('Failed to close MPV:', text);
      this.snackBar.open(`Failed to close MPV: ${text}`, 'Close', { duration: 5000 });
    }
  }

  protected usePlaceholderPoster(event: Event): void {
    const image = event.target as HTMLImageElement;
    // Once only: a missing default poster must not loop.
    if (!image.src.endsWith(DEFAULT_POSTER.slice(1))) image.src = DEFAULT_POSTER;
  }
}

/** Heights of the bars on the page by owner: the screen being left and the one opening both have one for a moment. */
const barHeights = new Map<object, number>();

function reserveBarSpace(root: HTMLElement, owner: object, height: number): void {
  if (height > 0) barHeights.set(owner, height);
  else barHeights.delete(owner);
  const space = Math.max(0, ...barHeights.values());
  if (space > 0) root.style.setProperty(MPV_BAR_SPACE, `${Math.ceil(space)}px`);
  else root.style.removeProperty(MPV_BAR_SPACE);
}
