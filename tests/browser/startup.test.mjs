// The real program, started as a user would, opens its page in the browser
// and the page finishes start-up under its own Content-Security-Policy.
import assert from 'node:assert/strict';
import test from 'node:test';

import { launchBrowser, watchPage } from './support/browser.mjs';
import { requireBuilt, trackwellExe } from './support/paths.mjs';
import { APP_URL, startTrackwell } from './support/trackwell.mjs';

test('the started program opens its page, which finishes start-up cleanly', async (t) => {
  requireBuilt(trackwellExe, 'Trackwell executable');
  const trackwell = await startTrackwell();
  t.after(() => trackwell.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());

  const page = await browser.context.newPage();
  const { problems } = await watchPage(page);
  const response = await page.goto(APP_URL);
  assert.equal(response.status(), 200);

  await page.locator('#startupStatus').waitFor({ state: 'hidden', timeout: 5_000 });
  assert.equal(await page.locator('#startupStatus').getAttribute('hidden'), '');
  assert.deepEqual(problems, [], trackwell.output());

  // The program opened its own address in a Chromium app window, once.
  const calls = await trackwell.waitForCalls(1);
  assert.deepEqual(calls, [{ program: 'chromium', args: [`--app=${APP_URL}`, '--no-first-run'] }]);
});
