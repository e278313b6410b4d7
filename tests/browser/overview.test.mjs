// The Overview against the real program: the card of a first start and its
// two ways on, the release and where it stands, and the follow-ups that are
// due, drafted, marked, snoozed and closed, kept across a restart. Release
// timing and an earlier pitch of the same curator are told in Pitch and when
// shortlisting.
import assert from 'node:assert/strict';
import test from 'node:test';

import { assertNoViolationsAtBothWidths } from './support/axe.mjs';
import { launchBrowser, watchPage } from './support/browser.mjs';
import { requireBuilt, trackwellExe } from './support/paths.mjs';
import { entryOf, saveShots } from './support/scout_pitch.mjs';
import { startTrackwell } from './support/trackwell.mjs';
import {
  entryAddress, eventually, isQuietUpdateCheckWithoutFeed, openWorkspace, readStored, seedPlaylists, starterDocument, storeDocument,
} from './support/workspace.mjs';

const SONG_LINK = 'https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC';
const stored = async (url) => (await readStored(url)).state;
const text = (page, selector) => page.locator(selector).textContent();

// Local calendar days, as the page counts them.
function dayFromToday(offset) {
  const day = new Date();
  day.setDate(day.getDate() + offset);
  const two = (number) => String(number).padStart(2, '0');
  return `${day.getFullYear()}-${two(day.getMonth() + 1)}-${two(day.getDate())}`;
}

// A day as the page writes it in a sentence: "3 January", with the year
// when it is not this one.
function spokenDay(day) {
  const months = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];
  const [year, month, date] = day.split('-').map(Number);
  return `${date} ${months[month - 1]}${year === new Date().getFullYear() ? '' : ` ${year}`}`;
}

// Every question the page asks, answered as `answers` says (accept when empty).
function answerDialogs(page) {
  const dialogs = { seen: [], answers: [] };
  page.on('dialog', (dialog) => {
    dialogs.seen.push([dialog.type(), dialog.message()]);
    if (dialogs.answers.shift() === 'dismiss') dialog.dismiss();
    else dialog.accept();
  });
  return dialogs;
}

// A campaign with submissions of every age: two releases, one curator
// behind two playlists.
function campaign() {
  const playlists = seedPlaylists();
  playlists.find((p) => p.id === 'sad').name = 'أغاني الليل الحزينة جدا للراب العربي الهادئ';
  playlists.find((p) => p.id === 'purple').curator = playlists.find((p) => p.id === 'rapstars').curator;
  return {
    ...starterDocument(),
    artist: 'Mira Vale',
    playlists,
    songs: [
      { id: 'song1', title: 'Night Drive', url: SONG_LINK, genre: 'Melodic rap', mood: 'dark', about: '', releaseDate: dayFromToday(4) },
      { id: 'song2', title: 'Second Wind', url: `${SONG_LINK}?si=abc123`, genre: 'Trap', mood: 'loud', about: '' },
    ],
    entries: [
      entryOf('fresh', 'song1', 'fog', 'submitted', { sent: dayFromToday(-6) }),
      entryOf('week', 'song1', 'run', 'submitted', { sent: dayFromToday(-7) }),
      entryOf('older', 'song1', 'sad', 'submitted', { sent: dayFromToday(-20) }),
      entryOf('nudged', 'song1', 'box', 'followup', { sent: dayFromToday(-40), followedUp: dayFromToday(-14) }),
      entryOf('other', 'song2', 'rapstars', 'submitted', { sent: dayFromToday(-9), customPitch: 'Hi Sam,\n\nMy new song.\n\n— Mira' }),
      entryOf('answered', 'song1', 'trap', 'accepted', { sent: dayFromToday(-30) }),
    ],
  };
}

const followRows = (page) => page.locator('#followList [data-followrow]').evaluateAll((rows) =>
  rows.map((row) => [row.dataset.followrow, row.querySelector('small').textContent,
    [...row.querySelectorAll('button')].map((button) => button.textContent)]));

