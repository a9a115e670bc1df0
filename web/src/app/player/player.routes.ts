// Routes of the M3U live-TV page; its three addresses share one lazily loaded screen.
import { Routes } from '@angular/router';

const videoPlayer = () => import('./video-player.component').then((m) => m.VideoPlayerComponent);

export const playerRoutes: Routes = [
  { path: 'playlists', loadComponent: videoPlayer },
  { path: 'iptv', loadComponent: videoPlayer },
  { path: 'playlists/:id', loadComponent: videoPlayer },
];

/** A page only tests open: registered under automation and linked from nowhere. */
export const playerCheckRoutes: Routes = [
  { path: '__player-check', loadComponent: () => import('./player-check/player-check.component').then((m) => m.PlayerCheckComponent) },
];
