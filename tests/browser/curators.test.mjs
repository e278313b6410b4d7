// A curator's record against the real program: an answered pitch is never
// turned back by one click (Pitch, Tracker), and the reply day is shown,
// set and kept.
import assert from 'node:assert/strict';
import test from 'node:test';

import { launchBrowser } from './support/browser.mjs';
import { requireBuilt, trackwellExe } from './support/paths.mjs';
import { entryOf } from './support/scout_pitch.mjs';
import { startTrackwell } from './support/trackwell.mjs';
import { dayFromToday, eventually, openWorkspace, readStored, starterDocument, storeDocument } from './support/workspace.mjs';

const stored = async (url) => (await readStored(url)).state;

// Every question the page asks, answered as `answer` says at the time.
function answerQuestions(page) {
  const asked = { seen: [], answer: false };
  page.on('dialog', (dialog) => {
    asked.seen.push([dialog.type(), dialog.message()]);
    if (asked.answer) dialog.accept();
    else dialog.dismiss();
  });
  return asked;
}

function answered() {
  const workspace = {
    ...starterDocument(),
    selection: 'heartbreak',
    entries: [entryOf('e1', 'song1', 'heartbreak', 'accepted', { sent: '2026-12-20', replied: '2027-01-03' })],
  };
  workspace.songs[0].title = 'Slow Burn';
  workspace.songs[0].url = 'https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC';
  return workspace;
}

test('a curator\'s record against the real program', async (t) => {
  requireBuilt(trackwellExe, 'Trackwell executable');
  const trackwell = await startTrackwell();
  t.after(() => trackwell.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());

  await t.test('an accepted entry is not turned back by Pitch or the Tracker without a question', async (t) => {
    await storeDocument(trackwell.url, answered());
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    const asked = answerQuestions(page);
    await page.click('[data-page="pitch"]');
    // The main action of an answered pitch opens its record, not a new submission.
    assert.equal(await page.locator('#markSent').textContent(), 'Mark as submitted again…');
    await page.click('#markSent');
    assert.equal(asked.seen.length, 1, 'sending again asks first');
    asked.seen.length = 0;
    await page.waitForTimeout(700);
    assert.equal((await stored(trackwell.url)).entries[0].status, 'accepted', 'cancelled: nothing changed');
    const update = page.locator('#pitchAnswered');
    assert.equal(await update.textContent(), 'Change the recorded reply');
    await update.click();
    assert.equal(await page.locator('#editDialog').isVisible(), true);
    assert.equal(await page.inputValue('#editForm [name="replied"]'), '2027-01-03');
    await page.selectOption('#editForm [name="status"]', 'submitted');
    assert.equal(await page.inputValue('#editForm [name="replied"]'), '', 'a pending status has no reply day');
    await page.click('#editForm [type="submit"]');
    assert.equal(asked.seen.length, 1);
    assert.match(asked.seen[0][1], /^This pitch is recorded as Accepted on 3 January( 2027)?\. Change it to Submitted and discard that reply\?$/);
    assert.equal(await page.locator('#editDialog').isVisible(), true, 'cancelled: the dialog stays open');
    await page.click('#cancelEdit');
    await page.waitForTimeout(700);
    assert.deepEqual((await stored(trackwell.url)).entries.map((e) => [e.status, e.replied]), [['accepted', '2027-01-03']]);

    // Asked again and confirmed, the answer goes with its day.
    asked.answer = true;
    await update.click();
    await page.selectOption('#editForm [name="status"]', 'submitted');
    await page.click('#editForm [type="submit"]');
    assert.equal(asked.seen.length, 2);
    const entry = await eventually(async () => {
      const own = (await stored(trackwell.url)).entries[0];
      return own.status === 'submitted' ? own : null;
    }, { what: 'the status changed after the question' });
    assert.equal(Object.hasOwn(entry, 'replied'), false);
    assert.equal(await page.locator('#markSent').textContent(), '✓ Mark as submitted', 'a pending pitch is marked at one click');
    assert.equal(await update.isVisible(), false);
    assert.deepEqual(problems, []);
  });

  await t.test('the Tracker dialog sets the reply day to today for an answer and keeps a typed one', async (t) => {
    await storeDocument(trackwell.url, { ...starterDocument(), entries: [entryOf('e1', 'song1', 'fog', 'submitted', { sent: '2026-12-20' })] });
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    answerQuestions(page);
    await page.click('[data-page="tracker"]');
    await page.click('#trackerTable [data-editentry="fog"]');
    assert.equal(await page.inputValue('#editForm [name="replied"]'), '');
    await page.selectOption('#editForm [name="status"]', 'declined');
    assert.equal(await page.inputValue('#editForm [name="replied"]'), dayFromToday());
    await page.fill('#editForm [name="replied"]', '2027-01-02');
    await page.click('#editForm [type="submit"]');
    await eventually(async () => (await stored(trackwell.url)).entries[0].replied === '2027-01-02', { what: 'the typed reply day stored' });
    await page.click('#trackerTable [data-editentry="fog"]');
    assert.equal(await page.inputValue('#editForm [name="replied"]'), '2027-01-02');
    // Another answer keeps the typed day unless the artist changes it.
    await page.selectOption('#editForm [name="status"]', 'accepted');
    assert.equal(await page.inputValue('#editForm [name="replied"]'), '2027-01-02');
    await page.click('#cancelEdit');
    assert.deepEqual(problems, []);
  });
});
