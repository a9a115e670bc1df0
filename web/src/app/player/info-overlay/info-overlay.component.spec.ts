import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';

import type { EpgProgram } from '../../../../shared/host-commands';
import { epgProgram } from '../../epg/testing/programs';
import { inZone } from '../../services/testing/time-zone';
import type { ActiveChannel } from '../../state/playlists.state';
import { InfoOverlayComponent } from './info-overlay.component';

const NOW = new Date('2026-12-15T15:15:00.000Z');
const SHOW = epgProgram('2026-12-15T15:00:00.000Z', '2026-12-15T16:00:00.000Z', 'Jornal', { desc: 'Notícias do dia' });
const channel = (name: string, logo = `http://logo/${name}.png`): ActiveChannel =>
  ({ id: name, name, tvg: { id: '', name: '', logo, url: '', rec: '' }, epgParams: '' }) as ActiveChannel;

@Component({
  imports: [InfoOverlayComponent],
  template: `<app-info-overlay [channel]="channel()" [epgProgram]="program()" />`,
})
class HostComponent {
  readonly channel = signal<ActiveChannel | undefined>(channel('Um'));
  readonly program = signal<EpgProgram | undefined>(SHOW);
}

function render() {
  TestBed.configureTestingModule({});
  const fixture = TestBed.createComponent(HostComponent);
  fixture.detectChanges();
  const el: HTMLElement = fixture.nativeElement;
  const band = () => el.querySelector<HTMLElement>('.band');
  const set = (change: (host: HostComponent) => void) => {
    change(fixture.componentInstance);
    fixture.detectChanges();
  };
  const shown = () => {
    fixture.detectChanges();
    return !!band() && !band()!.classList.contains('hidden');
  };
  const filled = () => el.querySelector<HTMLElement>('.filled')!.style.width;
  return { fixture, el, band, set, shown, filled };
}

describe('InfoOverlayComponent', () => {
  inZone('America/Sao_Paulo');
  beforeEach(() => vi.useFakeTimers({ now: NOW }));
  afterEach(() => vi.useRealTimers());

  it('draws title | channel, description, local times and the share still to come', () => {
    const { el, filled } = render();
    expect(el.querySelector('.title')!.textContent!.trim()).toBe('Jornal | Um');
    expect(el.querySelector('.description')!.textContent).toBe('Notícias do dia');
    expect(el.querySelector('.times')!.textContent!.trim()).toBe('12:00 - 13:00');
    expect(filled()).toBe('75%');
  });

  it.each([
    ['just begun', '2026-12-15T15:15:00.000Z', '2026-12-15T16:15:00.000Z', '100%'],
    ['ending now', '2026-12-15T14:15:00.000Z', '2026-12-15T15:15:00.000Z', '0%'],
    ['not begun yet', '2026-12-15T16:00:00.000Z', '2026-12-15T17:00:00.000Z', '100%'],
    ['over', '2026-12-15T13:00:00.000Z', '2026-12-15T14:00:00.000Z', '0%'],
    ['of no length', '2026-12-15T15:00:00.000Z', '2026-12-15T15:00:00.000Z', '0%'],
    ['ending before it starts', '2026-12-15T16:00:00.000Z', '2026-12-15T15:00:00.000Z', '0%'],
    ['with an unreadable time', 'soon', '2026-12-15T16:00:00.000Z', '0%'],
  ])('a programme %s fills %s', (_case, start, stop, width) => {
    const { set, filled } = render();
    set((host) => host.program.set(epgProgram(start, stop)));
    expect(filled()).toBe(width);
  });

  it('shows the band for 4 s after each channel change, counted from the last one', () => {
    const { set, shown } = render();
    expect(shown()).toBe(true);
    vi.advanceTimersByTime(3000);
    set((host) => host.channel.set(channel('Dois')));
    vi.advanceTimersByTime(3999);
    expect(shown()).toBe(true);
    vi.advanceTimersByTime(1);
    expect(shown()).toBe(false);
  });

  it('a new programme on the same channel updates the band without showing it again', () => {
    const { set, shown, el, band } = render();
    vi.advanceTimersByTime(4000);
    set((host) => host.program.set(epgProgram('2026-12-15T15:15:00.000Z', '2026-12-15T15:45:00.000Z', 'Novela')));
    expect(shown()).toBe(false);
    expect(band()).not.toBeNull();
    expect(el.querySelector('.title')!.textContent!.trim()).toBe('Novela | Um');
  });

  it('draws nothing without a programme or without a channel', () => {
    const { set, band } = render();
    set((host) => host.program.set(undefined));
    expect(band()).toBeNull();
    set((host) => {
      host.program.set(SHOW);
      host.channel.set(undefined);
    });
    expect(band()).toBeNull();
  });

  it('hides an image that fails and shows the next one again', () => {
    const { set, el } = render();
    const img = () => el.querySelector('img');
    expect(img()!.getAttribute('src')).toBe('http://logo/Um.png');
    img()!.dispatchEvent(new Event('error'));
    set(() => undefined);
    expect(img()).toBeNull();
    set((host) => host.channel.set(channel('Dois')));
    expect(img()!.getAttribute('src')).toBe('http://logo/Dois.png');
    set((host) => host.program.set({ ...SHOW, icon: 'http://img/show.png' }));
    expect(img()!.getAttribute('src')).toBe('http://img/show.png');
  });
});
