// The real program, started as a user would, opens its page in the browser
// through a private page that forwards it to a one-time launch address; the
// page finishes start-up under its own Content-Security-Policy. A window the
// program did not open is let in to nothing and says how to get in.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { pathToFileURL } from 'node:url';

import { axeViolations } from './support/axe.mjs';
import { launchBrowser, watchPage } from './support/browser.mjs';
import { requireBuilt, trackwellExe } from './support/paths.mjs';
import { saveShots } from './support/scout_pitch.mjs';
import { APP_URL, apiFetch, startTrackwell } from './support/trackwell.mjs';
import { eventually, isQuietUpdateCheckWithoutFeed, readStored } from './support/workspace.mjs';

const LOCKED_HEADING = 'Open your workspace from Trackwell';
const LOCKED_TEXT = [
  'To keep your workspace private, Trackwell lets in only the window it opens itself.',
  'Start Trackwell again (double-click Trackwell.exe): it opens your workspace in a new window. You can close this one.',
];
// What Chromium itself logs for the refused reads of a window that was not
// let in: the status and the stored workspace, asked for together.
const refusedRead = (text) => /^Failed to load resource: the server responded with a status of 401 .*\/api\/(status|state)\)$/.test(text);

test('the started program opens its page through a private launch address', async (t) => {
  requireBuilt(trackwellExe, 'Trackwell executable');
  const trackwell = await startTrackwell();
  t.after(() => trackwell.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());

  // The program opened a file of its own in a Chromium app window, once:
  // every account can read a command line, so the code is not on it.
  const forwarder = path.join(trackwell.env.LOCALAPPDATA, 'Trackwell', 'open-window.html');
  const calls = await trackwell.waitForCalls(1);
  assert.deepEqual(calls, [{ program: 'chromium', args: [`--app=${pathToFileURL(forwarder).href}`, '--no-first-run'] }]);
  assert.equal(fs.statSync(forwarder).mode & 0o777, 0o600);

  await t.test('the window the program opened is let in and starts cleanly', async () => {
    const page = await browser.context.newPage();
    const { problems } = await watchPage(page, { expected: isQuietUpdateCheckWithoutFeed });
    await page.goto(pathToFileURL(forwarder).href);
    await page.waitForURL(APP_URL);
    await page.locator('#startupStatus').waitFor({ state: 'hidden', timeout: 5_000 });
    // The first start's document is saved through it.
    await eventually(async () => (await page.locator('#saveState').textContent()) === 'Saved securely on this PC', { what: 'the first save' });
    assert.equal((await readStored(APP_URL)).rev, 1);
    // The session is the browser's alone: the page's script cannot read it.
    assert.equal(await page.evaluate(() => document.cookie), '');
    const [cookie] = await browser.context.cookies(APP_URL);
    assert.deepEqual({ name: cookie.name, httpOnly: cookie.httpOnly, sameSite: cookie.sameSite, path: cookie.path },
      { name: 'trackwell_session', httpOnly: true, sameSite: 'Strict', path: '/' });
    await page.close();
    assert.deepEqual(problems, [], trackwell.output());
  });

  await t.test('a window the program did not open says how to get in, and gets nothing', async () => {
    const other = await launchBrowser();
    t.after(() => other.close());
    for (const address of [APP_URL, pathToFileURL(forwarder).href]) {
      const page = await other.context.newPage();
      const { problems } = await watchPage(page, { expected: refusedRead });
      const requests = [];
      page.on('request', (request) => requests.push(new URL(request.url()).pathname));
      // The address typed or bookmarked, and the forwarding page's code once
      // used: both end on the page with no session.
      await page.goto(address);
      await page.waitForURL(APP_URL);
      await page.locator('.endstate h1').waitFor();
      assert.equal(await page.locator('.endstate h1').textContent(), LOCKED_HEADING);
      assert.deepEqual(await page.locator('.endstate p').allTextContents(), LOCKED_TEXT);
      assert.equal(await page.evaluate(() => document.activeElement.textContent), LOCKED_HEADING);
      if (address === APP_URL) {
        await saveShots(page, 'locked');
        for (const width of [1400, 420]) {
          await page.setViewportSize({ width, height: 900 });
          assert.deepEqual(await axeViolations(page), [], `the way in at ${width} px`);
        }
      }
      // Past the quiet update check: nothing else is asked.
      await page.waitForTimeout(4_000);
      assert.deepEqual(requests.filter((p) => p.startsWith('/api/')), ['/api/status', '/api/state']);
      assert.deepEqual(problems, []);
      await page.close();
    }
    // The artist's own window is still let in.
    assert.equal((await apiFetch(`${APP_URL}api/status`)).status, 200);
  });

  await t.test('after a restart the old window waits until the program opens its new one, then saves again', async () => {
    const page = await browser.context.newPage();
    // Refused requests, and those sent while the program restarts, are what
    // this case is about.
    const { problems } = await watchPage(page, {
      expected: (text) => / status of (401|403) |ERR_CONNECTION_(REFUSED|RESET)/.test(text) || isQuietUpdateCheckWithoutFeed(text),
    });
    await page.goto(pathToFileURL(forwarder).href);
    await page.waitForURL(APP_URL);
    await page.locator('#startupStatus').waitFor({ state: 'hidden', timeout: 5_000 });
    // The stored workspace on screen, so the restart below meets a window
    // at work rather than one still starting.
    await page.locator('#workspace[aria-busy="true"]').waitFor({ state: 'detached', timeout: 30_000 });
    await trackwell.restart();
    await page.click('#newSongTop');
    await page.locator('#saveAlert').waitFor({ state: 'visible', timeout: 5_000 });
    assert.equal(await page.locator('#saveAlertTitle').textContent(), 'Changes are not saved.');
    assert.match(await page.locator('#saveAlertText').textContent(),
      /^Trackwell was started again and lets in only the window it opens, so this one waits\. Once that window is open in this browser, this one saves again; it tries every 2 seconds\./);
    assert.equal(await page.locator('#saveState').textContent(), 'NOT SAVED — make a backup');
    assert.equal(await page.locator('#saveReload').isVisible(), false);
    // The restarted program's own window, in this browser.
    const opened = await browser.context.newPage();
    await opened.goto(pathToFileURL(forwarder).href);
    await opened.waitForURL(APP_URL);
    await eventually(async () => (await page.locator('#saveState').textContent()) === 'Saved securely on this PC', { timeoutMs: 15_000, what: 'the old window saving again' });
    assert.equal((await readStored(APP_URL)).state.songs.length, 2);
    assert.deepEqual(problems, []);
    await opened.close();
    await page.close();
  });
});
