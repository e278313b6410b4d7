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

// Chromium writes into HOME and the XDG folders (its NSS database, caches),
// so those point into the same temporary folder as the profile.
function browserEnvironment(root) {
  const env = { ...process.env };
  for (const name of Object.keys(env)) {
    if (name.startsWith('XDG_')) delete env[name];
  }
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const folder = (name) => {
    const dir = path.join(root, name);
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    return dir;
  };
  return {
    ...env,
    HOME: folder('home'),
    XDG_CONFIG_HOME: folder('xdg/config'),
    XDG_DATA_HOME: folder('xdg/data'),
    XDG_CACHE_HOME: folder('xdg/cache'),
    XDG_RUNTIME_DIR: folder('xdg/runtime'),
  };
}

/** Resolves to { context, close() }; close() also removes the profile. */
export async function launchBrowser() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'trackwell-chromium-'));
  try {
    const context = await chromium.launchPersistentContext(path.join(root, 'profile'), {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: CHROMIUM_ARGS,
      env: browserEnvironment(root),
    });
    return {
      context,
      async close() {
        await context.close();
        fs.rmSync(root, { recursive: true, force: true });
      },
    };
  } catch (error) {
    fs.rmSync(root, { recursive: true, force: true });
    throw error;
  }
}

/**
 * Collects console errors, uncaught page errors and Content-Security-Policy
 * violations of the page from now on. Call before the first navigation.
 * expected(text), when given, names console errors the test environment
 * causes on purpose; they are left out of problems.
 * Returns { problems: string[], consoleMessages: {type, text}[] }.
 */
export async function watchPage(page, { expected = () => false } = {}) {
  const problems = [];
  const consoleMessages = [];
  page.on('console', (message) => {
    consoleMessages.push({ type: message.type(), text: message.text() });
    // A failed load names its address only in the message's location.
    const where = message.location()?.url;
    const text = where && message.text().startsWith('Failed to load resource') ? `${message.text()} (${where})` : message.text();
    if (message.type() === 'error' && !expected(text)) problems.push(`console error: ${text}`);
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
