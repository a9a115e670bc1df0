// Debian's chromium through playwright-core, for the browser edition.
import path from 'node:path';

import { chromium } from 'playwright-core';
import { removeDir, tempDir } from './temp.mjs';

export const CHROMIUM_BIN = process.env.CORVANE_CHROMIUM || '/usr/bin/chromium';

// Headless is passed through playwright's own option; these are the rest.
export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--autoplay-policy=no-user-gesture-required',
];

/**
 * Starts chromium with a fresh profile folder.
 * @returns {Promise<{context: import('playwright-core').BrowserContext, page: import('playwright-core').Page, close: () => Promise<void>}>}
 */
export async function launchBrowser(options = {}) {
  const userDataDir = tempDir('corvane-e2e-chromium-');
  let context;
  try {
    context = await chromium.launchPersistentContext(userDataDir, {
      executablePath: CHROMIUM_BIN,
      headless: true,
      args: CHROMIUM_ARGS,
      viewport: { width: 1280, height: 800 },
      ...options,
    });
  } catch (error) {
    removeDir(userDataDir);
    throw error;
  }
  const page = context.pages()[0] ?? (await context.newPage());
  return {
    context,
    page,
    close: async () => {
      await context.close().catch(() => {});
      removeDir(userDataDir);
    },
  };
}

/**
 * Records what a page reports as broken: console errors, uncaught exceptions,
 * failed requests and HTTP error responses.
 * @returns {{problems: string[]}}
 */
export function watchPageProblems(page) {
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()} (${request.failure()?.errorText})`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  return { problems };
}
