// Undo against the real program: every change that removes or overwrites
// the artist's data offers it, and taking it saves the workspace from before
// through the ordinary save, as a new revision that survives a restart. The
// offer is reachable by keyboard, passes axe beside an ordinary toast, is
// refused once the workspace changed after, and says so when saving fails.
import assert from 'node:assert/strict';
import path from 'node:path';
import test from 'node:test';
import { isDeepStrictEqual } from 'node:util';

import { axeViolations } from './support/axe.mjs';
import { launchBrowser } from './support/browser.mjs';
import { requireBuilt, trackwellExe } from './support/paths.mjs';
import { entryOf, saveShots, shotsDir } from './support/scout_pitch.mjs';
import { startTrackwell } from './support/trackwell.mjs';
import { dayFromToday, eventually, openWorkspace, readStored, seedPlaylists, starterDocument, storeDocument } from './support/workspace.mjs';

const UNDONE = 'Undone. The workspace is back as it was.';
const REFUSED = 'Nothing was undone: the workspace changed after that, and Undo would lose the newer work.';

function queued(key, entryId, status) {
  return {
    key, fingerprint: `["Groover","${key}"]`, eventId: key, entryId, issue: '', status, source: 'Groover',
    message: 'Thanks — we added your song', playlistUrl: '', timestamp: '2026-03-02', label: 'Fog',
  };
}

// In the form the page stores, so that the document stored before an
// action and the one Undo stores can be compared as they are.
function workspace() {
  const playlists = seedPlaylists();
  playlists.find((p) => p.id === 'run').name = 'أغاني الليل الحزينة جدا للراب العربي';
  return {
    ...starterDocument(),
    artist: 'נועה',
    songs: [
      {
        id: 'song1', title: 'Night Drive', url: 'https://open.spotify.com/track/abc', genre: 'Trap', mood: 'dark', about: 'A story',
        releaseDate: dayFromToday(30), plan: [{ step: 'own', id: 'own_poster', title: 'Print the poster', due: dayFromToday(2) }],
      },
      { id: 'song2', title: 'שיר שני', url: '', genre: 'Drill', mood: '', about: '' },
    ],
    playlists,
    entries: [
      entryOf('e1', 'song1', 'fog', 'saved', { customPitch: 'My own words' }),
      entryOf('e2', 'song1', 'run', 'submitted', { sent: '2026-02-01', spent: 6, notes: 'sent via form', followUpPitch: 'Any news?' }),
      entryOf('e3', 'song2', 'sad', 'accepted', { sent: '2026-02-02', streams: 4000, listeners: 300 }),
      entryOf('e4', 'song2', 'trap', 'followup', { sent: '2026-01-05', followedUp: '2026-01-20' }),
    ],
    payout: 0.005,
    selection: 'fog',
    autoQueue: [queued('q1', 'e2', 'accepted'), queued('q2', 'e1', 'declined')],
    processedEvents: ['["Groover","old"]'],
  };
}

const undoOffer = (page) => page.locator('#undoToast').evaluate((box) => ({
  text: box.querySelector('.undotext')?.textContent ?? '',
  button: box.querySelector('button')?.textContent ?? '',
}));

// Opens the page on `pageName` with every question answered yes.
async function openOn(t, browser, url, pageName) {
  const opened = await openWorkspace(t, browser, url);
  opened.page.on('dialog', (dialog) => dialog.accept());
  await opened.page.click(`[data-page="${pageName}"]`);
  return opened;
}

// The stored document once a save after revision `rev` has landed.
const savedAfter = (url, rev, what) => eventually(async () => {
  const now = await readStored(url);
  return now.rev > rev ? now : null;
}, { what });

// Once a save after revision `rev` has stored `document`; a save of the
// change itself may land first.
const storedAgain = (url, rev, document, what) => eventually(async () => {
  const now = await readStored(url);
  return now.rev > rev && isDeepStrictEqual(now.state, document) ? now : null;
}, { what });

async function choose(page, name, content) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#loadBackup')]);
  await chooser.setFiles({ name, mimeType: 'text/csv', buffer: Buffer.from(content, 'utf8') });
}

// A playlist's research, opened from Pitch, where its card's Review leads.
const review = (id) => (page) => page.click(`#scoutCards [data-details="${id}"]`);
async function putAway(page, id) {
  await page.click(`#pitchInfo [data-editplaylist="${id}"]`);
  await page.click('#playlistPutAway');
}

