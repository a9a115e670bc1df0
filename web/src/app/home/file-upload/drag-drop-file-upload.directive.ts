// Turns its element into a drop zone that reports the files dropped on it.
import { Directive, HostBinding, HostListener, output } from '@angular/core';

export const RESTING_BACKGROUND = 'rgb(255 255 255 / 15%)';
export const DRAG_OVER_BACKGROUND = 'rgb(255 255 255 / 25%)';

@Directive({ selector: '[appDragDropFileUpload]' })
export class DragDropFileUploadDirective {
  readonly fileDropped = output<FileList>();

  @HostBinding('style.background-color') background = RESTING_BACKGROUND;

  @HostListener('dragover', ['$event'])
  onDragOver(event: DragEvent): void {
    stop(event);
    this.background = DRAG_OVER_BACKGROUND;
  }

  @HostListener('dragleave', ['$event'])
  onDragLeave(event: DragEvent): void {
    stop(event);
    this.background = RESTING_BACKGROUND;
  }

  @HostListener('drop', ['$event'])
  onDrop(event: DragEvent): void {
    stop(event);
    this.background = RESTING_BACKGROUND;
    const files = event.dataTransfer?.files;
    if (files && files.length > 0) this.fileDropped.emit(files);
  }
}

function stop(event: Event): void {
  event.preventDefault();
  event.stopPropagation();
}
