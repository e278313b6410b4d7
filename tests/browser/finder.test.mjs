// The search box against the real program, by keyboard alone: opening it
// ("/", Ctrl+K, its button), results as the artist types, arrows and Enter
// to a playlist, a reply in review and an entry of another release, Escape
// back to where the artist was; axe and screenshots with it open.
import assert from 'node:assert/strict';
import test from 'node:test';

import { axeViolations } from './support/axe.mjs';
import { launchBrowser } from './support/browser.mjs';
import { requireBuilt, trackwellExe } from './support/paths.mjs';
import { entryOf, saveShots } from './support/scout_pitch.mjs';
import { startTrackwell } from './support/trackwell.mjs';
import { openWorkspace, seedPlaylists, starterDocument, storeDocument } from './support/workspace.mjs';

const ARABIC = 'أغاني الليل الحزينة جدا للراب العربي الهادئ';
const HEBREW = 'שירי לילה';

function queued(key, entryId, source, message) {
  return { key, fingerprint: `f-${key}`, eventId: '', entryId, issue: '', status: 'accepted', source, message, playlistUrl: '', timestamp: '', label: '' };
}

// Two releases, names in three scripts, entries of both releases and two
// replies waiting in the review queue.
function workspace() {
  const playlists = seedPlaylists();
  playlists.find((p) => p.id === 'sad').name = ARABIC;
  playlists.find((p) => p.id === 'box').name = HEBREW;
  playlists.push(...['Night Café Mix', 'Café Crème Beats', 'Late Night Cafe'].map((name, i) => ({
    ...playlists.find((p) => p.id === 'fog'), id: `cafe${i}`, name, curator: `Zoé ${i}`, url: `https://submit.example.com/cafe${i}`,
  })));
  return {
    ...starterDocument(),
    songs: [
      { id: 'night', title: 'Night Drive', url: '', genre: 'Trap', mood: '', about: '' },
      { id: 'rain', title: 'Rain Song', url: '', genre: 'R&B', mood: '', about: '' },
    ],
    activeSong: 'night',
    playlists,
    entries: [
      entryOf('e1', 'night', 'fog', 'submitted', { sent: '2026-02-01' }),
      entryOf('e2', 'night', 'sad', 'followup'),
      entryOf('e3', 'rain', 'box', 'submitted', { notes: 'Curator wants the radio edit' }),
    ],
    autoQueue: [
      queued('q1', 'e1', 'Groover', 'Thanks, the track is now on the playlist'),
      queued('q2', 'e2', 'SubmitHub', 'Your song was added to our weekend rotation'),
    ],
  };
}

const activeSection = (page) => page.locator('#workspace > section.page.active').getAttribute('id');
const focusedText = (page) => page.evaluate(() => {
  const focused = document.activeElement;
  return { tag: focused.tagName, text: focused.textContent.trim(), key: focused.dataset.autoapprove || focused.dataset.editentry || '' };
});
const optionNames = (page) => page.locator('#finderResults [role="option"] .findername').allTextContents();
const chosenName = (page) => page.locator('#finderResults [aria-selected="true"] .findername').textContent();

