// The release plan against the real program: a release with a date shows its
// plan and this week's steps across releases; a step ticked, moved, removed
// and added is kept across a restart; a moved release date moves the plan and
// says so; the calendar file downloads and reads back in Mozilla's iCalendar
// parser; Pitch tells when the curator window has closed.
import assert from 'node:assert/strict';
import test from 'node:test';

import ICAL from 'ical.js';

import { assertNoViolationsAtBothWidths } from './support/axe.mjs';
import { launchBrowser } from './support/browser.mjs';
import { downloadFrom } from './support/files.mjs';
import { requireBuilt, trackwellExe } from './support/paths.mjs';
import { entryOf, saveShots } from './support/scout_pitch.mjs';
import { startTrackwell } from './support/trackwell.mjs';
import { dayFromToday, eventually, openWorkspace, readStored, seedPlaylists, starterDocument, storeDocument } from './support/workspace.mjs';

const SONG_LINK = 'https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC';
const RTL_TITLE = 'نجوم الليل الطويلة فوق المدينة القديمة';
const stored = async (url) => (await readStored(url)).state;
// Night Drive comes out in 10 days, Second Wind in 24; the third has no date.
function campaign() {
  return {
    ...starterDocument(),
    artist: 'Mira Vale',
    playlists: seedPlaylists(),
    songs: [
      { id: 'song1', title: 'Night Drive', url: SONG_LINK, genre: 'Melodic rap', mood: 'dark', about: '', releaseDate: dayFromToday(10) },
      { id: 'song2', title: 'Second Wind', url: SONG_LINK, genre: 'Trap', mood: 'loud', about: '', releaseDate: dayFromToday(24) },
      { id: 'song3', title: RTL_TITLE, url: '', genre: 'Trap', mood: '', about: '' },
    ],
    entries: [
      entryOf('fresh', 'song1', 'fog', 'submitted', { sent: dayFromToday(-2) }),
      entryOf('answered', 'song1', 'trap', 'accepted', { sent: dayFromToday(-30) }),
    ],
  };
}

const weekRows = (page) => page.locator('#weekList [data-weekrow]').evaluateAll((rows) =>
  rows.map((row) => [row.dataset.weekrow, row.querySelector('strong').textContent, row.querySelector('small').textContent]));
const planRows = (page) => page.locator('#planList [data-planrow]').evaluateAll((rows) =>
  rows.map((row) => [row.dataset.planrow, row.className.replace('planrow ', ''), row.querySelector('.plandue').textContent]));

