// Pure rules of the channel list: labels, groups and their order, the favourites view.
import type { Channel } from '../../../../shared/playlist.interface';

/** The reserved id of the cross-playlist favourites; no stored record carries it. */
export const GLOBAL_FAVORITES = 'GLOBAL_FAVORITES';

/** One group: its exact title and its channels in playlist order. */
export type ChannelGroup = [title: string, channels: Channel[]];

/** "12. Globo": the position from 1, then the name, or the unnamed text when the name is empty. */
export function rowLabel(index: number, name: string | null | undefined, unnamed: string): string {
  return `${index + 1}. ${name || unnamed}`;
}

/** Channels by exact group title; the map keeps the order in which each title first occurs. */
export function groupChannels(channels: readonly Channel[]): Map<string, Channel[]> {
  const groups = new Map<string, Channel[]>();
  for (const channel of channels) {
    const title = channel.group?.title ?? '';
    const group = groups.get(title);
    if (group) group.push(channel);
    else groups.set(title, [channel]);
  }
  return groups;
}

const collator = new Intl.Collator();

/** The number formed by every ASCII digit of a title ("1/2 HD 24h" → 1224), or none without digits. */
function titleNumber(title: string): number | undefined {
  const digits = title.replace(/[^0-9]/g, '');
  return digits ? Number(digits) : undefined;
}

/** Two digit-bearing titles compare by number; any other pair by locale collation. */
export function groupsComparator(a: ChannelGroup, b: ChannelGroup): number {
  const left = titleNumber(a[0]);
  const right = titleNumber(b[0]);
  if (left !== undefined && right !== undefined) return left - right;
  return collator.compare(a[0], b[0]);
}

/** The groups in display order; the sort is stable, so ties keep first-occurrence order. */
export function sortedGroups(groups: Map<string, Channel[]>): ChannelGroup[] {
  return [...groups.entries()].sort(groupsComparator);
}

/** Each run of letters and digits with its first character upper case and the rest lower case. */
export function titleCase(text: string): string {
  return text.replace(/[\p{L}\p{N}]+/gu, (word) => word.charAt(0).toUpperCase() + word.slice(1).toLowerCase());
}

/** The favourite ids' channels in the ids' order; ids without a channel are left out. */
export function favoriteChannels(ids: readonly unknown[], byId: ReadonlyMap<string, Channel>): Channel[] {
  const found: Channel[] = [];
  for (const id of ids) {
    const channel = typeof id === 'string' ? byId.get(id) : undefined;
    if (channel) found.push(channel);
  }
  return found;
}
