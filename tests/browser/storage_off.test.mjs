// A data folder that takes no writes (a full or read-only disk) does not
// keep the artist from the workspace: the program starts, opens its window
// through a private page outside the data folder, the page shows what is
// stored and says that saving is off and why, and saves again by itself
// once the folder takes writes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { launchBrowser } from './support/browser.mjs';
import { requireBuilt, trackwellExe } from './support/paths.mjs';
import { APP_URL, startTrackwell } from './support/trackwell.mjs';
import { eventually, starterDocument, storeDocument } from './support/workspace.mjs';

const text = (page, id) => page.locator(`#${id}`).textContent();

// Each file the program replaces is written under its name with ".tmp"
// first; a folder in that place refuses every write, as a full disk does.
const WRITTEN = ['launch-secret', 'secure-state.bin', 'open-window.html'];

test('saving is off while the data folder takes no writes, and resumes once it does', async (t) => {
  requireBuilt(trackwellExe, 'Trackwell executable');
  const trackwell = await startTrackwell();
  t.after(() => trackwell.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());

  // The first run's own window was opened, so the next run's is the second.
  await trackwell.waitForCalls(1);
  const document = { ...starterDocument(), artist: 'Stored Before' };
  await storeDocument(APP_URL, document);
  const folder = path.join(trackwell.env.LOCALAPPDATA, 'Trackwell');
  for (const name of WRITTEN) fs.mkdirSync(path.join(folder, `${name}.tmp`, 'kept'), { recursive: true });
  await trackwell.restart();
  assert.match(trackwell.output(), /Saving is off: .*launch-secret\.tmp/);

  // The window is opened through a page in the user's private run folder.
  const calls = await trackwell.waitForCalls(2);
  assert.equal(calls.length, 2);
  const forwarder = fileURLToPath(calls[1].args[0].slice('--app='.length));
  assert.equal(path.dirname(forwarder), path.join(trackwell.env.XDG_RUNTIME_DIR, 'trackwell'));
  assert.equal(fs.statSync(forwarder).mode & 0o777, 0o600);

  const page = await browser.context.newPage();
  const saves = [];
  page.on('response', (response) => {
    if (new URL(response.url()).pathname === '/api/state' && response.request().method() === 'POST') saves.push(response.status());
  });
  await page.goto(pathToFileURL(forwarder).href);
  await page.waitForURL(APP_URL);
  await page.locator('#startupStatus').waitFor({ state: 'hidden', timeout: 5_000 });
  const stored = await page.evaluate(() => fetch('/api/state').then((response) => response.json()));
  assert.deepEqual({ rev: stored.rev, artist: stored.state.artist }, { rev: 1, artist: 'Stored Before' });

  // Said before anything fails, and why.
  await eventually(() => page.locator('#saveAlert').isVisible(), { what: 'the notice that saving is off' });
  const notice = /^Saving is off: Trackwell cannot write to its data folder \(.+\)\. Free some space on the disk, or make the folder writable, and saving resumes by itself\. Until then, keep this window open or download a backup \(Setup & Data → Backup everything\)\. /;
  assert.equal(await text(page, 'saveAlertTitle'), 'Saving is off.');
  assert.match(await text(page, 'saveAlertText'), notice);
  assert.equal(await text(page, 'saveState'), 'NOT SAVED — make a backup');

  // A change is refused by the disk; the notice still says why.
  await page.click('#newSongTop');
  await eventually(() => saves.length >= 1, { what: 'a save' });
  assert.equal(saves[0], 500);
  assert.equal(await text(page, 'saveAlertTitle'), 'Saving is off.');
  assert.match(await text(page, 'saveAlertText'), notice);

  // The folder takes writes again: the next retry saves the change.
  for (const name of WRITTEN) fs.rmSync(path.join(folder, `${name}.tmp`), { recursive: true });
  await eventually(async () => (await text(page, 'saveState')) === 'Saved securely on this PC', { timeoutMs: 6_000, what: 'the save once the folder takes writes' });
  assert.equal(await page.locator('#saveAlert').isVisible(), false);
  assert.equal(saves.at(-1), 200);
  const status = await page.evaluate(() => fetch('/api/status').then((response) => response.json()));
  assert.equal(status.storage_problem, '');
  await page.close();
});
