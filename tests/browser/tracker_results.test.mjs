// The Tracker and Results pages against the real program: the stat cards,
// the status filter and its empty state, the entry dialog with its field
// rules, the campaign CSV, and the measured results with the return
// calculator following what the dialog saves.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import test from 'node:test';

import { axeViolations } from './support/axe.mjs';
import { launchBrowser } from './support/browser.mjs';
import { requireBuilt, trackwellExe } from './support/paths.mjs';
import { entryOf, saveShots } from './support/scout_pitch.mjs';
import { startTrackwell } from './support/trackwell.mjs';
import { eventually, openWorkspace, readStored, seedPlaylists, starterDocument, storeDocument } from './support/workspace.mjs';

const stored = async (url) => (await readStored(url)).state;
const seedNamed = (id) => seedPlaylists().find((p) => p.id === id);

function campaign() {
  const playlists = seedPlaylists();
  playlists.find((p) => p.id === 'sad').name = 'أغاني الليل الحزينة جدا للراب العربي الهادئ';
  return {
    ...starterDocument(),
    songs: [
      { id: 'song1', title: 'Night Drive', url: '', genre: 'Trap', mood: '', about: '' },
      { id: 'song2', title: 'Other', url: '', genre: 'Trap', mood: '', about: '' },
    ],
    playlists,
    entries: [
      entryOf('e1', 'song1', 'fog', 'saved'),
      entryOf('e2', 'song1', 'run', 'submitted', { sent: '2026-02-01', spent: 6 }),
      entryOf('e3', 'song1', 'sad', 'accepted', { sent: '2026-02-02', spent: 9, streams: 4000, listeners: 300 }),
      entryOf('e4', 'song1', 'trap', 'followup', { sent: '2026-02-03' }),
      entryOf('e5', 'song2', 'box', 'declined', { spent: 100 }),
    ],
  };
}

async function tracked(t, browser, url, pageName = 'tracker') {
  const opened = await openWorkspace(t, browser, url);
  await opened.page.click(`[data-page="${pageName}"]`);
  return opened;
}

const statCards = (page, id) => page.locator(`#${id} > *`).evaluateAll((cards) =>
  cards.map((card) => [...card.children].map((part) => part.textContent)));

const tableRows = (page) => page.locator('#trackerTable tbody tr').evaluateAll((rows) =>
  rows.map((row) => [...row.cells].slice(0, 6).map((cell) => cell.innerText.replace(/\n+/g, ' | '))));

