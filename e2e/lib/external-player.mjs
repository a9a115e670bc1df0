// Real external players from the real window: mpv kept headless, and the player setting stored as the page does.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { withKeyValueStore } from './page-storage.mjs';

/** mpv without window or sound, looping until closed, read from the profile's XDG config folder. */
export function configureHeadlessMpv(profileDir) {
  mkdirSync(path.join(profileDir, 'config', 'mpv'), { recursive: true });
  writeFileSync(path.join(profileDir, 'config', 'mpv', 'mpv.conf'), 'vo=null\nao=null\nloop-file=inf\n');
}

/** Merges `fields` into the stored settings record, once start-up has written its own. */
export async function storeSettings(driver, fields) {
  await driver.wait(async () => (await keyValue(driver, 'get'))?.value !== undefined, 15_000, 'start-up never stored its settings');
  const stored = await keyValue(driver, 'get');
  const result = await keyValue(driver, 'put', { ...stored.value, ...fields });
  assert.equal(result.error, undefined);
}

function keyValue(driver, operation, record) {
  return operation === 'put'
    ? withKeyValueStore(driver, `(store, record) => store.put(record, 'settings')`, record)
    : withKeyValueStore(driver, `(store) => store.get('settings')`);
}
