// Release-note pages per version, the overlay's options and its visibility.
import { Injectable } from '@angular/core';
import { BehaviorSubject, Observable } from 'rxjs';

/** One what's-new page; every field is optional. */
export interface WhatsNewPage {
  imageSrc?: string;
  imageHeight?: number;
  imageBgColor?: string;
  title?: string;
  text?: string;
  html?: string;
  button?: { text: string; textColor: string; bgColor: string };
}

export interface WhatsNewOptions {
  width: string;
  customStyle: { boxShadow: string; backgroundColor: string; textColor: string };
}

const IMAGE_BG = '#333';
const button = (text: string) => ({ text, textColor: '#ccc', bgColor: '#111' });
const image = (file: string, imageHeight: number) => ({
  imageSrc: `./assets/updates/${file}`,
  imageHeight,
  imageBgColor: IMAGE_BG,
});

/** Pages by exact version text; 0.12.0 and the running 2.0.0 have none. */
const MODALS: Record<string, WhatsNewPage[]> = {
  '0.6.0': [
    { ...image('060/dark-theme.png', 470), title: 'New in v0.6.0 - Dark theme \u{1F389}', text: 'Finally, the dark theme is now available. Check the settings page of the application to change the theme.', button: button('OKAY') },
    { ...image('060/channel-logos.png', 470), title: 'Channel logos \u{1F4FA}', text: 'The channel list was extended with the visualization of logotypes (only visible if they are defined in the playlist)', button: button('OKAY') },
    { ...image('060/custom-user-agent.png', 470), title: 'Custom user agent \u{1F575}\u{FE0F}\u{200D}\u{2642}\u{FE0F}', text: 'Some IPTV providers need a specific user-agent in order to play their playlist. Support of custom user agent is available now.', button: button('GOT IT') },
  ],
  '0.7.0': [
    { ...image('070/refresh-playlist.png', 500), title: 'New in v0.7.0 - Refresh playlists \u{1F389}', text: "Now you don't have to delete and re-add a playlist if it changes, you can simply update it directly from the user interface.", button: button('Nice!') },
    { ...image('070/auto-refresh.png', 500), title: 'Auto-refresh playlists \u{1F389}', text: 'In addition, an auto-refresh playlist function is available so that the playlists will be updated automatically every time the app is started.', button: button('Okay') },
  ],
  '0.8.0': [
    { ...image('080/translations.png', 310), title: 'New in v0.8.0 - New translations \u{1F389}', html: 'The new release includes the localization of the application into two new languages: Korean and Spanish. Many thanks to the contributors for the translation!<br /><small>Translations by the community.</small>', button: button('Nice!') },
    { title: 'User-Agent Support on Channel Level', html: 'User agents can now be set per channel as well as per playlist, through support of the extended playlist format <code>#EXTVLCOPT</code>.', button: button('Next!') },
    { ...image('080/channel-info.png', 250), title: 'Information about current EPG program', html: 'After a channel switch, a pop-up at the bottom of the screen shows the programme that is on air now.', button: button('Next!') },
    { title: 'This and that', html: 'Bug fixes and updated dependencies.<br />Thank you for all the ideas, contributions and the first donations!', button: button('YAY!') },
  ],
  '0.9.0': [
    { ...image('090/reorder-playlists.gif', 310), title: '\u{1F389} v0.9.0 - rearrange playlists', html: 'Playlists can now be sorted by drag and drop.', button: button('YAY!') },
    { ...image('090/subtitle-option.png', 310), title: 'Global subtitle display setting', html: 'The new version has the ability to enable/disable subtitles on a global level for all channels.', button: button('YAY!') },
    { ...image('090/languages.png', 310), title: 'Chinese translation', html: 'Many thanks for the Chinese translation!', button: button('YAY!') },
    { title: 'This & That', html: '<ul><li>Improved English translation</li><li>Bug fixes and visual improvements</li></ul>', button: button('YAY!') },
  ],
  '0.10.0': [
    { title: "\u{1F389} v0.10.0 - What's new", html: '<h4>Playlist navigation from the sidebar</h4>Switch between playlists without going back to the start page.<h4>Global favorites</h4>The favourite channels of all playlists in one list.<h4>PWA</h4>The application also runs in a browser.<h4>French localization</h4>The interface is now available in French.', button: button('Close') },
  ],
  '0.11.0': [
    { ...image('0110/multiple-epg-sources.png', 400), title: 'Multiple EPG sources', html: 'In the new version of the application, you can add more than one URL as a source of the EPG program.', button: button('NEXT') },
    { ...image('0110/multi-epg-view.png', 400), title: '\u{1F389} Multi-EPG view', html: 'The first version of multi-EPG view was developed, which is familiar to many users from set-top boxes. At this stage the view works in purely informative mode.', button: button('NEXT') },
    { ...image('0110/import-playlist-as-text.png', 400), title: 'Import playlist from plain text', html: 'Another playlist import option became available - import m3u(8) as text. Just copy the playlist to the clipboard and paste it into the application without having to save it to disk.', button: button('NEXT') },
    { title: 'This&that', html: '<h4>Improvements in PWA</h4>The browser version got faster and more reliable.<h4>Internalization</h4>Translations were extended.<h4>Dependencies updates</h4>All libraries were updated.', button: button('CLOSE') },
  ],
  '0.13.0': [
    { ...image('0130/mpv-player.png', 400), title: '\u{1F680} MPV player integration', html: 'mpv can now be chosen as the player in the settings. It must be installed on the system first.', button: button('YAY') },
  ],
  '0.14.0': [
    { title: '\u{1F680} New in v0.14.0', html: 'The main feature of this release is Xtream Codes support.<br />Other updates:<ul><li>Custom path for the mpv player</li><li>Fixed reopening of mpv</li><li>Updated libraries</li><li>Fixed user agent handling</li></ul>', button: button('GO!') },
  ],
};

@Injectable({ providedIn: 'root' })
export class WhatsNewService {
  readonly options: WhatsNewOptions = {
    width: '500px',
    customStyle: { boxShadow: '0px 0px 10px 5px #111', backgroundColor: '#333', textColor: '#eee' },
  };

  private readonly dialogState = new BehaviorSubject<boolean>(false);
  /** Whether the overlay is shown; false at start. */
  readonly dialogState$: Observable<boolean> = this.dialogState.asObservable();

  /** The pages of exactly this version text, or an empty list. */
  getModalsByVersion(version: string): WhatsNewPage[] {
    return Object.hasOwn(MODALS, version) ? MODALS[version] : [];
  }

  changeDialogVisibleState(visible: boolean): void {
    this.dialogState.next(visible);
  }
}
