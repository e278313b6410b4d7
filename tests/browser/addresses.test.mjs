// Sections with addresses against the real program: Back, Forward and a
// reload keep the section, an unknown address opens the Overview, and the
// stat cards lead to the Tracker filtered to what they count, with Back
// returning to the card.
import assert from 'node:assert/strict';
import test from 'node:test';

import { axeViolations } from './support/axe.mjs';
import { launchBrowser } from './support/browser.mjs';
import { requireBuilt, trackwellExe } from './support/paths.mjs';
import { entryOf, saveShots } from './support/scout_pitch.mjs';
import { startTrackwell } from './support/trackwell.mjs';
import { openWorkspace, starterDocument, storeDocument } from './support/workspace.mjs';

function workspace() {
  return {
    ...starterDocument(),
    songs: [{ id: 'night', title: 'Night Drive', url: '', genre: 'Trap', mood: '', about: '' }],
    activeSong: 'night',
    entries: [
      entryOf('e1', 'night', 'fog', 'saved'),
      entryOf('e2', 'night', 'run', 'submitted', { spent: 6 }),
      entryOf('e3', 'night', 'sad', 'followup'),
      entryOf('e4', 'night', 'box', 'accepted', { streams: 1200, listeners: 90, spent: 20 }),
      entryOf('e5', 'night', 'trap', 'declined', { listeners: 15 }),
    ],
  };
}

const activeSection = (page) => page.locator('#workspace > section.page.active').getAttribute('id');
const hash = (page) => new URL(page.url()).hash;
const rowIds = (page) => page.locator('#trackerTable [data-editentry]').evaluateAll((buttons) => buttons.map((button) => button.dataset.editentry));
const where = async (page) => [await activeSection(page), hash(page)];

test('sections with addresses against the real program', async (t) => {
  requireBuilt(trackwellExe, 'Trackwell executable');
  const trackwell = await startTrackwell();
  t.after(() => trackwell.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  await storeDocument(trackwell.url, workspace());

  await t.test('Back, Forward and a reload keep the section; an unknown address opens the Overview', async (t) => {
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    // The launch address lands on the Overview, without an address of its own.
    assert.deepEqual(await where(page), ['page-home', '']);
    await page.click('[data-page="scout"]');
    await page.click('[data-page="reports"]');
    await page.click('[data-page="settings"]');
    assert.deepEqual(await where(page), ['page-settings', '#settings']);
    await page.goBack();
    assert.deepEqual(await where(page), ['page-reports', '#reports']);
    assert.equal(await page.textContent('#crumbPage'), 'Results');
    await page.goBack();
    assert.deepEqual(await where(page), ['page-scout', '#scout']);
    await page.goForward();
    assert.deepEqual(await where(page), ['page-reports', '#reports']);
    await page.reload();
    await page.locator('#startupStatus').waitFor({ state: 'hidden' });
    assert.deepEqual(await where(page), ['page-reports', '#reports']);
    assert.equal(await page.getAttribute('[data-page="reports"]', 'aria-current'), 'page');
    await page.goBack();
    await page.goBack();
    assert.deepEqual(await where(page), ['page-home', '']);

    for (const [address, shown] of [['#nowhere', '#home'], ['#tracker?status=bogus', '#tracker'], ['#pitch', '#pitch']]) {
      await page.goto(new URL(address, trackwell.url).href);
      await page.reload();
      await page.locator('#startupStatus').waitFor({ state: 'hidden' });
      assert.equal(hash(page), shown, address);
      assert.equal(await activeSection(page), `page-${shown.slice(1).split('?')[0]}`, address);
    }
    assert.deepEqual(problems, []);
  });

  await t.test('a stat card opens the Tracker filtered to what it counts, and Back returns', async (t) => {
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    // From the Overview, by keyboard: the card is a link.
    const submitted = page.locator('#homeStats a', { hasText: 'Pitches submitted' });
    assert.equal(await submitted.getAttribute('href'), '#tracker?status=sent');
    await submitted.focus();
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('page-tracker').classList.contains('active'));
    assert.deepEqual(await where(page), ['page-tracker', '#tracker?status=sent']);
    assert.equal(await page.inputValue('#trackFilter'), 'sent');
    assert.deepEqual(await rowIds(page), ['run', 'sad', 'box', 'trap']);
    // The Tracker's own figures, each to its list; the card's number is the list's length.
    const cases = [
      ['Waiting on reply', '#tracker?status=waiting', ['run', 'sad']],
      ['Spent', '#tracker?status=spent', ['run', 'box']],
      ['On shortlist', '#tracker', ['fog', 'run', 'sad', 'box', 'trap']],
    ];
    for (const [label, address, ids] of cases) {
      await page.click(`#trackerStats a:has-text("${label}")`);
      // The hash changes at the click, the list once the browser has told
      // the page: both, before the rows are read.
      await page.waitForFunction((wanted) => location.hash === wanted &&
        document.getElementById('trackFilter').value === (new URLSearchParams(wanted.split('?')[1]).get('status') || ''), address);
      assert.deepEqual(await rowIds(page), ids, label);
    }
    assert.equal(await page.locator('#trackerStats a', { hasText: 'Waiting on reply' }).locator('strong').textContent(), '2');
    await page.goBack();
    assert.equal(await page.inputValue('#trackFilter'), 'spent');
    await page.goBack();
    await page.goBack();
    assert.equal(await page.inputValue('#trackFilter'), 'sent');
    await page.goBack();
    assert.deepEqual(await where(page), ['page-home', '']);
    assert.ok(await page.locator('#homeStats a', { hasText: 'Pitches submitted' }).isVisible());

    // From Results; choosing in the filter changes the address in place.
    await page.click('[data-page="reports"]');
    await page.click('#reportStats a:has-text("Unique listeners logged")');
    // The hash changes at the click, the list once the browser has told the page.
    await page.waitForFunction(() => location.hash === '#tracker?status=listeners' &&
      document.getElementById('trackFilter').value === 'listeners');
    assert.deepEqual(await rowIds(page), ['box', 'trap']);
    await page.selectOption('#trackFilter', 'declined');
    assert.equal(hash(page), '#tracker?status=declined');
    await page.reload();
    await page.locator('#startupStatus').waitFor({ state: 'hidden' });
    assert.equal(await page.inputValue('#trackFilter'), 'declined');
    assert.deepEqual(await rowIds(page), ['trap']);
    await page.goBack();
    assert.deepEqual(await where(page), ['page-reports', '#reports']);
    assert.deepEqual(await axeViolations(page), []);
    await page.goForward();
    await saveShots(page, 'tracker-filtered');
    assert.deepEqual(problems, []);
  });
});
