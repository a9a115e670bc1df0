// The keyboard focus of a dialog that plays a title: on the player, not on the dialog's first button.

import { ElementRef, Signal, effect } from '@angular/core';
import type { MatDialogConfig } from '@angular/material/dialog';

/** A player whose engine has an element that can hold the keyboard focus. */
export interface FocusablePlayer {
  /** The element that takes the keyboard focus for the engine; null while there is no engine. */
  readonly focusTarget: Signal<HTMLElement | null>;
}

/**
 * Options for opening a player dialog: until its player has an element the dialog itself holds
 * the focus. The default would focus the first button, and Space would then close the film or
 * skip the episode instead of pausing.
 */
export const PLAYER_DIALOG_FOCUS = { autoFocus: 'dialog' } as const satisfies MatDialogConfig;

/**
 * Gives the keyboard focus to the dialog's player as soon as its engine's element exists, so Space
 * and the arrow keys act on playback as the engine handles them. Once only: a focus the user has
 * meanwhile moved to a control of the dialog stays there. Call it in the dialog's constructor.
 */
export function focusPlayerOnOpen(player: Signal<FocusablePlayer | undefined>, host: ElementRef<HTMLElement>): void {
  let decided = false;
  effect(() => {
    const target = player()?.focusTarget() ?? null;
    if (decided || !target) return;
    decided = true;
    if (focusIsFree(host.nativeElement, target)) target.focus({ preventScroll: true });
  });
}

/** Whether nothing of the dialog but its own frame or the player holds the focus. */
function focusIsFree(host: HTMLElement, target: HTMLElement): boolean {
  const dialog = host.closest('mat-dialog-container') ?? host;
  const active = host.ownerDocument.activeElement;
  return !active || active === host.ownerDocument.body || active === dialog || !dialog.contains(active) || target.contains(active);
}
