// The Tracker and Results pages against the real program: the stat cards,
// the status filter and its empty state, sorting by a column and days
// waiting, the cards of a narrow window worked by keyboard alone, the entry
// dialog with its field rules, the campaign CSV, the measured results with
// the return calculator following what the dialog saves, the rates for the
// release and per platform, and the review fee that Mark as submitted logs.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import test from 'node:test';

import { axeViolations } from './support/axe.mjs';
import { launchBrowser } from './support/browser.mjs';
import { requireBuilt, trackwellExe } from './support/paths.mjs';
import { entryOf, saveShots } from './support/scout_pitch.mjs';
import { startTrackwell } from './support/trackwell.mjs';
import {
  dayFromToday, eventually, openWorkspace, readStored, seedPlaylists, starterDocument, storeDocument,
} from './support/workspace.mjs';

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
      entryOf('e1', 'song1', 'fog', 'saved', { notes: 'Ask about the Friday update' }),
      entryOf('e2', 'song1', 'run', 'submitted', {
        sent: dayFromToday(-12), spent: 6,
        notes: 'Paid through the platform.\nThe curator answers within two weeks, usually on a Sunday evening.',
      }),
      entryOf('e3', 'song1', 'sad', 'accepted', { sent: '2026-02-02', spent: 9, streams: 4000, listeners: 300 }),
      entryOf('e4', 'song1', 'trap', 'followup', { sent: dayFromToday(-30) }),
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

// Each row's cells up to the notes, as shown; a card names its figures, so
// the cells are read at a table's width.
const tableRows = (page) => page.locator('#trackerTable tbody tr').evaluateAll((rows) =>
  rows.map((row) => [...row.cells].slice(0, 8).map((cell) => cell.innerText.replace(/\n+/g, ' | '))));

const headers = (page) => page.locator('#trackerTable th').evaluateAll((cells) =>
  cells.map((cell) => [cell.textContent.replace(/[▲▼↕]/g, ''), cell.getAttribute('aria-sort')]));

const rowIds = (page) => page.locator('#trackerTable tbody tr').evaluateAll((rows) => rows.map((row) => row.dataset.entryid));

