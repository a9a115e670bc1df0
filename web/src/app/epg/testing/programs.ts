// Guide programmes for tests.
import type { EpgProgram } from '../../../../shared/host-commands';

/** A programme of channel "One" with no optional fields unless given. */
export function epgProgram(start: string, stop: string, title = 'Show', extra: Partial<EpgProgram> = {}): EpgProgram {
  return { start, stop, title, desc: null, channel: 'One', category: null, icon: null, language: null, ...extra };
}
