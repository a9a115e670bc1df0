// Turns its element into a drop zone that reports the files dropped on it.
import { Directive, output, signal } from '@angular/core';

export const RESTING_BACKGROUND = 'rgb(255 255 255 / 15%)';
export const DRAG_OVER_BACKGROUND = 'rgb(255 255 255 / 25%)';

@Directive({
  selector: '[appDragDropFileUpload]',
  host: {
    '[style.background-color]': 'background()',
    '(dragover)': 'onDragOver($event)',
    '(dragleave)': 'onDragLeave($event)',
    '(drop)': 'onDrop($event)',
  },
})
export class DragDropFileUploadDirective {
  private readonly backgroundColor = signal(RESTING_BACKGROUND);
  readonly background = this.backgroundColor.asReadonly();
  readonly fileDropped = output<FileList>();

  onDragOver(event: DragEvent): void {
    stop(event);
    this.backgroundColor.set(DRAG_OVER_BACKGROUND);
  }

  onDragLeave(event: DragEvent): void {
    stop(event);
    this.backgroundColor.set(RESTING_BACKGROUND);
  }

  onDrop(event: DragEvent): void {
    stop(event);
    this.backgroundColor.set(RESTING_BACKGROUND);
    const files = event.dataTransfer?.files;
    if (files && files.length > 0) this.fileDropped.emit(files);
  }
}

function stop(event: Event): void {
  event.preventDefault();
  event.stopPropagation();
}
