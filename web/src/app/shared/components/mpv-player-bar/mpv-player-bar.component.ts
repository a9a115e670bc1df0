// Stand-in for the running-mpv bar; shows nothing while no mpv runs.
import { ChangeDetectionStrategy, Component } from '@angular/core';

@Component({
  selector: 'app-mpv-player-bar',
  changeDetection: ChangeDetectionStrategy.OnPush,
  template: ``,
})
export class MpvPlayerBarComponent {}
