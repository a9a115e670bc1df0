#!/usr/bin/env node
// Applies our local fixes to installed packages, in place under node_modules. Run after every
// install and before every build or test (package.json's postinstall, prebuild and pretest, and
// scripts/setup); idempotent. A fix whose target text is missing stops the run: the package
// changed and the fix must be looked at again, not silently dropped.
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const web = path.dirname(path.dirname(fileURLToPath(import.meta.url)));

const FIXES = [
  {
    // ArtPlayer 5.4.0 adds its fullscreen listeners on document at each instance's first
    // loadedmetadata and never removes them, so every destroyed instance stays reachable with its
    // video element. Add them through the instance's own event list, which destroy() empties.
    file: 'node_modules/artplayer/dist/artplayer.mjs',
    version: ['node_modules/artplayer/package.json', '5.4.0'],
    edits: [
      [
        '  const nativeScreenfull = (art2) => {\n    screenfull.on("change", () => {',
        '  const nativeScreenfull = (art2) => {\n    art2.events.proxy(document, nativeAPI.fullscreenchange, () => {',
      ],
      [
        '    screenfull.on("error", (event) => {\n      art2.emit("fullscreenError", event);',
        '    art2.events.proxy(document, nativeAPI.fullscreenerror, (event) => {\n      art2.emit("fullscreenError", event);',
      ],
    ],
  },
];

let failed = false;
for (const { file, version, edits } of FIXES) {
  const target = path.join(web, file);
  const [manifest, wanted] = version;
  const installed = JSON.parse(readFileSync(path.join(web, manifest), 'utf8')).version;
  if (installed !== wanted) {
    console.error(`patches: ${file} is for version ${wanted}, ${installed} is installed; look at the fix again`);
    failed = true;
    continue;
  }
  let text = readFileSync(target, 'utf8');
  let changed = false;
  for (const [before, after] of edits) {
    if (text.includes(after)) continue;
    const at = text.indexOf(before);
    if (at < 0 || text.indexOf(before, at + 1) >= 0) {
      console.error(`patches: ${file}: the text to fix is not there once:\n${before}`);
      failed = true;
      continue;
    }
    text = text.replace(before, after);
    changed = true;
  }
  if (changed) {
    writeFileSync(target, text);
    console.log(`patches: fixed ${file}`);
  }
}
process.exit(failed ? 1 : 0);
