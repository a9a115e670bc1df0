// Public face of the central store.

export * from './playlists.actions';
export * from './playlists.reducer';
export * from './playlists.selectors';
export * from './playlists.state';
export * from './providers';