// What the focus is on: a sort button, an entry's action, a note, or elsewhere.
const focused = (page) => page.evaluate(() => {
  const element = document.activeElement;
  if (element.dataset.trackersort) return `sort ${element.dataset.trackersort}`;
  if (element.dataset.editentry) return `update ${element.dataset.editentry}`;
  if (element.dataset.pitch) return `pitch ${element.dataset.pitch}`;
  if (element.dataset.curator) return `curator ${element.dataset.curator}`;
  if (element.localName === 'summary') return `note ${element.closest('tr').dataset.entryid}`;
  return element.id || element.localName;
});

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
    assert.deepEqual(await headers(page), [
      ['Playlist', null], ['Status', null], ['Date sent', null], ['Days waiting', null], ['Spent', null], ['Streams', null],
      ['Listeners', null], ['Notes', null], ['Actions', null],
    ]);
    const [fog, run, sad, trap] = ['fog', 'run', 'sad', 'trap'].map((id) => campaign().playlists.find((p) => p.id === id));
    assert.deepEqual(await tableRows(page), [
      [`${fog.name} | Groover`, 'Saved', '—', '', '—', '—', '—', 'Ask about the Friday update'],
      [`${run.name} | Groover`, 'Submitted', dayFromToday(-12), '12', '$6.00', '—', '—', 'Paid through the platform. The curator answers within two… | Whole note'],
      [`${sad.name} | Groover`, 'Accepted', '2026-02-02', '', '$9.00', '4,000', '300', ''],
      [`${trap.name} | Groover`, 'Follow up', dayFromToday(-30), '30', '—', '—', '—', ''],
    ]);
    // The whole note opens in place of its first words.
    await page.click('#trackerTable tr[data-entryid="e2"] summary');
    const note = page.locator('#trackerTable tr[data-entryid="e2"] .trnotes');
    assert.equal(await note.locator('> span').isVisible(), false);
    assert.equal(await note.locator('.fullnote').innerText(), campaign().entries[1].notes);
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

  await t.test('sorting by a column by keyboard, kept for the session, and back to the stored order', async (t) => {
    await storeDocument(trackwell.url, campaign());
    const { page, problems } = await tracked(t, browser, trackwell.url);
    assert.deepEqual(await rowIds(page), ['e1', 'e2', 'e3', 'e4']);
    // From the filter, Tab reaches the headers in order.
    await page.focus('#trackFilter');
    const reached = [];
    for (let i = 0; i < 5; i += 1) {
      await page.keyboard.press('Tab');
      reached.push(await focused(page));
    }
    assert.deepEqual(reached, ['sort playlist', 'sort status', 'sort sent', 'sort waiting', 'sort spent']);
    await page.keyboard.press('Enter');
    assert.equal(await focused(page), 'sort spent', 'the focus stays on the header it pressed');
    assert.deepEqual((await headers(page))[4], ['Spent', 'ascending']);
    assert.deepEqual(await rowIds(page), ['e2', 'e3', 'e1', 'e4'], 'no amount goes last');
    await page.keyboard.press('Space');
    assert.deepEqual((await headers(page))[4], ['Spent', 'descending']);
    assert.deepEqual(await rowIds(page), ['e3', 'e2', 'e1', 'e4'], 'no amount still goes last');
    // Days waiting, longest first: only the entries waiting for an answer have any.
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    assert.deepEqual(await headers(page).then((cells) => cells.map(([, sort]) => sort)),
      [null, null, null, 'descending', null, null, null, null, null]);
    assert.deepEqual(await rowIds(page), ['e4', 'e2', 'e1', 'e3']);

    // The order holds across a reload of the tab, and a third press gives the stored order back.
    await page.reload();
    await page.locator('#startupStatus').waitFor({ state: 'hidden' });
    await page.click('[data-page="tracker"]');
    assert.deepEqual(await rowIds(page), ['e4', 'e2', 'e1', 'e3']);
    await page.focus('#trackerTable [data-trackersort="waiting"]');
    await page.keyboard.press('Enter');
    assert.deepEqual(await rowIds(page), ['e1', 'e2', 'e3', 'e4']);
    assert.equal((await headers(page)).filter(([, sort]) => sort).length, 0);
    assert.deepEqual(problems, []);
  });

  await t.test('at 420 px each entry is a card, in view, worked by keyboard alone', async (t) => {
    await storeDocument(trackwell.url, campaign());
    const { page, problems } = await tracked(t, browser, trackwell.url);
    await page.setViewportSize({ width: 420, height: 900 });
    const layout = await page.evaluate(() => {
      const width = window.innerWidth;
      const inView = (element) => {
        const box = element.getBoundingClientRect();
        return box.left >= 0 && box.right <= width;
      };
      return {
        overflow: document.scrollingElement.scrollWidth - width,
        cards: [...document.querySelectorAll('#trackerTable tbody tr')].map((row) => {
          const name = row.querySelector('.trplaylist strong');
          return {
            id: row.dataset.entryid,
            inView: inView(row),
            nameWhole: inView(name) && name.scrollWidth <= name.clientWidth,
            actions: [...row.querySelectorAll('.rowactions .btn')].map((button) => {
              const box = button.getBoundingClientRect();
              // A 44 px box measures a hair under 44 at some fractional
              // positions (layout snaps to 1/64 px).
              return inView(button) && box.height >= 43.9 && box.width >= 43.9;
            }),
          };
        }),
      };
    });
    assert.ok(layout.overflow <= 0, `the page is ${layout.overflow} px wider than the window`);
    assert.deepEqual(layout.cards, ['e1', 'e2', 'e3', 'e4'].map((id) => ({ id, inView: true, nameWhole: true, actions: [true, true, true] })));

    // Tab through the cards: each card's note, then its three actions, in order.
    await page.focus('#trackerTable [data-trackersort="listeners"]');
    const reached = [];
    for (let i = 0; i < 13; i += 1) {
      await page.keyboard.press('Tab');
      reached.push(await focused(page));
    }
    assert.deepEqual(reached, ['update fog', 'pitch fog', 'curator fog', 'note e2', 'update run', 'pitch run', 'curator run',
      'update sad', 'pitch sad', 'curator sad', 'update trap', 'pitch trap', 'curator trap']);
    // Update a card by keyboard: the dialog opens, saves, and the focus is
    // back on that card's button, in view.
    await page.focus('#trackerTable [data-editentry="run"]');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#editDialog').isVisible(), true);
    await page.focus('#editForm [name="status"]');
    await page.selectOption('#editForm [name="status"]', 'accepted');
    await page.focus('#editForm [name="streams"]');
    await page.keyboard.type('1200');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#editDialog').isVisible(), false);
    assert.equal(await focused(page), 'update run');
    // The page scrolls smoothly: the button comes into view within moments.
    await eventually(() => page.evaluate(() => {
      const box = document.activeElement.getBoundingClientRect();
      return box.top >= 0 && box.bottom <= window.innerHeight && box.left >= 0 && box.right <= window.innerWidth;
    }), { what: 'the focused button in view' });
    assert.equal(await page.locator('#trackerTable tr[data-entryid="e2"] td[data-label="Days waiting"]').isVisible(), false,
      'an answered entry waits no more');
    await eventually(async () => (await stored(trackwell.url)).entries.find((e) => e.id === 'e2').streams === 1200, { what: 'the update stored' });
    // An update that the filter now hides leaves the focus on the filter.
    await page.selectOption('#trackFilter', 'followup');
    await page.focus('#trackerTable [data-editentry="trap"]');
    await page.keyboard.press('Enter');
    await page.selectOption('#editForm [name="status"]', 'declined');
    await page.focus('#editForm [name="spent"]');
    await page.keyboard.press('Enter');
    assert.equal(await focused(page), 'trackFilter');
    assert.equal(await page.locator('#trackerTable .empty').isVisible(), true);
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
    assert.deepEqual((await tableRows(page))[0].slice(1), ['Accepted', '2026-03-04', '', '$1000000.00', '10,000', '1,000', 'Placed at #3']);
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
        ['Acceptance rate', '100%', '1 accepted of 1 answered (accepted or declined)'],
        ['Response rate', '100%', '1 answered of 1 sent'],
        ['Cost per placement', spend, `${spend} spent ÷ 1 accepted`],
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

  await t.test('Results: acceptance and response rates and cost per placement, for the release and per platform', async (t) => {
    const workspace = campaign();
    workspace.entries.push(
      entryOf('e6', 'song1', 'heartbreak', 'accepted', { spent: 9 }),
      entryOf('e7', 'song1', 'workout', 'declined', { spent: 6 }),
      entryOf('e8', 'song1', 'courtside', 'submitted'),
    );
    await storeDocument(trackwell.url, workspace);
    const { page, problems } = await tracked(t, browser, trackwell.url, 'reports');
    assert.deepEqual((await statCards(page, 'reportStats')).slice(3), [
      ['Acceptance rate', '67%', '2 accepted of 3 answered (accepted or declined)'],
      ['Response rate', '50%', '3 answered of 6 sent'],
      ['Cost per placement', '$15.00', '$30.00 spent ÷ 2 accepted'],
    ]);
    const platformRows = () => page.locator('#resultsPlatforms tr').evaluateAll((rows) =>
      rows.map((row) => [...row.cells].map((cell) => cell.textContent)));
    assert.deepEqual(await platformRows(), [
      ['Platform', 'Sent', 'Accepted', 'Acceptance rate', 'Response rate', 'Spent', 'Cost per placement'],
      ['Groover', '3', '1', '100%', '33%', '$15.00', '$15.00'],
      ['One Submit', '3', '1', '50%', '67%', '$15.00', '$15.00'],
    ]);
    assert.equal(await page.getByRole('table', { name: 'By platform' }).count(), 1);
    // A release with nothing sent divides by nothing.
    await page.selectOption('#activeSong', 'song2');
    assert.deepEqual((await statCards(page, 'reportStats')).slice(3).map((card) => card[1]), ['0%', '100%', '—']);
    await storeDocument(trackwell.url, starterDocument());
    await page.reload();
    await page.click('[data-page="reports"]');
    assert.deepEqual((await statCards(page, 'reportStats')).slice(3).map((card) => card[1]), ['—', '—', '—']);
    assert.equal(await page.locator('#resultsPlatforms').innerText(), 'No submissions for this release yet.');
    assert.deepEqual(problems, []);
  });

  await t.test('Mark as submitted logs the review fee where no amount is, and Results count it', async (t) => {
    const workspace = {
      ...starterDocument(),
      selection: 'heartbreak',
      entries: [entryOf('e1', 'song1', 'workout', 'saved', { spent: 4 })],
    };
    workspace.songs[0].url = 'https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC';
    await storeDocument(trackwell.url, workspace);
    const { page, problems } = await tracked(t, browser, trackwell.url, 'pitch');
    const fee = (id) => seedNamed(id).cost;
    assert.deepEqual([fee('heartbreak'), fee('workout')], [9, 6]);
    await page.click('#markSent');
    await page.selectOption('#choosePitch', 'workout');
    await page.click('#markSent');
    const entries = await eventually(async () => {
      const now = (await stored(trackwell.url)).entries;
      return now.length === 2 && now.every((e) => e.status === 'submitted') ? now : null;
    }, { what: 'both submissions stored' });
    assert.deepEqual(entries.map((e) => [e.playlistId, e.spent]), [['workout', 4], ['heartbreak', 9]]);
    await page.click('[data-page="tracker"]');
    assert.deepEqual((await tableRows(page)).map((row) => row[4]), ['$4.00', '$9.00']);
    // The artist may change the amount; a second mark keeps it.
    await page.click('#trackerTable [data-editentry="heartbreak"]');
    await page.fill('#editForm [name="spent"]', '0');
    await page.keyboard.press('Enter');
    await page.click('#trackerTable [data-pitch="heartbreak"]');
    await page.click('#markSent');
    await page.click('[data-page="reports"]');
    assert.deepEqual((await statCards(page, 'reportStats'))[5], ['Cost per placement', '—', '$4.00 spent ÷ 0 accepted']);
    await eventually(async () => (await stored(trackwell.url)).entries.find((e) => e.playlistId === 'heartbreak').spent === 0,
      { what: 'the changed amount kept' });
    assert.deepEqual(problems, []);
  });

  await t.test('"Export CSV" downloads the active release\'s campaign', async (t) => {
    const workspace = campaign();
    workspace.entries[0].notes = '=HYPERLINK("x")';
    await storeDocument(trackwell.url, workspace);
    const { page, problems } = await tracked(t, browser, trackwell.url);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#exportResults')]);
    assert.equal(download.suggestedFilename(), `trackwell-campaign-${dayFromToday()}.csv`);
    const bytes = fs.readFileSync(await download.path());
    assert.deepEqual([...bytes.subarray(0, 4)], [0xef, 0xbb, 0xbf, 0x22], 'the byte-order mark, then the first quote');
    const text = bytes.toString('utf8').slice(1);
    const sad = workspace.playlists.find((p) => p.id === 'sad');
    const lines = text.split('\r\n');
    assert.equal(lines.length, 5);
    assert.equal(lines[0], '"artist","song","playlist","curator","platform","status","submitted","spent","currency","streams","listeners","submission_url","playlist_url","notes"');
    assert.ok(lines[1].endsWith(`,"'=HYPERLINK(""x"")"`));
    assert.equal(lines[3], `"Vero Lanz","Night Drive","${sad.name}","${sad.curator}","Groover","accepted","2026-02-02","9","USD","4000","300","${sad.url}","${sad.spotify}",""`);
    assert.ok(!text.endsWith('\n'));
    assert.deepEqual(problems, []);
  });

  await t.test('the list never scrolls sideways: where the columns do not fit, beside the sidebar too, entries are cards', async (t) => {
    await storeDocument(trackwell.url, campaign());
    const { page, problems } = await tracked(t, browser, trackwell.url);
    const seen = [];
    for (const width of [1400, 1200, 1060, 1031, 1000, 900, 700, 420]) {
      await page.setViewportSize({ width, height: 900 });
      seen.push(await page.evaluate((w) => {
        const list = document.getElementById('trackerTable');
        const table = list.querySelector('table');
        return [w, table.getBoundingClientRect().width <= list.clientWidth, document.scrollingElement.scrollWidth <= w];
      }, width));
    }
    assert.deepEqual(seen.filter(([, fits, page]) => !fits || !page), [], 'widths where the list or the page scrolls sideways');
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

  await t.test('axe finds nothing on the sorted list and the Results, and screenshots at four widths', async (t) => {
    const workspace = campaign();
    workspace.entries.push(entryOf('e6', 'song1', 'box', 'declined', { spent: 12.5, streams: 120, listeners: 90 }));
    workspace.payout = 0.0035;
    await storeDocument(trackwell.url, workspace);
    const { page, problems } = await tracked(t, browser, trackwell.url);
    await page.click('#trackerTable [data-trackersort="playlist"]');
    await page.click('#trackerTable tr[data-entryid="e2"] summary');
    for (const [name, width] of [['tracker', 1400], ['tracker', 700], ['tracker', 420], ['reports', 1000], ['reports', 420]]) {
      await page.setViewportSize({ width, height: 900 });
      await page.click(`[data-page="${name}"]`);
      // Past the page's fade-in, which axe would read as faint text.
      await page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished)));
      assert.deepEqual(await axeViolations(page), [], `${name} at ${width} px`);
    }
    await page.click('[data-page="tracker"]');
    await saveShots(page, 'tracker');
    await page.click('[data-page="reports"]');
    await saveShots(page, 'reports');
    assert.deepEqual(problems, []);
  });
});
