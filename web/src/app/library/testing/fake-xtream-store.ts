// A signal fake of the library store for the title pages: state as signals, calls recorded.

import { signal } from '@angular/core';
import { vi } from 'vitest';

import { xtreamStreamUrl, type XtreamEpisode, type XtreamVodInfo } from '../../../../shared/xtream-codes';
import type { CurrentPlaylist, DetailsFailure } from '../xtream.store';

export const TEST_PLAYLIST: CurrentPlaylist = { id: 'pl-1', name: 'Account', serverUrl: 'http://tv.test', username: 'alice', password: 's3cret' };

export function fakeXtreamStore(playlist: CurrentPlaylist | null = TEST_PLAYLIST) {
  const selectedItem = signal<Record<string, any> | null>(null);
  const currentPlaylist = signal<CurrentPlaylist | null>(playlist);
  const requirePlaylist = () => {
    const current = currentPlaylist();
    if (!current) throw new Error('No current playlist available');
    return current;
  };
  return {
    selectedItem,
    detailsFailure: signal<DetailsFailure | null>(null),
    currentPlaylist,
    isFavorite: signal(false),
    fetchVodDetailsWithMetadata: vi.fn(),
    fetchSerialDetailsWithMetadata: vi.fn(),
    checkFavoriteStatus: vi.fn(async () => undefined),
    toggleFavorite: vi.fn(async () => true),
    addRecentItem: vi.fn(),
    openPlayer: vi.fn(),
    setSelectedItem: vi.fn((item: Record<string, any> | null) => selectedItem.set(item)),
    constructVodStreamUrl: (item: XtreamVodInfo) =>
      xtreamStreamUrl(requirePlaylist(), 'movie', item.movie_data.stream_id, item.movie_data.container_extension),
    constructEpisodeStreamUrl: (episode: XtreamEpisode) => xtreamStreamUrl(requirePlaylist(), 'series', episode.id, episode.container_extension),
  };
}

export type FakeXtreamStore = ReturnType<typeof fakeXtreamStore>;
