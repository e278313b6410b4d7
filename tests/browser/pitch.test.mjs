// The Pitch page against the real program: the kept pitch (across a
// restart), reset, copy, the submission link, Mark as submitted with and
// without a valid song link, and the release switch.
import assert from 'node:assert/strict';
import test from 'node:test';

import { axeViolations } from './support/axe.mjs';
import { launchBrowser } from './support/browser.mjs';
import { requireBuilt, trackwellExe } from './support/paths.mjs';
import { startTrackwell } from './support/trackwell.mjs';
import { eventually, openWorkspace, readStored, seedPlaylists, starterDocument, storeDocument } from './support/workspace.mjs';
import { entryOf, saveShots } from './support/scout_pitch.mjs';

const SONG_LINK = 'https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC';

async function openPitch(t, browser, url) {
  const opened = await openWorkspace(t, browser, url);
  await opened.page.click('[data-page="pitch"]');
  return opened;
}

const stored = async (url) => (await readStored(url)).state;

function localToday() {
  const now = new Date();
  const two = (number) => String(number).padStart(2, '0');
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}

function withSong(fields, rest = {}) {
  const document = starterDocument();
  Object.assign(document.songs[0], fields);
  return { ...document, ...rest };
}

test('Pitch against the real program', async (t) => {
  requireBuilt(trackwellExe, 'Trackwell executable');
  const trackwell = await startTrackwell();
  t.after(() => trackwell.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());

  await t.test('the page for the selected playlist: tabs, chooser, facts, links and the template', async (t) => {
    await storeDocument(trackwell.url, withSong({ title: 'Night Drive', url: SONG_LINK }, { selection: 'hiphopvox' }));
    const { page, problems } = await openPitch(t, browser, trackwell.url);
    const seed = seedPlaylists();
    const vox = seed.find((p) => p.id === 'hiphopvox');
    assert.deepEqual(
      await page.locator('#quickTabs .tab').evaluateAll((tabs) => tabs.map((tab) => [tab.dataset.pitch, tab.textContent, tab.classList.contains('active')])),
      // The playlists Scout scores highest for melodic rap: the selected
      // one is not among them, so no tab is active.
      ['hiphopday', 'heartbreak', 'courtside', 'hiphoprnb'].map((id) => [id, seed.find((p) => p.id === id).name, false]),
    );
    assert.equal(await page.locator('#choosePitch option').count(), 17);
    assert.equal(await page.locator('#choosePitch option:checked').textContent(), `${vox.name} • Groover`);
    assert.equal(await page.locator('#pitchInfo .pitchwho small').textContent(), 'Independent curator · Groover');
    assert.deepEqual(
      await page.locator('#pitchInfo .fact').evaluateAll((facts) => facts.map((fact) => [fact.querySelector('small').textContent, fact.querySelector('strong').textContent])),
      [[vox.reachLabel, '2,400'], ['Share / support', '49%'], ['Review fee', 'At checkout'], ['Your status', 'Not contacted']],
    );
    assert.equal(await page.locator('#pitchInfo .notice').textContent(), `${vox.note} “Share” is not the same as a playlist placement.`);
    const links = await page.locator('#pitchInfo a').evaluateAll((anchors) => anchors.map((a) => [a.textContent, a.getAttribute('href'), a.target, a.rel]));
    assert.deepEqual(links.map(([text]) => text), ['Curator profile ↗', 'Check bot risk ↗']);
    for (const [, href, target, rel] of links) {
      assert.match(href, /^https:\/\//);
      assert.deepEqual([target, rel], ['_blank', 'noopener noreferrer']);
    }
    const pitch = await page.locator('#pitchBody').inputValue();
    assert.ok(pitch.startsWith(`Hey ${vox.name} team,\n\nI'm Vero Lanz, an independent artist. I'm reaching out about my song “Night Drive.”`));
    assert.ok(pitch.includes('I thought its underground rap and trap influences might fit your coverage.'));
    assert.ok(pitch.includes(`Listen: ${SONG_LINK}`));
    assert.equal(await page.locator('#pitchSongNotice').textContent(), 'Pitching: Vero Lanz — Night Drive ✓ Spotify link ready');

    // A quick tab by keyboard selects its playlist and keeps the focus on the tabs.
    await page.locator('#quickTabs [data-pitch="heartbreak"]').focus();
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#quickTabs .tab.active').getAttribute('data-pitch'), 'heartbreak');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.pitch), 'heartbreak');
    assert.ok((await page.locator('#pitchBody').inputValue()).includes('Its emotional, melodic energy seems suited to your playlist.'));
    await eventually(async () => (await stored(trackwell.url)).selection === 'heartbreak', { what: 'the selection stored' });
    assert.deepEqual(problems, []);
  });

  await t.test('a typed pitch makes the entry, is saved as it is typed, and survives a restart', async (t) => {
    await storeDocument(trackwell.url, withSong({ title: 'Night Drive', url: SONG_LINK }, { selection: 'purple' }));
    const { page, posts, problems } = await openPitch(t, browser, trackwell.url);
    await page.locator('#pitchBody').focus();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('\nP.S. ');
    await page.keyboard.type('Thank you — شكرا!');
    const typed = await page.locator('#pitchBody').inputValue();
    assert.ok(typed.endsWith('\nP.S. Thank you — شكرا!'));
    // The entry shows at once: shortlisted, "Saved".
    assert.equal(await page.locator('#pitchInfo [data-save="purple"]').textContent(), '★ Shortlisted');
    assert.equal(await page.locator('#pitchInfo .fact').last().locator('strong').textContent(), 'Saved');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pitchBody', 'typing keeps its place');
    const saved = await eventually(async () => (await stored(trackwell.url)).entries.find((e) => e.playlistId === 'purple' && e.customPitch === typed), { what: 'the pitch stored' });
    assert.deepEqual([saved.status, saved.songId], ['saved', 'song1']);
    assert.ok(posts.length < 10, `typing is saved in a few saves, not one a keystroke (${posts.length})`);

    await trackwell.restart();
    const again = await openPitch(t, browser, trackwell.url);
    assert.equal(await again.page.locator('#pitchBody').inputValue(), typed);
    assert.deepEqual(problems, []);
    assert.deepEqual(again.problems, []);
  });

  await t.test('the leave-page guard holds a pitch typed a moment ago', async (t) => {
    await storeDocument(trackwell.url, withSong({ url: SONG_LINK }, { selection: 'fog' }));
    const { page, problems } = await openPitch(t, browser, trackwell.url);
    await page.locator('#pitchBody').fill('Unsaved words');
    const asked = [];
    page.once('dialog', (dialog) => { asked.push(dialog.type()); dialog.dismiss(); });
    await page.evaluate(() => {
      const event = new Event('beforeunload', { cancelable: true });
      window.dispatchEvent(event);
      window.guardResult = event.defaultPrevented;
    });
    assert.equal(await page.evaluate(() => window.guardResult), true, 'leaving is held while the pitch is unsaved');
    await eventually(async () => (await stored(trackwell.url)).entries.some((e) => e.customPitch === 'Unsaved words'), { what: 'the pitch stored' });
    assert.deepEqual(problems, []);
  });

  await t.test('reset asks before the artist\'s own words go, brings the template back and keeps the entry; copy puts the text on the clipboard', async (t) => {
    await storeDocument(trackwell.url, withSong({ url: SONG_LINK }, {
      selection: 'fog', entries: [entryOf('e1', 'song1', 'fog', 'saved', { customPitch: 'Old words' })],
    }));
    await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: trackwell.url.replace(/\/$/, '') });
    const { page, problems } = await openPitch(t, browser, trackwell.url);
    assert.equal(await page.locator('#pitchBody').inputValue(), 'Old words');
    await page.click('#copyPitch');
    // The clipboard is written asynchronously; the toast follows once it is.
    await eventually(async () => (await page.locator('#toast').textContent()) === 'Copied to clipboard', { what: 'the copy toast' });
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'Old words');
    const asked = [];
    let answer = 'dismiss';
    page.on('dialog', (dialog) => {
      asked.push([dialog.type(), dialog.message()]);
      dialog[answer]();
    });
    const question = ['confirm', 'Reset this pitch from the song info? The words you wrote in it will be replaced.'];
    await page.click('#resetPitch');
    assert.deepEqual(asked, [question]);
    assert.equal(await page.locator('#pitchBody').inputValue(), 'Old words', 'kept when the question is declined');
    await page.waitForTimeout(700);
    assert.equal((await stored(trackwell.url)).entries[0].customPitch, 'Old words');
    answer = 'accept';
    await page.click('#resetPitch');
    assert.deepEqual(asked, [question, question]);
    assert.equal(await page.locator('#undoToast .undotext').textContent(), 'Pitch reset to template');
    assert.ok((await page.locator('#pitchBody').inputValue()).startsWith('Hey '));
    const entry = await eventually(async () => (await stored(trackwell.url)).entries.find((e) => e.playlistId === 'fog' && e.customPitch === null), { what: 'the reset stored' });
    assert.equal(entry.id, 'e1');
    // The template, or a pitch typed back to it, holds nothing to lose: no question.
    const template = await page.locator('#pitchBody').inputValue();
    await page.locator('#pitchBody').fill(template + ' ');
    await page.locator('#pitchBody').fill(template);
    await page.click('#resetPitch');
    assert.equal(asked.length, 2);
    await page.click('#copySpotify');
    await eventually(async () => (await page.evaluate(() => navigator.clipboard.readText())) === SONG_LINK, { what: 'the song link copied' });
    assert.deepEqual(problems, []);
  });

  await t.test('the submission link: disabled without a safe address, opened in a new window with one', async (t) => {
    const playlists = seedPlaylists().map((p) => (p.id === 'fog' ? { ...p, url: '' } : p));
    await storeDocument(trackwell.url, withSong({ url: SONG_LINK }, { playlists, selection: 'fog' }));
    const { page, problems } = await openPitch(t, browser, trackwell.url);
    const link = page.locator('#submitLink');
    assert.deepEqual([await link.getAttribute('href'), await link.getAttribute('aria-disabled'), await link.getAttribute('class')], ['#', 'true', 'btn teal disabled']);
    const opened = [];
    const here = page.url();
    browser.context.on('page', (other) => opened.push(other));
    // Forced: the browser's automation would otherwise refuse to click a
    // link marked disabled, and the point is what the page does with it.
    await link.click({ force: true });
    await page.locator('#pitchInfo a', { hasText: 'Curator profile ↗' }).click({ force: true });
    assert.equal(page.url(), here, 'the page stays where it was');
    await page.waitForTimeout(300);
    assert.equal(opened.length, 0, 'nothing opens');

    await page.selectOption('#choosePitch', 'heartbreak');
    const address = seedPlaylists().find((p) => p.id === 'heartbreak').url;
    assert.deepEqual(
      [await link.getAttribute('href'), await link.getAttribute('aria-disabled'), await link.getAttribute('class'), await link.getAttribute('target'), await link.getAttribute('rel')],
      [address, 'false', 'btn teal', '_blank', 'noopener noreferrer'],
    );
    assert.deepEqual(problems, []);
  });

  await t.test('Mark as submitted without a valid song link opens Setup and keeps the status', async (t) => {
    await storeDocument(trackwell.url, withSong({ url: '' }, { selection: 'sad' }));
    const { page, problems } = await openPitch(t, browser, trackwell.url);
    assert.equal(await page.locator('#pitchSongNotice').textContent(), 'Song link missing. Add the Spotify track URL in Song Setup before submitting.');
    await page.click('#markSent');
    assert.equal(await page.locator('#toast').textContent(), 'First add a valid Spotify link in Setup');
    assert.equal(await page.locator('#page-settings').getAttribute('class'), 'page active');
    // The entry made first is saved, with its status untouched.
    const made = await eventually(async () => (await stored(trackwell.url)).entries.find((e) => e.playlistId === 'sad'), { what: 'the entry stored' });
    assert.deepEqual([made.status, made.sent], ['saved', '']);
    assert.deepEqual(problems, []);
  });

  await t.test('Mark as submitted with a valid link: submitted, dated once, and shown', async (t) => {
    await storeDocument(trackwell.url, withSong({ url: SONG_LINK }, {
      selection: 'sad', entries: [entryOf('e1', 'song1', 'run', 'declined', { sent: '2025-01-02' })],
    }));
    const { page, problems } = await openPitch(t, browser, trackwell.url);
    await page.click('#markSent');
    assert.equal(await page.locator('#undoToast .undotext').textContent(), 'Marked submitted — remember to complete the external form');
    assert.equal(await page.locator('#pitchInfo .fact').last().locator('strong').textContent(), 'Submitted');
    const sad = await eventually(async () => (await stored(trackwell.url)).entries.find((e) => e.playlistId === 'sad' && e.status === 'submitted'), { what: 'the submission stored' });
    assert.equal(sad.sent, localToday());

    // A declined entry goes back to submitted only after a question, and
    // keeps its first date.
    await page.selectOption('#choosePitch', 'run');
    assert.equal(await page.locator('#markSent').textContent(), 'Mark as submitted again…');
    const asked = [];
    page.once('dialog', (dialog) => {
      asked.push(dialog.message());
      dialog.accept();
    });
    await page.click('#markSent');
    assert.deepEqual(asked, ['This pitch is recorded as Declined. Change it to Submitted and discard that reply?']);
    const run = await eventually(async () => (await stored(trackwell.url)).entries.find((e) => e.playlistId === 'run' && e.status === 'submitted'), { what: 'the second submission stored' });
    assert.equal(run.sent, '2025-01-02');
    assert.deepEqual(problems, []);
  });

  await t.test('switching the release shows that release\'s entry and pitch for the same playlist', async (t) => {
    const document = withSong({ url: SONG_LINK }, {
      selection: 'fog',
      entries: [entryOf('e1', 'song1', 'fog', 'accepted', { customPitch: 'First release words' })],
    });
    document.songs.push({ id: 'song2', title: 'Second', url: '', genre: 'Trap', mood: '', about: '' });
    await storeDocument(trackwell.url, document);
    const { page, problems } = await openPitch(t, browser, trackwell.url);
    assert.equal(await page.locator('#pitchBody').inputValue(), 'First release words');
    await page.selectOption('#activeSong', 'song2');
    const pitch = await page.locator('#pitchBody').inputValue();
    assert.ok(pitch.includes('It\'s trap: independent energy. I think its trap sound may fit your playlist.'));
    assert.equal(await page.locator('#pitchInfo .fact').last().locator('strong').textContent(), 'Not contacted');
    await page.selectOption('#activeSong', 'song1');
    assert.equal(await page.locator('#pitchInfo .fact').last().locator('strong').textContent(), 'Accepted');
    assert.deepEqual(problems, []);
  });

  await t.test('a long chooser: every playlist in order, a choice far down by keyboard, kept after a reload', async (t) => {
    const seed = seedPlaylists();
    const many = Array.from({ length: 1500 }, (_, i) => ({ ...seed[i % seed.length], id: `long${i}`, name: `Long list ${i}`, featured: false }));
    many[20].archived = '2025-01-02';
    const playlists = [...seed, ...many];
    const listed = playlists.filter((p) => !p.archived).map((p) => [p.id, `${p.name} • ${p.platform}`]);
    await storeDocument(trackwell.url, withSong({ url: SONG_LINK }, { playlists, selection: 'long700' }));
    const { page, problems } = await openPitch(t, browser, trackwell.url);
    const options = () => page.locator('#choosePitch option').evaluateAll((all) => all.map((o) => [o.value, o.textContent]));
    assert.equal(await page.locator('#choosePitch option:checked').textContent(), 'Long list 700 • ' + many[700].platform);
    assert.deepEqual(await eventually(async () => {
      const now = await options();
      return now.length === listed.length && now;
    }, { what: 'every playlist in the chooser' }), listed);
    assert.equal(await page.locator('#choosePitch option:checked').getAttribute('value'), 'long700');

    // Shown again, the list is whole as soon as the keyboard reaches it.
    await page.click('[data-page="home"]');
    await page.click('[data-page="pitch"]');
    await page.focus('#choosePitch');
    assert.deepEqual(await options(), listed);
    await page.keyboard.press('End');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    assert.equal(await page.locator('#pitchInfo h2').textContent(), 'Long list 1497');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'choosePitch');
    await eventually(async () => (await stored(trackwell.url)).selection === 'long1497', { what: 'the choice stored' });
    assert.deepEqual(await axeViolations(page), [], 'Pitch with a long chooser');

    // Behind a dialog the chooser keeps its choice; closed, the whole list is back.
    await page.click('#pitchInfo [data-editplaylist="long1497"]');
    assert.equal(await page.locator('#choosePitch option:checked').textContent(), 'Long list 1497 • ' + many[1497].platform);
    await page.click('#cancelPlaylist');
    await eventually(async () => (await options()).length === listed.length, { what: 'every playlist in the chooser after the dialog' });
    assert.deepEqual(await options(), listed);
    assert.equal(await page.locator('#choosePitch option:checked').getAttribute('value'), 'long1497');

    await page.reload();
    await page.locator('#workspace[aria-busy="true"]').waitFor({ state: 'detached' });
    await page.click('[data-page="pitch"]');
    assert.equal(await page.locator('#pitchInfo h2').textContent(), 'Long list 1497');
    assert.equal(await page.locator('#choosePitch option:checked').textContent(), 'Long list 1497 • ' + many[1497].platform);
    await eventually(async () => (await options()).length === listed.length, { what: 'every playlist in the chooser after the reload' });
    assert.deepEqual(await options(), listed);
    assert.deepEqual(problems, []);
  });

  await t.test('screenshots at four widths', async (t) => {
    const playlists = seedPlaylists().map((p) => (p.id === 'hiphopday' ? { ...p, curator: 'مختارات يوم الهيب هوب', spotify: 'https://open.spotify.com/playlist/37i9dQZF1DX0XUsuxWHRQd' } : p));
    await storeDocument(trackwell.url, withSong({ title: 'Night Drive', url: SONG_LINK, about: 'Written on a night bus.' }, {
      playlists, selection: 'hiphopday', entries: [entryOf('e1', 'song1', 'hiphopday', 'submitted', { sent: '2025-03-01' })],
    }));
    const { page, problems } = await openPitch(t, browser, trackwell.url);
    await saveShots(page, 'pitch');
    for (const width of [1400, 420]) {
      await page.setViewportSize({ width, height: 900 });
      assert.deepEqual(await axeViolations(page), [], `Pitch at ${width} px`);
    }
    // Another playlist: no fee known, no entry.
    await page.selectOption('#choosePitch', 'purple');
    assert.deepEqual(await axeViolations(page), [], 'Pitch for a playlist without a known fee');
    assert.deepEqual(problems, []);
  });
});