test('Tracker and Results against the real program', async (t) => {
  requireBuilt(trackwellExe, 'Trackwell executable');
  const trackwell = await startTrackwell();
  t.after(() => trackwell.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());

  await t.test('stat cards, the table in stored order, and the filter with its empty state', async (t) => {
    await storeDocument(trackwell.url, campaign());
    const { page, problems } = await tracked(t, browser, trackwell.url);
    assert.deepEqual(await statCards(page, 'trackerStats'), [
      ['On shortlist', '4', 'Saved or contacted'], ['Sent', '3', 'All non-saved statuses'],
      ['Waiting on reply', '2', 'Submitted or follow-up'], ['Spent', '$15.00', 'Logged review fees'],
    ]);
    assert.deepEqual(await page.locator('#trackerTable th').allTextContents(),
      ['Playlist', 'Status', 'Date sent', 'Spent', 'Streams', 'Listeners', 'Actions']);
    const [fog, run, sad, trap] = ['fog', 'run', 'sad', 'trap'].map((id) => campaign().playlists.find((p) => p.id === id));
    assert.deepEqual(await tableRows(page), [
      [`${fog.name} | Groover`, 'Saved', '—', '—', '—', '—'],
      [`${run.name} | Groover`, 'Submitted', '2026-02-01', '$6.00', '—', '—'],
      [`${sad.name} | Groover`, 'Accepted', '2026-02-02', '$9.00', '4,000', '300'],
      [`${trap.name} | Groover`, 'Follow up', '2026-02-03', '—', '—', '—'],
    ]);
    assert.equal(await page.getByRole('combobox', { name: 'Filter by status' }).count(), 1);
    await page.selectOption('#trackFilter', 'accepted');
    assert.deepEqual((await tableRows(page)).map((row) => row[1]), ['Accepted']);
    await page.selectOption('#trackFilter', 'declined');
    assert.equal(await page.locator('#trackerTable .empty').innerText(),
      '▤\n\nNothing to show in this stage.\n\nSave a playlist in Scout, then use Pitch to contact the curator.\n\nFind playlists →');
    assert.equal((await statCards(page, 'trackerStats'))[0][1], '4', 'the cards still count every entry');
    // The filter keeps its choice across pages and releases.
    await page.click('[data-page="home"]');
    await page.click('[data-page="tracker"]');
    assert.equal(await page.inputValue('#trackFilter'), 'declined');
    await page.selectOption('#activeSong', 'song2');
    assert.deepEqual((await tableRows(page)).map((row) => row[1]), ['Declined']);
    await page.click('#trackerTable [data-pitch="box"]');
    assert.equal(await page.locator('#page-pitch').isVisible(), true, 'Pitch opens for the playlist');
    await eventually(async () => (await stored(trackwell.url)).selection === 'box', { what: 'the playlist selected' });
    await page.click('[data-page="tracker"]');
    await page.selectOption('#trackFilter', 'followup');
    await page.click('#trackerTable [data-nav="scout"]');
    assert.equal(await page.locator('#page-scout').isVisible(), true);
    assert.deepEqual(problems, []);
  });

  await t.test('the dialog saves its fields with their rules, and Results follow (the worked example)', async (t) => {
    await storeDocument(trackwell.url, { ...starterDocument(), entries: [entryOf('e1', 'song1', 'fog', 'submitted', { notes: 'first' })] });
    const { page, problems } = await tracked(t, browser, trackwell.url);
    const dialog = page.locator('#editDialog');

    // Closing with × or Cancel changes nothing.
    await page.click('#trackerTable [data-editentry="fog"]');
    assert.equal(await page.locator('#editTitle').textContent(), `Update • ${seedNamed('fog').name}`);
    assert.equal(await page.inputValue('#editForm [name="status"]'), 'submitted');
    assert.equal(await page.inputValue('#editForm [name="notes"]'), 'first');
    assert.equal(await page.inputValue('#editForm [name="spent"]'), '');
    await page.fill('#editForm [name="notes"]', 'changed');
    await page.click('#cancelEdit');
    assert.equal(await dialog.isVisible(), false);
    await page.click('#trackerTable [data-editentry="fog"]');
    assert.equal(await page.inputValue('#editForm [name="notes"]'), 'first');
    await page.click('#closeEdit');

    // Keyboard only: open, fill, save.
    await page.focus('#trackerTable [data-editentry="fog"]');
    await page.keyboard.press('Enter');
    await page.selectOption('#editForm [name="status"]', 'accepted');
    await page.fill('#editForm [name="sent"]', '2026-03-04');
    await page.fill('#editForm [name="spent"]', '2000000');
    await page.fill('#editForm [name="streams"]', '10000');
    await page.fill('#editForm [name="listeners"]', '1000');
    await page.fill('#editForm [name="playlistUrl"]', 'http://open.spotify.com/playlist/plain');
    await page.fill('#editForm [name="notes"]', 'Placed at #3');
    await page.click('#editForm [type="submit"]');
    assert.equal(await page.locator('#toast').textContent(), 'Campaign results saved');
    assert.equal(await dialog.isVisible(), false);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.editentry), 'fog', 'the focus is back on the row\'s button');
    assert.deepEqual((await tableRows(page))[0].slice(1), ['Accepted', '2026-03-04', '$1000000.00', '10,000', '1,000']);
    const saved = await eventually(async () => {
      const entry = (await stored(trackwell.url)).entries[0];
      return entry.status === 'accepted' ? entry : null;
    }, { what: 'the entry stored' });
    // A final answer keeps the day it was recorded.
    assert.deepEqual(saved, entryOf('e1', 'song1', 'fog', 'accepted', {
      sent: '2026-03-04', spent: 1000000, streams: 10000, listeners: 1000, playlistUrl: '', notes: 'Placed at #3',
      replied: new Date().toLocaleDateString('en-CA'),
    }));

    // The worked example: 10,000 streams at 0.003 against 20, 40, 30 and no spend.
    const cases = [['20', '+50.0%', '$20.00', '$0.02', '$0.02'], ['40', '-25.0%', '$40.00', '$0.04', '$0.04'],
      ['30', '0.0%', '$30.00', '$0.03', '$0.03'], ['', '—', '$0.00', '—', '$0.00']];
    for (const [spent, gain, spend, pill, perListener] of cases) {
      await page.click('[data-page="tracker"]');
      await page.click('#trackerTable [data-editentry="fog"]');
      await page.fill('#editForm [name="spent"]', spent);
      await page.keyboard.press('Enter');
      await page.click('[data-page="reports"]');
      assert.deepEqual(await statCards(page, 'reportStats'), [
        ['Real streams logged', '10,000', 'From entries where you entered results'],
        ['Unique listeners logged', '1,000', 'Across logged entries (may overlap)'],
        ['Measured placements', '1 / 1', 'Entries with a stream number'],
      ]);
      assert.equal(await page.locator('#reportRows .pill').textContent(), `${pill === '—' ? '—' : pill} / listener`, `pill at ${spent}`);
      assert.deepEqual(await page.locator('#roiSummary .detailbox').evaluateAll((boxes) => boxes.map((box) => [...box.children].map((p) => p.textContent))), [
        ['Illustrative gross revenue', '$30.00'], ['Recorded spend', spend], ['Illustrative gross return vs cost', gain],
        ['Cost per measured listener', perListener],
      ], `spend ${spent}`);
    }
    assert.equal(await page.locator('#reportRows .pill').getAttribute('title'), 'Review cost divided by recorded listeners');
    assert.equal(await page.locator('#reportRows small').textContent(), '10,000 streams · 1,000 unique listeners');
    assert.equal(await page.locator('#reportRows .avatar').textContent(), seedNamed('fog').name.slice(0, 2).toUpperCase());
    await eventually(async () => (await stored(trackwell.url)).entries[0].spent === null, { what: 'an emptied amount stored as unknown' });

    // The value per stream: typed, saved, and the revenue follows; cleared is 0.
    await page.fill('#streamValue', '0.005');
    assert.equal(await page.locator('#roiSummary .detailbox strong').first().textContent(), '$50.00');
    await eventually(async () => (await stored(trackwell.url)).payout === 0.005, { what: 'the value stored' });
    await page.fill('#streamValue', '');
    assert.equal(await page.locator('#roiSummary .detailbox strong').first().textContent(), '$0.00');
    await eventually(async () => (await stored(trackwell.url)).payout === 0, { what: 'the cleared value stored as 0' });
    assert.deepEqual(problems, []);
  });

  await t.test('Results: placements whatever their status, and the empty state', async (t) => {
    await storeDocument(trackwell.url, {
      ...starterDocument(),
      payout: 0.004,
      entries: [
        entryOf('e1', 'song1', 'fog', 'declined', { listeners: 50, spent: 5 }),
        entryOf('e2', 'song1', 'run', 'accepted', { streams: 0 }),
        entryOf('e3', 'song1', 'box', 'saved', { streams: 100 }),
        entryOf('e4', 'song1', 'trap', 'accepted'),
      ],
    });
    const { page, problems } = await tracked(t, browser, trackwell.url, 'reports');
    assert.equal(await page.inputValue('#streamValue'), '0.004', 'the stored value once the document arrives');
    assert.deepEqual((await statCards(page, 'reportStats'))[2], ['Measured placements', '2 / 2', 'Entries with a stream number']);
    assert.deepEqual(await page.locator('#reportRows small').allTextContents(),
      ['— streams · 50 unique listeners', '0 streams · — unique listeners', '100 streams · — unique listeners']);
    assert.deepEqual(await page.locator('#reportRows .pill').allTextContents(), ['$0.10 / listener', '— / listener', '— / listener']);

    await storeDocument(trackwell.url, starterDocument());
    await page.reload();
    await page.click('[data-page="reports"]');
    assert.equal(await page.locator('#reportRows .empty').innerText(),
      '▥\n\nNo actual performance data recorded yet.\n\nOnce placed, enter measured playlist streams and listeners in the Tracker.\n\nOpen Tracker →');
    assert.equal(await page.locator('#roiSummary .detailbox strong').nth(1).textContent(), '$0.00');
    await page.click('#reportRows [data-nav="tracker"]');
    assert.equal(await page.locator('#page-tracker').isVisible(), true);
    assert.deepEqual(problems, []);
  });

  await t.test('"Export CSV" downloads the active release\'s campaign', async (t) => {
    const workspace = campaign();
    workspace.entries[0].notes = '=HYPERLINK("x")';
    await storeDocument(trackwell.url, workspace);
    const { page, problems } = await tracked(t, browser, trackwell.url);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#exportResults')]);
    assert.equal(download.suggestedFilename(), 'trackwell_campaign.csv');
    const text = fs.readFileSync(await download.path(), 'utf8');
    const sad = workspace.playlists.find((p) => p.id === 'sad');
    const lines = text.split('\r\n');
    assert.equal(lines.length, 5);
    assert.equal(lines[0], '"artist","song","playlist","curator","platform","status","submitted","spent","streams","listeners","submission_url","playlist_url","notes"');
    assert.ok(lines[1].endsWith(`,"'=HYPERLINK(""x"")"`));
    assert.equal(lines[3], `"Vero Lanz","Night Drive","${sad.name}","${sad.curator}","Groover","accepted","2026-02-02","9","4000","300","${sad.url}","${sad.spotify}",""`);
    assert.ok(!text.endsWith('\n'));
    assert.deepEqual(problems, []);
  });

  await t.test('axe finds nothing on the open dialog and the empty states, wide or narrow', async (t) => {
    await storeDocument(trackwell.url, campaign());
    const { page, problems } = await tracked(t, browser, trackwell.url);
    const settle = () => page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished)));
    for (const width of [1400, 420]) {
      await page.setViewportSize({ width, height: 900 });
      await page.click('[data-page="tracker"]');
      await page.selectOption('#trackFilter', '');
      await page.click('#trackerTable [data-editentry="sad"]');
      await settle();
      assert.deepEqual(await axeViolations(page), [], `the dialog at ${width} px`);
      await page.keyboard.press('Escape');
      await page.selectOption('#trackFilter', 'declined');
      await settle();
      assert.deepEqual(await axeViolations(page), [], `the Tracker's empty state at ${width} px`);
      await page.selectOption('#activeSong', 'song2');
      await page.click('[data-page="reports"]');
      await settle();
      assert.deepEqual(await axeViolations(page), [], `the Results' empty state at ${width} px`);
      await page.selectOption('#activeSong', 'song1');
    }
    assert.deepEqual(problems, []);
  });

  await t.test('screenshots at four widths', async (t) => {
    const workspace = campaign();
    workspace.entries.push(entryOf('e6', 'song1', 'box', 'declined', { spent: 12.5, streams: 120, listeners: 90 }));
    workspace.payout = 0.0035;
    await storeDocument(trackwell.url, workspace);
    const { page, problems } = await tracked(t, browser, trackwell.url);
    await saveShots(page, 'tracker');
    await page.click('[data-page="reports"]');
    await saveShots(page, 'reports');
    assert.deepEqual(problems, []);
  });
});