// Each action as the artist takes it, the page it is on, what its toast
// says, and what the artist does first (saved before the action, so not
// undone by it).
const ACTIONS = [
  ['remove from the shortlist', 'scout', 'Removed from shortlist', (page) => page.click('#scoutCards [data-save="fog"]')],
  ['delete an entry', 'tracker', 'Entry deleted', async (page) => {
    await page.click('[data-editentry="run"]');
    await page.click('#deleteEntry');
  }],
  ['delete a release', 'settings', 'Release removed', (page) => page.click('#deleteSong')],
  ['approve a reply', 'automation', 'Tracker updated', (page) => page.click('[data-autoapprove="q1"]')],
  ['dismiss a reply', 'automation', 'Update dismissed', (page) => page.click('[data-autodismiss="q2"]')],
  ['reset the pitch', 'pitch', 'Pitch reset to template', (page) => page.click('#resetPitch')],
  ['mark a pitch as submitted', 'pitch', 'Marked submitted — remember to complete the external form',
    (page) => page.click('#markSent')],
  ['mark a due submission followed up', 'home', 'Marked followed up', (page) => page.click('[data-followdone="e2"]')],
  ['close a nudged submission as no reply', 'home', 'Closed as no reply', (page) => page.click('[data-followclose="e4"]')],
  ['import a playlist list that merges', 'settings', 'Imported 2 rows: 2 new.',
    (page) => choose(page, 'list.csv', 'name,curator,status\nNew List,Ann,accepted\nOther List,Bo,submitted\n')],
  ['reset the whole workspace', 'settings', 'App reset', (page) => page.click('#clearData')],
  ['tick a plan step done from this week\'s list', 'home', 'Step done', (page) => page.click('[data-weekdone="own_poster"]')],
  ['remove a plan step', 'home', 'Step removed', (page) => page.click('[data-planremove="own_poster"]')],
  ['snooze a due submission', 'home', 'Snoozed for 3 days', (page) => page.click('[data-followsnooze="e2"]')],
  ['reset a follow-up', 'home', 'Follow-up reset to template', (page) => page.click('#resetPitch'),
    (page) => page.click('[data-followdraft="e2"]')],
  ['mark a playlist not on the shortlist as submitted', 'pitch', 'Marked submitted — remember to complete the external form',
    (page) => page.click('#markSent'), (page) => page.selectOption('#choosePitch', 'box')],
  ['remove a playlist never pitched', 'scout', 'Playlist removed', (page) => putAway(page, 'box'), review('box')],
  ['archive a playlist with pitches', 'scout', 'Playlist archived: its pitches stay in the Tracker and Results',
    (page) => putAway(page, 'run'), review('run')],
];

// Once every save the page has asked for has landed.
async function savesLanded(page, url) {
  await page.locator('#saveState:not(.saving)').waitFor();
  return readStored(url);
}

