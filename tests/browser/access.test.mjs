// The page for everyone, against the real program: no axe violations on any
// section at a wide and a narrow window, keyboard-only use of the sections
// and the release picker, and right-to-left names cut at their own end.
import assert from 'node:assert/strict';
import test from 'node:test';

import { axeViolations } from './support/axe.mjs';
import { launchBrowser } from './support/browser.mjs';
import { requireBuilt, trackwellExe } from './support/paths.mjs';
import { startTrackwell } from './support/trackwell.mjs';
import {
  eventually, openWorkspace, readStored, seedPlaylists, starterDocument, storeDocument,
} from './support/workspace.mjs';

const PAGES = ['home', 'scout', 'pitch', 'tracker', 'automation', 'reports', 'settings'];
const WIDTHS = [1400, 420];

// The names a right-to-left artist gives: long enough to be cut.
const ARABIC_NAME = 'قائمة أغاني الليل الطويل للراب العربي الحزين والهادئ جدا';
const HEBREW_TITLE = 'שיר הלילה הארוך מאוד של האמנית הצעירה מתל אביב';

function storedWorkspace() {
  const playlists = seedPlaylists();
  playlists.find((record) => record.id === 'heartbreak').name = ARABIC_NAME;
  playlists.find((record) => record.id === 'hiphopday').rateType = 'unknown';
  return {
    ...starterDocument(),
    songs: [
      { id: 'night', title: 'Night Drive', url: '', genre: 'Melodic rap', mood: '', about: '' },
      { id: 'hebrew', title: HEBREW_TITLE, url: '', genre: 'Trap', mood: '', about: '' },
      { id: 'third', title: 'Third', url: '', genre: 'Trap', mood: '', about: '' },
      { id: 'blank', title: '   ', url: '', genre: 'Trap', mood: '', about: '' },
    ],
    activeSong: 'night',
    playlists,
    entries: [{
      id: 'e1', songId: 'night', playlistId: 'heartbreak', status: 'accepted', sent: '2026-01-02', spent: 9, streams: 1200,
      listeners: null, playlistUrl: '', notes: '', customPitch: null,
    }],
  };
}

