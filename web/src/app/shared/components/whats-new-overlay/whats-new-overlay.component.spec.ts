import { Component, signal } from '@angular/core';
import { TestBed } from '@angular/core/testing';

import { WhatsNewPage, WhatsNewService } from '../../../services/whats-new.service';
import { WhatsNewOverlayComponent } from './whats-new-overlay.component';

describe('what\'s-new pages', () => {
  it.each([
    ['0.14.0', 1],
    ['0.6.0', 3],
    ['0.8.0', 4],
    ['0.14', 0],
    ['v0.14.0', 0],
    ['0.12.0', 0],
    ['2.0.0', 0],
  ])('version %s has %i page(s)', (version, count) => {
    expect(TestBed.inject(WhatsNewService).getModalsByVersion(version)).toHaveLength(count);
  });

  describe('overlay', () => {
    const pages: WhatsNewPage[] = ['One', 'Two', 'Three'].map((label) => ({
      title: `Page ${label}`,
      button: { text: label, textColor: '#ccc', bgColor: '#111' },
    }));

    async function render() {
      const fixture = TestBed.createComponent(HostComponent);
      await fixture.whenStable();
      const element = fixture.nativeElement as HTMLElement;
      return {
        fixture,
        button: () => element.querySelector<HTMLButtonElement>('.whats-new-button'),
        backdrop: () => element.querySelector<HTMLElement>('.whats-new-backdrop')!,
        dots: () => element.querySelectorAll('.whats-new-dot').length,
      };
    }

    it('steps through the pages with each button and closes on the last', async () => {
      const view = await render();
      expect(view.dots()).toBe(3);
      const labels: (string | undefined)[] = [];
      for (let i = 0; i < 3; i++) {
        labels.push(view.button()?.textContent?.trim());
        view.button()!.click();
        await view.fixture.whenStable();
      }
      expect(labels).toEqual(['One', 'Two', 'Three']);
      expect(view.fixture.componentInstance.closed).toBe(1);
    });

    it('closes on a backdrop click from any page', async () => {
      const view = await render();
      view.button()!.click();
      await view.fixture.whenStable();
      view.backdrop().click();
      expect(view.fixture.componentInstance.closed).toBe(1);
    });

    @Component({
      imports: [WhatsNewOverlayComponent],
      template: `<app-whats-new-overlay [items]="items()" [options]="options" (closed)="closed = closed + 1" />`,
    })
    class HostComponent {
      readonly items = signal(pages);
      readonly options = TestBed.inject(WhatsNewService).options;
      closed = 0;
    }
  });
});
