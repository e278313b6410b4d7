// Headless Chromium from the system for the page tests, with a fresh
// profile each time, and a record of everything that went wrong in a page.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { chromium } from 'playwright-core';

const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** Resolves to { context, close() }; close() also removes the profile. */
export async function launchBrowser() {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'trackwell-chromium-'));
  try {
    const context = await chromium.launchPersistentContext(userDataDir, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: CHROMIUM_ARGS,
    });
    return {
      context,
      async close() {
        await context.close();
        fs.rmSync(userDataDir, { recursive: true, force: true });
      },
    };
  } catch (error) {
    fs.rmSync(userDataDir, { recursive: true, force: true });
    throw error;
  }
}

/**
 * Collects console errors, uncaught page errors and Content-Security-Policy
 * violations of the page from now on. Call before the first navigation.
 * Returns { problems: string[], consoleMessages: {type, text}[] }.
 */
export async function watchPage(page) {
  const problems = [];
  const consoleMessages = [];
  page.on('console', (message) => {
    consoleMessages.push({ type: message.type(), text: message.text() });
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
    else if (/content security policy/i.test(message.text())) problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`uncaught: ${error.message}`));
  // Reported through a binding rather than the console, so a violation is
  // seen even where the browser would not log it.
  await page.exposeBinding('reportPolicyViolation', (_source, text) => problems.push(`policy violation: ${text}`));
  await page.addInitScript(() => {
    document.addEventListener(
      'securitypolicyviolation',
      (event) => window.reportPolicyViolation(`${event.violatedDirective} blocked ${event.blockedURI || 'inline'}`),
      true,
    );
  });
  return { problems, consoleMessages };
}
