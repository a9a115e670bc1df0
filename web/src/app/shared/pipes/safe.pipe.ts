// Marks a trailer embed address as a trusted frame source; any other text stays untrusted.
import { Pipe, PipeTransform, inject } from '@angular/core';
import { DomSanitizer, SafeResourceUrl } from '@angular/platform-browser';

import { isTrailerEmbedUrl } from '../title-media';

@Pipe({ name: 'safe' })
export class SafePipe implements PipeTransform {
  private readonly sanitizer = inject(DomSanitizer);

  /** The address as a resource the frame may load, or null when it is not a trailer embed address. */
  transform(url: unknown): SafeResourceUrl | null {
    return isTrailerEmbedUrl(url) ? this.sanitizer.bypassSecurityTrustResourceUrl(url) : null;
  }
}
