// Extra Vitest settings for `ng test`: the first test of a file renders Material for the first
// time, which takes seconds on a loaded machine, so the 5 s default is too tight.
import { defineConfig } from 'vitest/config';

export default defineConfig({ test: { testTimeout: 20_000 } });