test('the search box against the real program', async (t) => {
  requireBuilt(trackwellExe, 'Trackwell executable');
  const trackwell = await startTrackwell();
  t.after(() => trackwell.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  await storeDocument(trackwell.url, workspace());

  await t.test('Ctrl+K, typing, arrows and Enter open a playlist\'s dialog over its card in Scout', async (t) => {
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    await page.keyboard.press('Control+k');
    const input = page.locator('#finderInput');
    assert.ok(await input.evaluate((field) => field === document.activeElement));
    assert.equal(await page.textContent('#finderStatus'), 'Type a name, curator, genre, note or reply.');
    await page.keyboard.type('cafe');
    // Accents fold away; the exact word's prefix ranks before a later word.
    assert.deepEqual(await optionNames(page), ['Café Crème Beats', 'Night Café Mix', 'Late Night Cafe']);
    assert.equal(await page.locator('#finderResults .finderkind').first().textContent(), 'Playlists ');
    assert.equal(await chosenName(page), 'Café Crème Beats');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await chosenName(page), 'Café Crème Beats', 'the arrows wrap around');
    await page.keyboard.press('ArrowUp');
    assert.equal(await chosenName(page), 'Late Night Cafe');
    assert.equal(await input.getAttribute('aria-activedescendant'), await page.locator('#finderResults [aria-selected="true"]').getAttribute('id'));
    await page.keyboard.press('Enter');

    assert.equal(await activeSection(page), 'page-scout');
    assert.equal(await page.locator('#finderDialog').evaluate((dialog) => dialog.open), false);
    assert.ok(await page.locator('#playlistDialog').evaluate((dialog) => dialog.open));
    assert.equal(await page.inputValue('#playlistForm [name="name"]'), 'Late Night Cafe');
    await page.keyboard.press('Escape');
    // The dialog hands the focus back to the card's heading, in view.
    assert.deepEqual(await focusedText(page), { tag: 'H3', text: 'Late Night Cafe', key: '' });
    assert.ok(await page.locator('#scoutCards h3:focus').isVisible());
    assert.equal(new URL(page.url()).hash, '#scout');
    assert.deepEqual(problems, []);
  });

  await t.test('"/" opens the search except in a text field; Escape closes it and the focus goes back', async (t) => {
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    await page.focus('[data-page="tracker"]');
    await page.keyboard.press('/');
    assert.ok(await page.locator('#finderDialog').evaluate((dialog) => dialog.open));
    assert.equal(await page.inputValue('#finderInput'), '', 'the slash that opened it is not typed');
    await page.keyboard.type('zzz');
    assert.equal(await page.textContent('#finderStatus'), 'Nothing matches “zzz”.');
    assert.ok(await page.locator('#finderResults').isHidden());
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#finderDialog').evaluate((dialog) => dialog.open), false);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.page), 'tracker');

    await page.click('[data-page="scout"]');
    await page.focus('#q');
    await page.keyboard.type('a/b');
    assert.equal(await page.inputValue('#q'), 'a/b');
    assert.equal(await page.locator('#finderDialog').evaluate((dialog) => dialog.open), false);

    // The button in the top bar, by keyboard; the last query comes back chosen.
    await page.focus('#finderOpen');
    await page.keyboard.press('Enter');
    assert.equal(await page.inputValue('#finderInput'), 'zzz');
    await page.keyboard.type('rain');
    // The song by its title, and its entry by the song's title.
    assert.deepEqual(await page.locator('#finderResults .finderkind').allTextContents(), ['Songs ', 'Tracker ']);
    assert.deepEqual(await optionNames(page), ['Rain Song', HEBREW]);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'finderOpen');

    // A song: it becomes the active release, and Setup shows its details.
    await page.keyboard.press('Control+k');
    await page.keyboard.press('Enter');
    assert.equal(await activeSection(page), 'page-settings');
    assert.equal(await page.inputValue('#activeSong'), 'rain');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'songTitle');
    assert.equal(await page.inputValue('#songTitle'), 'Rain Song');
    assert.deepEqual(problems, []);
  });

  await t.test('a reply in the review queue: its row in view with its message open and its approval in focus', async (t) => {
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    await page.keyboard.press('Control+k');
    await page.keyboard.type('weekend rotation');
    assert.deepEqual(await page.locator('#finderResults .finderkind').allTextContents(), ['Review queue ']);
    assert.equal(await chosenName(page), ARABIC);
    await page.keyboard.press('Enter');
    assert.equal(await activeSection(page), 'page-automation');
    assert.deepEqual(await focusedText(page), { tag: 'BUTTON', text: 'Approve', key: 'q2' });
    const row = page.locator('#autoQueue tbody tr', { has: page.locator('[data-autoapprove="q2"]') });
    assert.ok(await row.locator('details').evaluate((details) => details.open));
    assert.ok(await row.locator('[data-autoapprove]').isVisible());
    assert.deepEqual(problems, []);
  });

  await t.test('an entry of another release switches to it and opens its entry dialog in the Tracker', async (t) => {
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    await page.click('[data-page="tracker"]');
    await page.selectOption('#trackFilter', 'followup');
    await page.keyboard.press('Control+k');
    await page.keyboard.type('radio edit');
    assert.deepEqual(await optionNames(page), [HEBREW]);
    assert.equal(await page.locator('#finderResults .finderdetail').textContent(), 'Submitted · Rain Song');
    await page.keyboard.press('Enter');
    assert.equal(await page.inputValue('#activeSong'), 'rain');
    assert.equal(await page.inputValue('#trackFilter'), '', 'a filter that hid the entry makes way');
    assert.ok(await page.locator('#editDialog').evaluate((dialog) => dialog.open));
    assert.equal(await page.textContent('#editTitle'), `Update • ${HEBREW}`);
    await page.keyboard.press('Escape');
    assert.deepEqual(await focusedText(page), { tag: 'BUTTON', text: 'Update', key: 'box' });
    assert.equal(new URL(page.url()).hash, '#tracker');
    assert.deepEqual(problems, []);
  });

  await t.test('axe finds nothing with the search open; pictures at four widths with right-to-left names', async (t) => {
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    await page.keyboard.press('Control+k');
    await page.keyboard.type('ل');
    assert.ok((await optionNames(page)).includes(ARABIC));
    assert.deepEqual(await axeViolations(page), []);
    // A right-to-left name wraps whole, never cut.
    const cut = await page.locator('#finderResults .findername').evaluateAll((names) =>
      names.filter((name) => name.scrollWidth > name.clientWidth).length);
    assert.equal(cut, 0);
    await saveShots(page, 'finder-open');
    await page.setViewportSize({ width: 420, height: 900 });
    await page.locator('#finderInput').fill('night');
    assert.deepEqual(await axeViolations(page), []);
    await saveShots(page, 'finder-groups');
    assert.deepEqual(problems, []);
  });
});