const summary = (violations) => violations.map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target).join(', ')}\n  ${v.nodes[0].summary}`).join('\n');

test('the page for everyone', async (t) => {
  requireBuilt(trackwellExe, 'Trackwell executable');
  const trackwell = await startTrackwell();
  t.after(() => trackwell.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  await storeDocument(trackwell.url, storedWorkspace());

  await t.test('axe finds nothing on any section, wide or narrow', async (t) => {
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    for (const width of WIDTHS) {
      await page.setViewportSize({ width, height: 900 });
      for (const name of PAGES) {
        await page.evaluate((target) => document.querySelector(`[data-page="${target}"]`).click(), name);
        // Past the section's fade-in, so colours are measured as they settle.
        await page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished)));
        const violations = await axeViolations(page);
        assert.deepEqual(violations, [], `${name} at ${width} px:\n${summary(violations)}`);
      }
    }
    assert.deepEqual(problems, []);
  });

  await t.test('the states that warn are checked too: not saved, and another tab open', async (t) => {
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    await page.evaluate(() => {
      for (const id of ['saveAlert', 'tabNotice', 'saveReload']) document.getElementById(id).hidden = false;
      document.getElementById('saveState').className = 'savestate failed';
      document.getElementById('saveWhen').textContent = 'Last saved at 10:00:00.';
      document.getElementById('saveAlertText').textContent = 'Trackwell could not save them.';
    });
    for (const width of WIDTHS) {
      await page.setViewportSize({ width, height: 900 });
      const violations = await axeViolations(page);
      assert.deepEqual(violations, [], `at ${width} px:\n${summary(violations)}`);
    }
    assert.deepEqual(problems, []);
  });

  await t.test('by keyboard, a button that opens a section puts the focus on its heading, clear of the top bar', async (t) => {
    const { page, posts, problems } = await openWorkspace(t, browser, trackwell.url);
    await page.setViewportSize({ width: 1400, height: 700 });
    // The page scrolls smoothly; a focused element is measured where it comes
    // to rest. On a busy machine frames can be far apart, so the position
    // must hold for several checks in a row, not one.
    const settled = () => page.evaluate(() => new Promise((resolve) => {
      let last = -1;
      let still = 0;
      const check = () => {
        still = scrollY === last ? still + 1 : 0;
        last = scrollY;
        if (still >= 3) resolve();
        else setTimeout(check, 60);
      };
      check();
    }));
    const focused = async () => (await settled(), page.evaluate(() => {
      const element = document.activeElement;
      const box = element.getBoundingClientRect();
      return {
        id: element.id,
        tag: element.tagName,
        name: element.textContent,
        // Below the sticky top bar, inside the window.
        clear: box.top >= document.querySelector('.topbar').getBoundingClientRect().bottom && box.bottom <= innerHeight,
      };
    }));
    const cases = [
      ['Explore playlists', 'scoutTitle', 'Crateview — Live Spotify Search'],
      ['Start a pitch', 'pitchTitle', 'Pitch Studio'],
      ['Open Tracker →', 'trackerTitle', 'Submission Tracker'],
      ['Open the quick pitches →', 'pitchTitle', 'Pitch Studio'],
    ];
    for (const [button, id, heading] of cases) {
      await page.keyboard.press('Escape');
      await page.evaluate(() => document.querySelector('[data-page="home"]').click());
      // Scrolled down, as a user who reached the button with Tab would be,
      // once the smooth scroll to it has ended (on a busy machine it can
      // still be running when Enter comes and end a few pixels down).
      await page.getByRole('button', { name: button }).focus();
      await settled();
      await page.keyboard.press('Enter');
      assert.deepEqual(await focused(), { id, tag: 'H1', name: heading, clear: true }, button);
      assert.equal(await page.evaluate(() => window.scrollY), 0, button);
    }

    // The sidebar keeps the focus on its own button.
    await page.locator('[data-page="reports"]').focus();
    await page.keyboard.press('Enter');
    assert.equal((await focused()).name, '▥Results');
    assert.equal(await page.locator('#page-reports').isVisible(), true);

    // Tabbing through the Overview never hides a control under the top bar.
    await page.evaluate(() => document.querySelector('[data-page="home"]').click());
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    for (let i = 0; i < 30; i += 1) {
      await page.keyboard.press('Shift+Tab');
      const where = await focused();
      if (where.tag === 'BODY') continue;
      const inTopOrSide = await page.evaluate(() => Boolean(document.activeElement.closest('.topbar, .sidebar')));
      if (!inTopOrSide) assert.equal(where.clear, true, `${where.tag} ${where.name} is under the top bar`);
    }
    assert.equal(posts.length, 0);
    assert.deepEqual(problems, []);
  });

  await t.test('arrow keys on the release picker switch once the choice is made, not at every press', async (t) => {
    const { page, posts, problems } = await openWorkspace(t, browser, trackwell.url);
    const before = (await readStored(trackwell.url)).rev;
    await page.locator('#activeSong').focus();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.locator('#activeSong').inputValue(), 'third');
    await page.waitForTimeout(800);
    assert.equal(posts.length, 0, 'nothing saved while choosing');
    assert.equal(await page.locator('#toast').textContent(), '');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#toast').textContent(), 'Switched release');
    await eventually(() => posts.length === 1, { what: 'the one save' });
    await posts[0].answered;
    assert.deepEqual([posts[0].body.state.activeSong, posts[0].body.rev], ['hebrew', before]);

    // Leaving the picker with Tab after choosing also switches, once.
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Tab');
    await eventually(() => posts.length === 2, { what: 'the second save' });
    await posts[1].answered;
    assert.equal(posts[1].body.state.activeSong, 'night');
    await page.waitForTimeout(800);
    assert.equal(posts.length, 2);

    // A pointer choice switches at once.
    await page.selectOption('#activeSong', 'third');
    assert.equal(await page.locator('#toast').textContent(), 'Switched release');
    await eventually(() => posts.length === 3, { what: 'the third save' });
    await posts[2].answered;
    assert.deepEqual(problems, []);
  });

  await t.test('right-to-left names are cut at their own end and shown whole on demand', async (t) => {
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    for (const width of [1400, 420]) {
      await page.setViewportSize({ width, height: 900 });
      const name = page.locator('#homeFeatured .minirow strong').first();
      const seen = await name.evaluate((element) => {
        const box = element.getBoundingClientRect();
        const range = document.createRange();
        const text = element.firstChild;
        const firstWord = text.textContent.indexOf(' ');
        range.setStart(text, 0);
        range.setEnd(text, firstWord);
        const first = range.getBoundingClientRect();
        range.setStart(text, text.textContent.lastIndexOf(' ') + 1);
        range.setEnd(text, text.textContent.length);
        const last = range.getBoundingClientRect();
        return {
          cut: element.scrollWidth > element.clientWidth,
          direction: getComputedStyle(element).direction,
          // The first word reads at the right edge and is on screen; the
          // last is beyond the left edge, where the ellipsis is.
          firstShown: first.left >= box.left - 1 && first.right <= box.right + 1,
          firstAtRight: Math.abs(first.right - box.right) < 2,
          lastHidden: last.left < box.left,
          title: element.title,
        };
      });
      assert.deepEqual(seen, { cut: true, direction: 'rtl', firstShown: true, firstAtRight: true, lastHidden: true, title: ARABIC_NAME }, `${width} px`);
    }

    // The release picker at 420 px: a right-to-left title reads from the
    // right and is whole in the picker's tooltip.
    await page.selectOption('#activeSong', 'hebrew');
    const picker = await page.locator('#activeSong').evaluate((element) => ({
      direction: getComputedStyle(element).direction,
      title: element.title,
      width: Math.round(element.getBoundingClientRect().right),
    }));
    assert.deepEqual(picker, { direction: 'rtl', title: HEBREW_TITLE, width: picker.width });
    assert.ok(picker.width <= 420, 'the picker stays inside the 420 px window');
    await page.selectOption('#activeSong', 'night');
    assert.deepEqual(
      await page.locator('#activeSong').evaluate((element) => [getComputedStyle(element).direction, element.title]),
      ['ltr', 'Night Drive'],
    );
    assert.deepEqual(problems, []);
  });

  await t.test('stored values show as what they are: a rate of unknown kind as a plain rate, a blank title as untitled', async (t) => {
    // The leads fit the active release's genre: the one stored, not the
    // one an earlier case switched to.
    await storeDocument(trackwell.url, storedWorkspace());
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    const lines = await page.locator('#homeFeatured .minirow small').allTextContents();
    assert.deepEqual(lines, ['72% approval · One Submit', '38% approval · One Submit', '70% rate · One Submit', '17% approval · One Submit']);
    assert.deepEqual(
      await page.locator('#activeSong option').allTextContents(),
      ['Night Drive', HEBREW_TITLE, 'Third', 'Untitled release'],
    );
    assert.deepEqual(problems, []);
  });
});