test('the release plan against the real program', async (t) => {
  requireBuilt(trackwellExe, 'Trackwell executable');
  const trackwell = await startTrackwell();
  t.after(() => trackwell.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());

  await t.test("a release with a date shows its plan, and this week's steps across releases", async (t) => {
    await storeDocument(trackwell.url, campaign());
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    assert.equal(await page.locator('#weekCount').textContent(), '4 steps');
    assert.deepEqual(await weekRows(page), [
      ['song1/editorial', "Pitch the streaming service's editors", `Night Drive · 18 days overdue · ${dayFromToday(-18)}`],
      ['song2/editorial', "Pitch the streaming service's editors", `Second Wind · 4 days overdue · ${dayFromToday(-4)}`],
      ['song2/curatorOpen', 'Curator pitching window opens', `Second Wind · Due in 3 days · ${dayFromToday(3)}`],
      // When the pitch sent two days ago comes due on the Follow-ups card.
      ['song1/followups', 'Follow up on pitches without reply', `Night Drive · Due in 5 days · ${dayFromToday(5)}`],
    ]);
    assert.match(await page.locator('#weekList .undated').innerText(), new RegExp(`A release has no date yet, so no plan:\\s+${RTL_TITLE} Set a release date`));
    assert.equal(await page.locator('#planFor').textContent(), `Night Drive · release day ${dayFromToday(10)}`);
    assert.deepEqual(await planRows(page), [
      ['editorial', 'overdue', `18 days overdue · ${dayFromToday(-18)}`],
      ['curatorOpen', 'passed', `Passed ${dayFromToday(-11)}`],
      ['curatorClose', 'passed', `Passed ${dayFromToday(-4)}`],
      ['followups', 'soon', `Due in 5 days · ${dayFromToday(5)}`],
      ['release', 'later', `Due in 10 days · ${dayFromToday(10)}`],
      ['week', 'later', `Due in 17 days · ${dayFromToday(17)}`],
      ['month', 'later', `Due in 38 days · ${dayFromToday(38)}`],
    ]);
    // Each step says where in Trackwell it is done.
    await page.locator('#planList [data-planrow="followups"] a').click();
    await page.locator('#page-tracker').waitFor({ state: 'visible' });
    assert.equal(await page.inputValue('#trackFilter'), 'waiting');
    await page.click('[data-page="home"]');

    // The whole title of a right-to-left release, and the way to its date.
    const undated = page.locator('#weekList .undated bdi');
    assert.equal(await undated.textContent(), RTL_TITLE);
    await assertNoViolationsAtBothWidths(page, 'the plan and this week');
    await saveShots(page, 'overview-plan');
    await page.click('[data-plandate="song3"]');
    assert.equal(await page.locator('#page-settings').isVisible(), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'songRelease');
    assert.equal(await page.inputValue('#activeSong'), 'song3');
    assert.deepEqual(problems, []);
  });

  await t.test('ticked, moved, removed and own steps survive a restart; a moved release date moves the plan', async (t) => {
    await storeDocument(trackwell.url, campaign());
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    // Ticked by keyboard: the focus stays on the step.
    await page.locator('[data-plantick="release"]').focus();
    await page.keyboard.press('Space');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.plantick), 'release');
    assert.equal(await page.locator('[data-plantick="release"]').isChecked(), true);
    // Done from this week's list, with Undo offered.
    await page.click('[data-weekdone="followups"][data-weeksong="song1"]');
    assert.equal(await page.locator('#undoToast .undotext').textContent(), 'Step done');
    assert.deepEqual((await weekRows(page)).map(([key]) => key), ['song1/editorial', 'song2/editorial', 'song2/curatorOpen']);
    await page.locator('[data-planmove="week"]').fill(dayFromToday(20));
    await page.click('[data-planremove="month"]');
    await page.fill('#planAddTitle', 'Shoot the video');
    await page.fill('#planAddDue', dayFromToday(5));
    await page.click('#planAdd button[type="submit"]');
    const plan = await eventually(async () => {
      const now = await stored(trackwell.url);
      return now.songs[0].plan?.length === 5 ? now.songs[0].plan : null;
    }, { what: 'the plan stored' });
    assert.deepEqual(plan.map(({ id, ...record }) => record), [
      { step: 'release', done: dayFromToday(0) },
      { step: 'followups', done: dayFromToday(0) },
      { step: 'week', offset: 10 },
      { step: 'month', removed: true },
      { step: 'own', title: 'Shoot the video', due: dayFromToday(5) },
    ]);

    await trackwell.restart();
    const again = await openWorkspace(t, browser, trackwell.url);
    assert.deepEqual(await planRows(again.page), [
      ['editorial', 'overdue', `18 days overdue · ${dayFromToday(-18)}`],
      ['curatorOpen', 'passed', `Passed ${dayFromToday(-11)}`],
      ['curatorClose', 'passed', `Passed ${dayFromToday(-4)}`],
      ['followups', 'done', `Done ${dayFromToday(0)}`],
      [plan[4].id, 'soon', `Due in 5 days · ${dayFromToday(5)}`],
      ['release', 'done', `Done ${dayFromToday(0)}`],
      ['week', 'later', `Due in 20 days · ${dayFromToday(20)} · moved`],
    ]);
    assert.equal(await again.page.locator('[data-planrestore]').textContent(), 'Put back the removed step');

    // The release a week later: the steps that hang on it go along.
    await again.page.click('[data-page="settings"]');
    await again.page.fill('#songRelease', dayFromToday(17));
    await again.page.click('#saveSong');
    assert.equal(await again.page.locator('#toast').textContent(),
      'Song and artist saved. Release date 7 days later: 4 plan steps moved with it; your own steps keep their days.');
    await again.page.click('[data-page="home"]');
    assert.deepEqual((await planRows(again.page)).map(([key, , due]) => [key, due]).filter(([key]) => ['editorial', 'week'].includes(key)), [
      ['editorial', `11 days overdue · ${dayFromToday(-11)}`],
      ['week', `Due in 27 days · ${dayFromToday(27)} · moved`],
    ]);
    assert.deepEqual([...problems, ...again.problems], []);
  });

  await t.test('"Add to calendar" downloads an iCalendar file a real parser reads', async (t) => {
    await storeDocument(trackwell.url, campaign());
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    const first = await downloadFrom(page, '#planCalendar');
    assert.equal(first.name, 'trackwell-release-plan.ics');
    assert.match(await page.locator('#toast').textContent(), /^Calendar file saved with 15 dates/);
    const events = new ICAL.Component(ICAL.parse(first.text)).getAllSubcomponents('vevent').map((component) => new ICAL.Event(component));
    assert.equal(events.length, 15);
    assert.ok(events.every((event) => event.startDate.isDate));
    const release = events.find((event) => event.uid === 'plan/song1/release@trackwell');
    assert.equal(release.summary, 'Release day · Night Drive');
    assert.equal(release.startDate.toString(), dayFromToday(10));
    assert.equal(events.find((event) => event.uid === 'followup/fresh@trackwell').startDate.toString(), dayFromToday(5));
    assert.ok(!first.text.includes('Mira Vale') && !first.text.includes(SONG_LINK));
    // Again after a tick: the same events, updated.
    await page.locator('[data-plantick="release"]').check();
    const second = await downloadFrom(page, '#planCalendar');
    const uids = (text) => [...text.matchAll(/^UID:(.*)$/gm)].map((match) => match[1]);
    assert.deepEqual(uids(second.text), uids(first.text));
    assert.match(second.text, /SUMMARY:✓ Release day · Night Drive/);
    assert.deepEqual(problems, []);
  });

  await t.test('Pitch says when the curator window of the plan has closed', async (t) => {
    await storeDocument(trackwell.url, campaign());
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    await page.click('[data-page="pitch"]');
    const notices = await page.locator('#pitchNotices .notice').allTextContents();
    assert.ok(notices.includes(`The curator window of this release's plan closed on ${dayFromToday(-4)}: curators may have filled their lists for release day already.`), notices.join('\n'));
    await page.selectOption('#activeSong', 'song2');
    assert.equal(await page.locator('#pitchNotices').isVisible(), false);
    assert.deepEqual(problems, []);
  });
});
