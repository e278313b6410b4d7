// A curator's record against the real program: an answered pitch is never
// turned back by one click (Pitch, Tracker), and the reply day is shown,
// set and kept.
import assert from 'node:assert/strict';
import test from 'node:test';

import { axeViolations } from './support/axe.mjs';
import { launchBrowser } from './support/browser.mjs';
import { requireBuilt, trackwellExe } from './support/paths.mjs';
import { entryOf, saveShots } from './support/scout_pitch.mjs';
import { startTrackwell } from './support/trackwell.mjs';
import { dayFromToday, eventually, openWorkspace, readStored, seedPlaylists, starterDocument, storeDocument } from './support/workspace.mjs';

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

// One curator on two platforms, pitched for two releases.
function secondRelease() {
  const playlists = seedPlaylists();
  const fog = playlists.find((p) => p.id === 'fog');
  const run = playlists.find((p) => p.id === 'run');
  Object.assign(fog, { curator: 'Nora Käfer', platform: 'Groover', email: 'nora@velvet.example', note: 'Prefers unreleased songs' });
  Object.assign(run, { curator: 'nora käfer', platform: 'SubmitHub', name: 'Velvet Hours', socials: '@velvethours' });
  return {
    ...starterDocument(),
    songs: [
      { id: 'song1', title: 'Slow Burn', url: '', genre: 'R&B', mood: '', about: '' },
      { id: 'song2', title: 'Second Wind', url: '', genre: 'Neo-Soul', mood: '', about: '' },
    ],
    activeSong: 'song2',
    playlists,
    entries: [
      entryOf('e1', 'song1', 'fog', 'declined', { sent: '2026-12-20', replied: '2027-01-03', spent: 5 }),
      entryOf('e2', 'song2', 'run', 'submitted', { sent: dayFromToday(-2), spent: 3 }),
      entryOf('e3', 'song1', 'sad', 'accepted', { sent: '2026-12-01', replied: '2026-12-04' }),
    ],
  };
}

