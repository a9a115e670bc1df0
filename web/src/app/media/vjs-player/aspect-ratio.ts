// A control-bar button of our own for VideoJs: a panel with the picture's own ratio, fill, 16:9 and
// 4:3, and a picture-size scale.

import type videojs from 'video.js';

type VideoJs = typeof videojs;
type Player = ReturnType<VideoJs>;

export type AspectMode = 'original' | 'fill' | '16:9' | '4:3';

export const ASPECT_MODES: readonly { mode: AspectMode; label: string }[] = [
  { mode: 'original', label: 'Original' },
  { mode: 'fill', label: 'Fill' },
  { mode: '16:9', label: '16:9' },
  { mode: '4:3', label: '4:3' },
];

export interface AspectBox {
  width: number;
  height: number;
  left: number;
  top: number;
  objectFit: 'contain' | 'fill';
}

const RATIOS: Partial<Record<AspectMode, number>> = { '16:9': 16 / 9, '4:3': 4 / 3 };

/**
 * Where the picture goes in a player of `width` × `height`: the picture's own ratio letterboxed, the
 * whole area filled, or the largest box of a fixed ratio; then scaled by `scale` (0.5 to 1) and centred.
 */
export function aspectBox(width: number, height: number, mode: AspectMode, scale = 1): AspectBox {
  const s = Math.min(1, Math.max(0.5, Number.isFinite(scale) ? scale : 1));
  let w = width;
  let h = height;
  const ratio = RATIOS[mode];
  if (ratio && width > 0 && height > 0) {
    if (width / height > ratio) w = height * ratio;
    else h = width / ratio;
  }
  w *= s;
  h *= s;
  return { width: w, height: h, left: (width - w) / 2, top: (height - h) / 2, objectFit: mode === 'original' ? 'contain' : 'fill' };
}

const PLUGIN = 'aspectRatioPanel';

/** The panel's choice: a mode and a picture-size scale from 0.5 to 1. */
export interface AspectChoice {
  mode: AspectMode;
  scale: number;
}

/** What `player.aspectRatioPanel(options)` takes: the choice it starts with, and who hears the user's changes. */
export interface AspectPanelOptions extends Partial<AspectChoice> {
  changed?: (choice: AspectChoice) => void;
}

/** Registers the plugin once on this VideoJs; `player.aspectRatioPanel(options)` then adds the button. */
export function registerAspectRatioPanel(vjs: VideoJs): void {
  if (vjs.getPlugin(PLUGIN)) return;
  const Button = vjs.getComponent('Button');

  class AspectRatioButton extends Button {
    override buildCSSClass(): string {
      return `vjs-aspect-ratio-button ${super.buildCSSClass()}`;
    }
  }
  vjs.registerComponent('AspectRatioButton', AspectRatioButton);

  vjs.registerPlugin(PLUGIN, function (this: Player, options: AspectPanelOptions = {}) {
    const player = this;
    let mode: AspectMode = options.mode ?? 'original';
    let scale = options.scale ?? 1;
    const changed = () => options.changed?.({ mode, scale });

    const apply = () => {
      const tech = player.el().querySelector<HTMLVideoElement>('.vjs-tech');
      const area = player.el() as HTMLElement;
      if (!tech) return;
      const box = aspectBox(area.clientWidth, area.clientHeight, mode, scale);
      Object.assign(tech.style, {
        width: `${box.width}px`,
        height: `${box.height}px`,
        left: `${box.left}px`,
        top: `${box.top}px`,
        objectFit: box.objectFit,
      });
    };

    const panel = document.createElement('div');
    panel.className = 'vjs-aspect-ratio-panel vjs-hidden';
    for (const { mode: value, label } of ASPECT_MODES) {
      const choice = document.createElement('button');
      choice.type = 'button';
      choice.textContent = label;
      choice.dataset['mode'] = value;
      choice.addEventListener('click', () => {
        mode = value;
        panel.querySelectorAll('button').forEach((b) => b.classList.toggle('vjs-selected', b === choice));
        apply();
        changed();
      });
      if (value === mode) choice.classList.add('vjs-selected');
      panel.appendChild(choice);
    }
    const size = document.createElement('input');
    size.type = 'range';
    size.min = '50';
    size.max = '100';
    size.step = '5';
    size.value = String(Math.round(scale * 100));
    size.setAttribute('aria-label', 'Picture size');
    size.addEventListener('input', () => {
      scale = Number(size.value) / 100;
      apply();
      changed();
    });
    panel.appendChild(size);
    player.el().appendChild(panel);

    const controlBar = (player as unknown as { controlBar: { addChild(name: string, options?: object, index?: number): any; children(): unknown[] } })
      .controlBar;
    const button = controlBar.addChild('AspectRatioButton', {}, controlBar.children().length - 1);
    button.controlText('Aspect ratio');
    const placeholder = button.el().querySelector('.vjs-icon-placeholder');
    if (placeholder) placeholder.innerHTML = '<span class="material-icons" aria-hidden="true">aspect_ratio</span>';
    button.on('click', () => panel.classList.toggle('vjs-hidden'));
    player.on('playerresize', apply);
    player.on('loadedmetadata', apply);
  });
}
