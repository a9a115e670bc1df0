// Where the harness finds the repository, the program and the built UI.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const E2E_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const REPO_ROOT = path.resolve(E2E_ROOT, '..');

/** The program under test: $CORVANE_BIN, else the build of `make build`. */
export const PROGRAM_BIN = process.env.CORVANE_BIN || path.join(REPO_ROOT, 'build', 'corvane-player');

/** The built browser edition (`npm run build` in web/). */
export const WEB_DIST = path.join(REPO_ROOT, 'web', 'dist', 'browser');