test('a curator\'s record against the real program', async (t) => {
  requireBuilt(trackwellExe, 'Trackwell executable');
  const trackwell = await startTrackwell();
  t.after(() => trackwell.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());

  await t.test('a curator\'s record from a Tracker row after a second release', async (t) => {
    await storeDocument(trackwell.url, secondRelease());
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    await page.click('[data-page="tracker"]');
    await page.click('#trackerTable [data-curator="run"]');
    const dialog = page.locator('#curatorDialog');
    assert.equal(await dialog.isVisible(), true);
    assert.equal(await page.locator('#curatorTitle').textContent(), 'Nora Käfer', 'the name as written on one of the playlists');
    assert.deepEqual(await page.locator('.curatorfigures div').evaluateAll((cells) => cells.map((cell) => cell.innerText.replace(/\n+/g, ' '))), [
      'PITCHES 2', 'REPLIES 1', 'RESPONSE RATE 50%', 'ACCEPTANCE RATE 0%', 'MEDIAN DAYS TO REPLY 14 days', 'SPENT $8.00',
    ]);
    // Both playlists of the curator, on both platforms; both pitches, each with its release.
    assert.deepEqual(await page.locator('.curatorlists strong').allTextContents(), ['Velvet Hours', seedPlaylists().find((p) => p.id === 'fog').name]);
    assert.deepEqual(await page.locator('#curatorBody tbody tr').evaluateAll((rows) => rows.map((row) => [...row.cells].map((cell) => cell.innerText.replace(/\n+/g, ' | ')))), [
      ['Second Wind', 'Velvet Hours | SubmitHub', 'Submitted', dayFromToday(-2), '—', '—', '$3.00'],
      ['Slow Burn', `${seedPlaylists().find((p) => p.id === 'fog').name} | Groover`, 'Declined', '2026-12-20', '—', '2027-01-03', '$5.00'],
    ]);
    assert.equal(await page.locator('.curatorcontacts a[href^="mailto:"]').getAttribute('href'), 'mailto:nora@velvet.example');
    assert.ok((await page.locator('.curatorcontacts').innerText()).includes('@velvethours'));
    assert.deepEqual(await axeViolations(page), []);
    await saveShots(page, 'curator-record');
    // Escape closes it; Pitch names the earlier outcome and how the curator answers.
    await page.keyboard.press('Escape');
    assert.equal(await dialog.isVisible(), false);
    await page.click('#trackerTable [data-pitch="run"]');
    const ago = Math.round((Date.parse(dayFromToday()) - Date.parse('2026-12-20')) / 86400000);
    const replied = dayFromToday().startsWith('2027') ? '3 January' : '3 January 2027';
    assert.deepEqual(await page.locator('#pitchNotices .notice').allTextContents(), ago > 30 ? [
      'This curator answered 1 of your 1 pitch (0 accepted), usually within 14 days.',
    ] : [
      `You pitched this curator ${ago} days ago for 'Slow Burn'; they declined it on ${replied}`,
      'This curator answered 1 of your 1 pitch (0 accepted), usually within 14 days.',
    ]);
    // From Pitch, the curator's name opens the same record.
    await page.click('#pitchInfo [data-curator="run"]');
    assert.equal(await page.locator('#curatorTitle').textContent(), 'Nora Käfer');
    await page.click('#curatorBody [data-pitch="fog"]');
    assert.equal(await dialog.isVisible(), false, 'a way out of the record closes it');
    assert.equal(await page.locator('#pitchName').textContent(), seedPlaylists().find((p) => p.id === 'fog').name);
    assert.deepEqual(problems, []);
  });

  await t.test('a playlist with history is archived, found in Results and the Tracker, and restored; one never pitched is removed with Undo', async (t) => {
    const workspace = secondRelease();
    workspace.activeSong = 'song1';
    workspace.entries[2].streams = 4000;
    workspace.entries.push(entryOf('e4', 'song1', 'trap', 'saved'));
    await storeDocument(trackwell.url, workspace);
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    const sad = seedPlaylists().find((p) => p.id === 'sad');
    await page.click('[data-page="scout"]');
    await page.click('#scoutCards [data-details="sad"]');
    await page.click('#pitchInfo [data-editplaylist="sad"]');
    assert.equal(await page.locator('#playlistPutAway').textContent(), 'Archive playlist');
    await page.click('#playlistPutAway');
    assert.equal(await page.locator('#undoToast .undotext').textContent(), 'Playlist archived: its pitches stay in the Tracker and Results');
    await eventually(async () => (await stored(trackwell.url)).playlists.find((p) => p.id === 'sad').archived === dayFromToday(), { what: 'the archive stored' });
    // Gone from Scout and from Pitch's chooser once another playlist is on screen.
    await page.click('[data-page="scout"]');
    assert.equal(await page.locator('#scoutCards [data-save="sad"]').count(), 0);
    await page.selectOption('#sortScout', 'answers');
    assert.equal(await page.locator('#scoutCards [data-save="sad"]').count(), 0);
    await page.click('#scoutCards [data-pitch="fog"]');
    assert.equal(await page.locator('#choosePitch option[value="sad"]').count(), 0);
    // Kept in Results and the Tracker, where its record opens.
    await page.click('[data-page="reports"]');
    assert.ok((await page.locator('#reportRows').innerText()).includes(sad.name));
    await page.click('[data-page="tracker"]');
    await page.click('#trackerTable [data-curator="sad"]');
    await page.click('#curatorBody [data-editplaylist="sad"]');
    assert.equal(await page.locator('#playlistPutAway').textContent(), 'Restore playlist');
    await page.click('#playlistPutAway');
    await page.click('[data-page="scout"]');
    assert.equal(await page.locator('#scoutCards [data-save="sad"]').count(), 1);

    // Never pitched (only shortlisted): removed, and Undo brings it back.
    await page.click('#scoutCards [data-details="trap"]');
    await page.click('#pitchInfo [data-editplaylist="trap"]');
    assert.equal(await page.locator('#playlistPutAway').textContent(), 'Remove playlist');
    await page.click('#playlistPutAway');
    assert.equal(await page.locator('#undoToast .undotext').textContent(), 'Playlist removed');
    await eventually(async () => !(await stored(trackwell.url)).playlists.some((p) => p.id === 'trap'), { what: 'the removal stored' });
    assert.equal((await stored(trackwell.url)).entries.some((e) => e.playlistId === 'trap'), false);
    await page.click('#undoButton');
    await eventually(async () => (await stored(trackwell.url)).playlists.some((p) => p.id === 'trap'), { what: 'the playlist back' });
    assert.deepEqual(problems, []);
  });

  await t.test('Back closes an open dialog first; Scout\'s filters survive a reload; the genre filter lists the artist\'s own genres', async (t) => {
    const workspace = secondRelease();
    workspace.playlists.find((p) => p.id === 'run').genres = ['Neo-Soul', 'Soul'];
    await storeDocument(trackwell.url, workspace);
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    await page.click('[data-page="tracker"]');
    await page.click('#trackerTable [data-editentry="run"]');
    assert.equal(await page.locator('#editDialog').isVisible(), true);
    await page.goBack();
    await page.waitForFunction(() => !document.getElementById('editDialog').open);
    assert.equal(await page.locator('#page-tracker').isVisible(), true, 'Back closed the dialog and stayed in the Tracker');
    assert.equal(new URL(page.url()).hash, '#tracker');

    await page.click('[data-page="scout"]');
    const genres = await page.locator('#g option').allTextContents();
    assert.ok(genres.includes('Neo-Soul') && genres.includes('Soul'), genres.join(', '));
    await page.selectOption('#g', 'Neo-Soul');
    await page.fill('#q', 'neo soul');
    await page.locator('#q').press('Tab');
    await page.check('#onlySaved');
    assert.deepEqual(await page.locator('#scoutCards [data-save]').evaluateAll((buttons) => buttons.map((b) => b.dataset.save)), ['run']);
    await eventually(async () => (await stored(trackwell.url)).scoutFilters?.onlySaved === true, { what: 'the filters kept' });
    assert.deepEqual((await stored(trackwell.url)).scoutFilters, { q: 'neo soul', g: 'Neo-Soul', onlySaved: true });
    await page.reload();
    await page.locator('#startupStatus').waitFor({ state: 'hidden' });
    await page.locator('#workspace[aria-busy="true"]').waitFor({ state: 'detached' });
    await page.click('[data-page="scout"]');
    assert.deepEqual([await page.inputValue('#q'), await page.inputValue('#g'), await page.isChecked('#onlySaved')], ['neo soul', 'Neo-Soul', true]);
    assert.deepEqual(await page.locator('#scoutCards [data-save]').evaluateAll((buttons) => buttons.map((b) => b.dataset.save)), ['run']);
    assert.deepEqual(problems, []);
  });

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
