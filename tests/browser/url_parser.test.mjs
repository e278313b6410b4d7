// The page takes some addresses as already serialised without parsing them
// (safeUrl's shortcut). The page runs in Chromium, so Chromium's own URL
// parser must leave every such address exactly as it is.
import assert from 'node:assert/strict';
import test from 'node:test';

import { launchBrowser } from './support/browser.mjs';
import '../page-logic/support/page_logic.mjs';
import { isSerialisedHttps } from '../../page/script/model/model-values.js';
import { addressSamples } from '../page-logic/support/url_samples.mjs';

test('Chromium serialises the addresses safeUrl takes as serialised to themselves', async (t) => {
  const shortcut = addressSamples().filter((text) => isSerialisedHttps(text));
  assert.ok(shortcut.length > 500);
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const page = await browser.context.newPage();
  const changed = await page.evaluate((texts) => texts.filter((text) => new URL(text).href !== text), shortcut);
  assert.deepEqual(changed, []);
});
