// Temporary folders of a test file. Whoever made one removes it when done; what is still there when
// the process ends (a test that failed before its clean-up, an interrupted run) is removed then, also
// on SIGINT, SIGTERM and SIGHUP, after the programs still running have been ended. Screenshots are
// not kept here. CORVANE_E2E_KEEP_TEMP=1 keeps the folders left at the end and lists them.
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const folders = new Set();
const enders = new Set();

/** A new folder in the system's temp folder, named `prefix` and six random characters. */
export function tempDir(prefix) {
  const dir = mkdtempSync(path.join(os.tmpdir(), prefix));
  folders.add(dir);
  return dir;
}

/**
 * Removes a folder. WebKit's helper processes outlive the program for a moment and
 * may still write their caches there, so retry; a folder that stays is reported, not fatal.
 */
export function removeDir(dir) {
  try {
    rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    folders.delete(dir);
  } catch (error) {
    console.warn(`e2e: could not remove ${dir}: ${error.message}`);
  }
}

/**
 * Runs `end` (synchronous: kill what is still running) if the process ends before the
 * returned function is called.
 */
export function atEnd(end) {
  enders.add(end);
  return () => enders.delete(end);
}

function endAll() {
  for (const end of enders) {
    try {
      end();
    } catch {
      // Already gone.
    }
  }
  enders.clear();
  if (process.env.CORVANE_E2E_KEEP_TEMP === '1') {
    if (folders.size > 0) process.stderr.write(`e2e: kept temporary folders:\n  ${[...folders].join('\n  ')}\n`);
    return;
  }
  for (const dir of folders) {
    try {
      // Synchronous here: the process is ending. Helpers just killed may still hold a file a moment.
      rmSync(dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 50 });
    } catch (error) {
      process.stderr.write(`e2e: could not remove ${dir}: ${error.message}\n`);
    }
  }
  folders.clear();
}

process.on('exit', endAll);
for (const [signal, number] of [
  ['SIGINT', 2],
  ['SIGTERM', 15],
  ['SIGHUP', 1],
]) {
  process.once(signal, () => {
    endAll();
    process.exit(128 + number);
  });
}