test('the Overview against the real program', async (t) => {
  requireBuilt(trackwellExe, 'Trackwell executable');
  const trackwell = await startTrackwell();
  t.after(() => trackwell.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  // Whether a page ever showed the first-start card, however briefly.
  await browser.context.addInitScript(() => {
    new MutationObserver(() => {
      const card = document.getElementById('homeWelcome');
      if (card && !card.hidden) window.welcomeSeen = true;
    }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['hidden'] });
  });

  await t.test('a first start says it is a sample; "Start my own workspace" empties it and opens the song form', async (t) => {
    // The program has stored nothing yet.
    assert.equal((await readStored(trackwell.url)).state, null);
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    await page.locator('#homeWelcome').waitFor({ state: 'visible' });
    assert.equal(await text(page, '#welcomeTitle'), 'This is a sample workspace');
    assert.deepEqual(await page.locator('#homeWelcome button').allTextContents(), ['Start my own workspace', 'Explore the sample']);
    await assertNoViolationsAtBothWidths(page, 'the first-start card');
    await saveShots(page, 'overview-first-start');

    // It asks whether to keep the example playlists; declined, they are put away.
    const asked = [];
    page.once('dialog', (dialog) => {
      asked.push(dialog.message());
      dialog.dismiss();
    });
    await page.getByRole('button', { name: 'Start my own workspace' }).focus();
    await page.keyboard.press('Enter');
    assert.equal(asked.length, 1);
    assert.match(asked[0], /^Keep the 17 example playlists in Scout\?/);
    assert.equal(await page.locator('#page-settings').isVisible(), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'artistName');
    assert.deepEqual(
      await page.evaluate(() => ['artistName', 'songTitle', 'songGenre', 'songUrl', 'songMood', 'songAbout'].map((id) => document.getElementById(id).value)),
      ['', '', 'Melodic rap', '', '', ''],
    );
    const own = await eventually(async () => {
      const now = await stored(trackwell.url);
      return now && now.firstStart === 'own' ? now : null;
    }, { what: 'the own workspace stored' });
    assert.deepEqual([own.artist, own.songs, own.playlists.length, own.entries], ['', [{ id: 'song1', title: '', url: '', genre: 'Melodic rap', mood: '', about: '' }], 17, []]);
    assert.ok(own.playlists.every((p) => p.archived === dayFromToday(0)), 'the examples archived, not lost');

    // Back on the Overview, and after a restart, the card is gone and the name stays empty.
    await page.click('[data-page="home"]');
    assert.equal(await page.locator('#homeWelcome').isVisible(), false);
    await trackwell.restart();
    const again = await openWorkspace(t, browser, trackwell.url);
    assert.equal(await again.page.evaluate(() => window.welcomeSeen === true), false);
    await again.page.click('[data-page="settings"]');
    assert.equal(await again.page.inputValue('#artistName'), '');
    assert.deepEqual(problems, []);
    assert.deepEqual(again.problems, []);
  });

  await t.test('"Explore the sample" keeps it and the card stays away; a workspace in use never shows it, not even while loading', async (t) => {
    await storeDocument(trackwell.url, starterDocument());
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    await page.locator('#homeWelcome').waitFor({ state: 'visible' });
    await page.click('#exploreSample');
    assert.equal(await page.locator('#homeWelcome').isVisible(), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'homeTitle');
    const explored = await eventually(async () => {
      const now = await stored(trackwell.url);
      return now.firstStart === 'sample' ? now : null;
    }, { what: 'the choice stored' });
    assert.equal(explored.artist, 'Vero Lanz');
    const again = await openWorkspace(t, browser, trackwell.url);
    assert.equal(await again.page.evaluate(() => window.welcomeSeen === true), false);

    await storeDocument(trackwell.url, { ...starterDocument(), artist: 'Mira Vale' });
    const inUse = await openWorkspace(t, browser, trackwell.url);
    await inUse.page.waitForTimeout(300);
    assert.equal(await inUse.page.evaluate(() => window.welcomeSeen === true), false);
    assert.deepEqual([...problems, ...again.problems, ...inUse.problems], []);
  });

  await t.test('the release and where it stands, in the picker and on the Overview', async (t) => {
    await storeDocument(trackwell.url, campaign());
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    assert.deepEqual(await page.locator('#activeSong option').allTextContents(), ['Night Drive · Out in 4 days', 'Second Wind']);
    assert.match(await page.locator('#homeRelease').innerText(), new RegExp(`^THIS RELEASE\\s+Night Drive\\s+Out in 4 days\\s+${dayFromToday(4)}$`));
    await page.selectOption('#activeSong', 'song2');
    assert.match(await page.locator('#homeRelease').innerText(), /Second Wind\s+No release date yet\.\s+Set a release date/);
    assert.deepEqual(problems, []);
  });

  await t.test('at the first screen of the stored workspace, a search and a change of page see all of it; the lists below follow', async (t) => {
    await storeDocument(trackwell.url, campaign());
    const page = await browser.context.newPage();
    t.after(() => page.close().catch(() => {}));
    const { problems } = await watchPage(page, { expected: isQuietUpdateCheckWithoutFeed });
    // In the task that puts the stored releases on screen, before anything
    // else can run: what that screen says, then a search and a change of
    // page as early as they can come.
    await page.addInitScript(() => {
      const watcher = new MutationObserver(() => {
        const picker = document.getElementById('activeSong');
        if (!picker || ![...picker.options].some((option) => option.textContent.startsWith('Night Drive'))) return;
        watcher.disconnect();
        const early = { inert: document.getElementById('workspace').inert };
        early.stats = [...document.querySelectorAll('#homeStats .stat')].map((card) => card.children[1].textContent);
        document.getElementById('finderOpen').click();
        const input = document.getElementById('finderInput');
        input.value = 'Second Wind';
        input.dispatchEvent(new Event('input', { bubbles: true }));
        early.found = [...document.querySelectorAll('#finderResults [role="option"] .findername')].map((name) => name.textContent);
        document.getElementById('finderDialog').close();
        document.querySelector('[data-page="tracker"]').click();
        early.tracked = [...document.querySelectorAll('#trackerTable [data-entryid]')].map((row) => row.dataset.entryid).sort();
        window.early = early;
      });
      watcher.observe(document, { childList: true, subtree: true });
    });
    await page.goto(await entryAddress(trackwell.url));
    await page.locator('#workspace[aria-busy="true"]').waitFor({ state: 'detached', timeout: 5_000 });
    const early = await page.evaluate(() => window.early);
    const playlistCount = seedPlaylists().length.toLocaleString('en-US');
    assert.deepEqual(early, {
      inert: false, stats: [playlistCount, '5', '5', '1'], found: ['Second Wind', 'Rap Stars After Dark'],
      tracked: ['answered', 'fresh', 'nudged', 'older', 'week'],
    });
    assert.equal(await text(page, '#crumbPage'), 'Tracker');
    // The Overview's lists below the first screen were drawn meanwhile.
    await page.click('[data-page="home"]');
    assert.equal(await text(page, '#followCount'), '4 due');
    assert.deepEqual((await followRows(page)).map(([id]) => id), ['nudged', 'older', 'other', 'week']);
    assert.deepEqual(problems, []);
  });

  await t.test('follow-ups: due oldest first, drafted, marked, snoozed and closed, and so after a restart', async (t) => {
    await storeDocument(trackwell.url, campaign());
    const { page, posts, problems } = await openWorkspace(t, browser, trackwell.url);
    assert.equal(await text(page, '#followCount'), '4 due');
    assert.deepEqual(await followRows(page), [
      ['nudged', 'Night Drive · 40 days waiting · followed up 14 days ago', ['Draft follow-up', 'Mark followed up', 'Close as no reply', 'Snooze 3 days']],
      ['older', 'Night Drive · 20 days waiting', ['Draft follow-up', 'Mark followed up', 'Snooze 3 days']],
      ['other', 'Second Wind · 9 days waiting', ['Draft follow-up', 'Mark followed up', 'Snooze 3 days']],
      ['week', 'Night Drive · 7 days waiting', ['Draft follow-up', 'Mark followed up', 'Snooze 3 days']],
    ]);
    await assertNoViolationsAtBothWidths(page, 'the follow-up list');
    await saveShots(page, 'overview-follow-ups');

    // Snoozed by keyboard: the row goes, the focus stays in the list.
    await page.locator('[data-followsnooze="older"]').focus();
    await page.keyboard.press('Enter');
    assert.equal(await text(page, '#undoToast .undotext'), 'Snoozed for 3 days');
    assert.deepEqual((await followRows(page)).map(([id]) => id), ['nudged', 'other', 'week']);
    assert.equal(await page.evaluate(() => document.activeElement.closest('[data-followrow]')?.dataset.followrow), 'other');

    await page.click('[data-followdone="week"]');
    assert.equal(await text(page, '#undoToast .undotext'), 'Marked followed up');
    await page.click('[data-followclose="nudged"]');
    assert.equal(await text(page, '#undoToast .undotext'), 'Closed as no reply');

    // Drafted: Pitch opens on the follow-up, for the entry's own release.
    await page.click('[data-followdraft="other"]');
    assert.equal(await page.locator('#page-pitch').isVisible(), true);
    assert.equal(await page.inputValue('#activeSong'), 'song2');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pitchBody');
    assert.equal(await page.locator('#pitchMode').innerText(), `Follow-up to your pitch of ${dayFromToday(-9)} (9 days waiting). Show the first pitch`);
    const draft = await page.inputValue('#pitchBody');
    assert.equal(draft, [
      'Hi Sam,',
      `I'm following up on my song “Second Wind”, which I sent you on ${spokenDay(dayFromToday(-9))}. I know you hear a lot of music, so I wanted to make sure it reached you.`,
      `Listen: ${SONG_LINK}`,
      'If it isn\'t the right fit, a short reply helps me too. Thanks for your time!',
      '— Mira',
    ].join('\n\n'));
    await assertNoViolationsAtBothWidths(page, 'Pitch with a follow-up');
    await saveShots(page, 'pitch-follow-up');
    await page.locator('#pitchBody').press('Control+End');
    await page.keyboard.type('\nP.S. New remix out Friday.');
    await page.click('#markSent');
    assert.equal(await text(page, '#undoToast .undotext'), 'Marked followed up');
    // The first pitch is as it was.
    await page.click('#pitchFirst');
    assert.equal(await page.inputValue('#pitchBody'), 'Hi Sam,\n\nMy new song.\n\n— Mira');
    assert.equal(await page.locator('#pitchMode').isVisible(), false);
    assert.equal(await text(page, '#markSent'), '✓ Mark as submitted');

    const today = dayFromToday(0);
    await eventually(async () => (await text(page, '#saveState')) === 'Saved securely on this PC', { what: 'nothing left to save' });
    const saved = await eventually(async () => {
      const now = await stored(trackwell.url);
      const other = now.entries.find((e) => e.id === 'other');
      return other.status === 'followup' && other.followUpPitch ? now : null;
    }, { what: 'the follow-ups stored' });
    const byId = Object.fromEntries(saved.entries.map((e) => [e.id, e]));
    assert.deepEqual(byId.older.snoozed, dayFromToday(3));
    assert.deepEqual([byId.week.status, byId.week.sent, byId.week.followedUp], ['followup', dayFromToday(-7), today]);
    assert.deepEqual([byId.nudged.status, byId.nudged.replied, byId.nudged.notes], ['declined', today, `Closed as no reply on ${today}`]);
    assert.deepEqual([byId.other.status, byId.other.followedUp, byId.other.customPitch], ['followup', today, 'Hi Sam,\n\nMy new song.\n\n— Mira']);
    assert.equal(byId.other.followUpPitch, `${draft}\nP.S. New remix out Friday.`);
    assert.ok(posts.length > 0);

    await trackwell.restart();
    const again = await openWorkspace(t, browser, trackwell.url);
    assert.equal(await text(again.page, '#followCount'), '0 due');
    assert.equal(await again.page.locator('#followList').innerText(), 'Nothing is due. A submission with no reply after 7 days shows here, oldest first.');
    assert.deepEqual(await stored(trackwell.url), saved);
    // The follow-up typed is there again.
    await again.page.selectOption('#activeSong', 'song2');
    await again.page.click('[data-page="pitch"]');
    await again.page.selectOption('#choosePitch', 'rapstars');
    await again.page.click('#pitchInfo [data-followdraft="other"]');
    assert.equal(await again.page.inputValue('#pitchBody'), byId.other.followUpPitch);
    assert.deepEqual(problems, []);
    assert.deepEqual(again.problems, []);
  });

  await t.test('a long list shows its oldest eight, and all of them on demand', async (t) => {
    const ids = seedPlaylists().map((p) => p.id).slice(0, 10);
    await storeDocument(trackwell.url, {
      ...starterDocument(),
      entries: ids.map((id, i) => entryOf(`e${i}`, 'song1', id, 'submitted', { sent: dayFromToday(-30 + i) })),
    });
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    assert.equal(await text(page, '#followCount'), '10 due');
    assert.deepEqual((await followRows(page)).map(([id]) => id), ['e0', 'e1', 'e2', 'e3', 'e4', 'e5', 'e6', 'e7']);
    await page.locator('#followAll').focus();
    assert.equal(await text(page, '#followAll'), 'Show all 10');
    await page.keyboard.press('Enter');
    assert.equal((await followRows(page)).length, 10);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.followdraft), 'e8', 'on to the first row not shown before');
    await page.click('#followFewer');
    assert.equal((await followRows(page)).length, 8);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'followAll');
    assert.deepEqual(problems, []);
  });

  await t.test('the number of days is a setting of Setup & Data, from 3 to 30', async (t) => {
    await storeDocument(trackwell.url, campaign());
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    await page.click('[data-page="settings"]');
    assert.equal(await page.inputValue('#followUpDays'), '7');
    await page.fill('#followUpDays', '10');
    await page.locator('#followUpDays').press('Tab');
    assert.equal(await text(page, '#toast'), 'Follow-ups are due after 10 days without reply');
    await page.fill('#followUpDays', '99');
    await page.locator('#followUpDays').press('Tab');
    assert.equal(await page.inputValue('#followUpDays'), '30');
    await page.fill('#followUpDays', '6');
    await page.locator('#followUpDays').press('Tab');
    await page.click('[data-page="home"]');
    assert.deepEqual((await followRows(page)).map(([id]) => id), ['nudged', 'older', 'other', 'week', 'fresh']);
    await eventually(async () => (await stored(trackwell.url)).followUpDays === 6, { what: 'the setting stored' });
    assert.deepEqual(problems, []);
  });

  await t.test('Pitch tells the release\'s timing and an earlier pitch of the curator; shortlisting does too', async (t) => {
    await storeDocument(trackwell.url, { ...campaign(), selection: 'purple' });
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    await page.click('[data-page="pitch"]');
    assert.deepEqual(await page.locator('#pitchNotices .notice').allTextContents(), [
      'Out in 4 days — curators plan ahead, so a pitch sent at least 7 days before release day has the best chance.',
      'You pitched this curator 9 days ago for \'Second Wind\'',
      // The release's plan: in its last week an editorial pitch comes too late.
      `Too late for an editorial pitch: the streaming service's editors need the song at least 7 days before release day, by ${dayFromToday(-3)}.`,
      'This curator has not answered your 1 pitch yet.',
    ]);
    assert.ok((await page.inputValue('#pitchBody')).includes(`Listen: ${SONG_LINK}\n`));
    await assertNoViolationsAtBothWidths(page, 'Pitch with its notices');
    await saveShots(page, 'pitch-notices');

    // The same curator, shortlisted from Scout: said, not refused.
    await page.click('[data-page="scout"]');
    await page.click('#scoutCards [data-save="purple"]');
    assert.equal(await text(page, '#toast'), 'Added to shortlist. You pitched this curator 9 days ago for \'Second Wind\'.');
    await eventually(async () => (await stored(trackwell.url)).entries.some((e) => e.playlistId === 'purple'), { what: 'the shortlist stored' });
    assert.deepEqual(problems, []);
  });
});