test('Undo against the real program', async (t) => {
  requireBuilt(trackwellExe, 'Trackwell executable');
  const trackwell = await startTrackwell();
  t.after(() => trackwell.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const url = trackwell.url;

  await t.test('each action offers Undo, which stores the document from before as a new revision', async (t) => {
    for (const [name, pageName, said, act, prepare] of ACTIONS) {
      await t.test(name, async (t) => {
        await storeDocument(url, workspace());
        let before = await readStored(url);
        const { page, problems } = await openOn(t, browser, url, pageName);
        if (prepare) {
          await prepare(page);
          before = await savesLanded(page, url);
        }
        await act(page);
        await eventually(async () => (await undoOffer(page)).text === said, { what: `the toast "${said}"` });
        assert.deepEqual(await undoOffer(page), { text: said, button: 'Undo' });
        const changed = await savedAfter(url, before.rev, 'the action saved');
        assert.notDeepEqual(changed.state, before.state);
        // The earlier workspace lives only in the page.
        assert.deepEqual(Object.keys(changed.state), Object.keys(before.state));

        await page.click('#undoButton');
        assert.equal(await page.locator('#toast').textContent(), UNDONE);
        assert.equal((await undoOffer(page)).button, '', 'the offer is taken');
        const undone = await savedAfter(url, changed.rev, 'Undo saved');
        assert.deepEqual(undone.state, before.state);
        assert.deepEqual(problems, []);
      });
    }
  });

  await t.test('Undo after deleting an entry survives a restart of the program', async (t) => {
    await storeDocument(url, workspace());
    const before = await readStored(url);
    const { page } = await openOn(t, browser, url, 'tracker');
    await page.click('[data-editentry="run"]');
    await page.click('#deleteEntry');
    assert.equal(await page.locator('[data-editentry="run"]').count(), 0);
    const deleted = await savedAfter(url, before.rev, 'the delete saved');
    assert.deepEqual(deleted.state.entries.map((e) => e.id), ['e1', 'e3', 'e4']);
    assert.equal(deleted.state.autoQueue.find((r) => r.key === 'q1').entryId, '', 'the reply loses its link');
    await page.click('#undoButton');
    const undone = await savedAfter(url, deleted.rev, 'Undo saved');
    await page.close();

    await trackwell.restart();
    const again = await readStored(url);
    assert.equal(again.rev, undone.rev);
    assert.deepEqual(again.state, before.state);
    const reopened = await openOn(t, browser, url, 'tracker');
    assert.equal(await reopened.page.locator('[data-editentry="run"]').count(), 1);
    assert.deepEqual(reopened.problems, []);
  });

  await t.test('by keyboard: Ctrl+Z outside text fields, and Tab reaches the button', async (t) => {
    await storeDocument(url, workspace());
    const before = await readStored(url);
    const { page, problems } = await openOn(t, browser, url, 'scout');
    const button = page.locator('#scoutCards [data-save="fog"]');
    await button.focus();
    await page.keyboard.press('Enter');
    assert.equal((await undoOffer(page)).text, 'Removed from shortlist');
    assert.equal(await page.locator('#undoButton').getAttribute('aria-keyshortcuts'), 'Control+Z');
    assert.equal(await page.locator('#undoToast').getAttribute('role'), 'status');

    // In a text field Ctrl+Z is the field's own.
    await page.focus('#q');
    await page.keyboard.press('Control+z');
    assert.equal((await undoOffer(page)).button, 'Undo');
    await button.focus();
    await page.keyboard.press('Control+z');
    assert.equal(await page.locator('#toast').textContent(), UNDONE);
    assert.equal(await button.textContent(), '★ Shortlisted');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.save), 'fog', 'the focus stays where it was');
    await storedAgain(url, before.rev, before.state, 'Undo saved');

    // The button sits in the tab order right after the page's last control.
    await button.focus();
    await page.keyboard.press('Enter');
    const saved = await savedAfter(url, (await readStored(url)).rev, 'the removal saved');
    await page.evaluate(() => {
      const focusable = [...document.querySelectorAll('button, a[href], input, select, textarea, summary, [tabindex]')]
        .filter((el) => el.tabIndex >= 0 && !el.disabled && el.getClientRects().length && !el.closest('[inert], dialog:not([open])'));
      focusable[focusable.indexOf(document.getElementById('undoButton')) - 1].focus();
    });
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'undoButton');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#toast').textContent(), UNDONE);
    assert.notEqual(await page.evaluate(() => document.activeElement.tagName), 'BODY', 'the focus goes back into the page');
    assert.deepEqual((await savedAfter(url, saved.rev, 'Undo saved')).state, before.state);
    assert.deepEqual(problems, []);
  });

  await t.test('beside an ordinary toast: axe finds nothing; a later change makes Undo refuse', async (t) => {
    await storeDocument(url, workspace());
    const { page, problems } = await openOn(t, browser, url, 'scout');
    await page.click('#scoutCards [data-save="fog"]');
    await page.click('#scoutCards [data-save="box"]');
    assert.equal(await page.locator('#toast').textContent(), 'Added to shortlist');
    assert.equal((await undoOffer(page)).text, 'Removed from shortlist', 'the offer stays below the newer toast');
    const [undoBox, toastBox] = await Promise.all(['#undoToast', '#toast'].map((id) => page.locator(id).boundingBox()));
    assert.ok(toastBox.y + toastBox.height <= undoBox.y, 'the ordinary toast stands above the offer');
    // The offer waits while the focus is on it, however long axe and the
    // pictures take.
    await page.focus('#undoButton');
    // The window alone, where the toasts stand, while both show.
    for (const width of [1400, 420]) {
      await page.setViewportSize({ width, height: 700 });
      await page.screenshot({ path: path.join(shotsDir, `undo-toast-window-${width}.png`) });
    }
    assert.deepEqual(await axeViolations(page), []);
    await saveShots(page, 'undo-toast');

    const latest = await eventually(async () => {
      const now = await readStored(url);
      return now.state.entries.some((e) => e.playlistId === 'box') ? now : null;
    }, { what: 'both changes saved' });
    await page.click('#undoButton');
    assert.equal(await page.locator('#toast').textContent(), REFUSED);
    await page.waitForTimeout(800);
    assert.deepEqual(await readStored(url), latest, 'nothing was undone or saved');
    assert.deepEqual(problems, []);
  });

  // Last: it ends the program.
  await t.test('a save that fails after Undo is said: the toast goes and the notice shows', async (t) => {
    await storeDocument(url, workspace());
    const before = await readStored(url);
    const { page, problems } = await openOn(t, browser, url, 'settings');
    await page.click('#deleteSong');
    await savedAfter(url, before.rev, 'the removal saved');
    trackwell.process.kill('SIGTERM');
    await trackwell.exited();
    await page.click('#undoButton');
    assert.equal(await page.locator('#toast').textContent(), UNDONE);
    await page.locator('#saveAlert').waitFor({ state: 'visible' });
    assert.equal(await page.locator('#saveAlertTitle').textContent(), 'Changes are not saved.');
    assert.equal(await page.locator('#toast').evaluate((box) => box.classList.contains('show')), false);
    assert.equal(await page.locator('#activeSong option').count(), 2, 'the release is back in the window');
    assert.deepEqual(problems.filter((p) => !p.includes('Failed to load resource') && !p.includes('ERR_CONNECTION_REFUSED')), []);
  });
});
