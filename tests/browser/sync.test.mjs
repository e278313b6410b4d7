// The page against the real program in headless Chromium: the workspace is
// saved through the local API under a revision, survives a restart; a
// second tab that is behind stops instead of overwriting, and no page that
// holds unsaved work is left without a question or a way to keep it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import test from 'node:test';

import { launchBrowser, watchPage } from './support/browser.mjs';
import { requireBuilt, trackwellExe } from './support/paths.mjs';
import { startTrackwell } from './support/trackwell.mjs';
import {
  entryAddress, eventually, isQuietUpdateCheckWithoutFeed, onlyExpectedStatusErrors, openWorkspace, readOverview, readStored,
  starterDocument, storeDocument,
} from './support/workspace.mjs';

const SECOND_TAB_TEXT = 'A second app tab changed the database. Your local work is preserved; close other tabs and reload to reconcile.';
const SAVE_PROBLEM_TAIL = ' — recent changes are NOT confirmed saved. Keep the app open; export a backup if the error continues.';

const statePosts = (posts) => posts.filter((post) => post.path === '/api/state');
const text = (page, id) => page.locator(`#${id}`).textContent();

test('desktop mode: saving through the local server', async (t) => {
  requireBuilt(trackwellExe, 'Trackwell executable');
  const trackwell = await startTrackwell();
  t.after(() => trackwell.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());

  await t.test('the first start stores the starter document as revision 1', async (t) => {
    assert.deepEqual(await readStored(trackwell.url), { rev: 0, state: null });
    const { page, posts, problems } = await openWorkspace(t, browser, trackwell.url);

    const [first] = await eventually(() => statePosts(posts).length && statePosts(posts), { what: 'the first save' });
    await first.answered;
    assert.equal(first.body.rev, 0);
    assert.deepEqual(first.body.state, starterDocument());
    assert.equal(first.headers['content-type'], 'application/json');
    assert.match(first.headers['x-trackwell-csrf'], /^[0-9a-f]{64}$/);
    assert.deepEqual([first.status, first.reply], [200, { rev: 1 }]);
    assert.deepEqual(await readStored(trackwell.url), { rev: 1, state: starterDocument() });

    await eventually(async () => (await text(page, 'saveState')) === 'Saved securely on this PC', { what: 'the saved badge' });
    // The inbox panel reflects the status call: no account yet.
    assert.deepEqual(
      await Promise.all(['liveBadge', 'liveDescription', 'liveMiniStats'].map((id) => text(page, id))),
      ['Needs setup', 'Connect a forwarding inbox once to receive future curator notifications automatically.', 'No live inbox sync yet.'],
    );
    assert.equal(await page.locator('#liveBadge').getAttribute('class'), 'pill gold');
    assert.equal(await page.locator('#storageWarning').isVisible(), false);
    // Desktop mode keeps nothing in the browser.
    assert.equal(await page.evaluate(() => localStorage.length), 0);
    assert.equal(statePosts(posts).length, 1);
    assert.deepEqual(problems, [], trackwell.output());
  });

  await t.test('a burst of changes is saved once, about 500 ms after the last, and survives a restart', async (t) => {
    const { page, posts, problems } = await openWorkspace(t, browser, trackwell.url);
    // Loading the stored document saves nothing.
    await page.waitForTimeout(800);
    assert.equal(posts.length, 0);
    assert.equal(await text(page, 'saveState'), 'Saved securely on this PC');

    // Both moments on the page's own clock: on a loaded machine the test
    // hears of a click and of a request late, each by its own amount.
    await page.evaluate(() => {
      window.testClicks = [];
      window.testSaves = [];
      document.addEventListener('click', () => window.testClicks.push(performance.now()), true);
      const pageFetch = window.fetch;
      window.fetch = (resource, options) => {
        if (String(resource) === '/api/state' && options?.method === 'POST') window.testSaves.push(performance.now());
        return pageFetch.call(window, resource, options);
      };
    });
    await page.click('#newSongTop');
    await page.click('#newSongTop');
    assert.equal(await text(page, 'saveState'), 'Saving securely…');
    const [save] = await eventually(() => statePosts(posts).length && statePosts(posts), { what: 'the save' });
    const { clicks, saves } = await page.evaluate(() => ({ clicks: window.testClicks, saves: window.testSaves }));
    assert.deepEqual([clicks.length, saves.length], [2, 1]);
    const delay = saves[0] - clicks[1];
    assert.ok(delay >= 490 && delay < 3000, `saved ${delay} ms after the last change`);
    await save.answered;
    assert.deepEqual([save.body.rev, save.status, save.reply], [1, 200, { rev: 2 }]);
    assert.equal(save.body.state.songs.length, 3);
    await page.waitForTimeout(700);
    assert.equal(statePosts(posts).length, 1, 'one save for the burst');
    assert.equal(await text(page, 'saveState'), 'Saved securely on this PC');
    const newest = save.body.state.songs[2].id;
    assert.match(newest, /^song_[0-9a-z]+$/);
    assert.equal(save.body.state.activeSong, newest);
    assert.deepEqual(problems, []);
    await page.close();

    await trackwell.restart();
    const reopened = await openWorkspace(t, browser, trackwell.url);
    const { releases } = await readOverview(reopened.page);
    assert.deepEqual(releases.map(([id, , selected]) => [id, selected]), [['song1', false], [save.body.state.songs[1].id, false], [newest, true]]);
    assert.equal((await readStored(trackwell.url)).rev, 2);
    assert.deepEqual(reopened.problems, []);
  });

  await t.test('two tabs of one browser say at once that they share the workspace; a save in one stops the other', async (t) => {
    const first = await openWorkspace(t, browser, trackwell.url);
    assert.equal(await first.page.locator('#tabNotice').isVisible(), false, 'alone, no notice');
    const second = await openWorkspace(t, browser, trackwell.url);
    for (const tab of [first, second]) {
      await eventually(() => tab.page.locator('#tabNotice').isVisible(), { what: 'the other-tab notice' });
    }
    assert.equal(
      await text(second.page, 'tabNotice'),
      'Trackwell is open in more than one tab or window. Keep working in one of them: as soon as one saves, the others stop saving so that they never overwrite its work.',
    );

    await first.page.click('#newSongTop');
    const [firstSave] = await eventually(() => statePosts(first.posts).length && statePosts(first.posts), { what: 'the first tab\'s save' });
    await firstSave.answered;
    assert.equal(firstSave.status, 200);

    // The second tab knows before it tries to save: nothing of its own is
    // lost yet, and it says how to go on.
    await eventually(() => second.page.locator('#saveAlert').isVisible(), { what: 'the second tab to stop' });
    assert.equal(await text(second.page, 'saveAlertTitle'), 'This window no longer saves.');
    assert.equal(await text(second.page, 'saveState'), 'NOT SAVED — make a backup');
    assert.equal(await text(second.page, 'liveDescription'), SECOND_TAB_TEXT);
    assert.equal(await second.page.locator('#saveReload').isVisible(), true);
    // Leaving it asks nothing while it holds nothing unsaved.
    const asked = [];
    second.page.on('dialog', (dialog) => asked.push(dialog.type()) && dialog.accept());
    await Promise.all([second.page.waitForEvent('load'), second.page.click('#saveReload')]);
    await second.page.locator('#startupStatus').waitFor({ state: 'hidden', timeout: 5_000 });
    assert.deepEqual(asked, []);
    // The reloaded tab shows the stored workspace, with the first tab's song.
    const storedIds = firstSave.body.state.songs.map((song) => song.id);
    await eventually(async () => JSON.stringify((await readOverview(second.page)).releases.map(([id]) => id)) === JSON.stringify(storedIds), { what: 'the stored workspace in the reloaded tab' });
    assert.equal(await second.page.locator('#saveAlert').isVisible(), false);

    // A change in a tab that stopped stays in memory, and leaving asks.
    await first.page.close();
    await eventually(async () => !(await second.page.locator('#tabNotice').isVisible()), { what: 'the notice to go with the other tab' });
    const third = await openWorkspace(t, browser, trackwell.url);
    await third.page.click('#newSongTop');
    await eventually(() => second.page.locator('#saveAlert').isVisible(), { what: 'the reloaded tab to stop' });
    await second.page.click('#newSongTop');
    await second.page.waitForTimeout(800);
    assert.equal(statePosts(second.posts).length, 0);
    assert.equal(await text(second.page, 'saveAlertTitle'), 'Changes are not saved.');
    await second.page.close({ runBeforeUnload: true });
    await eventually(() => asked.length, { what: 'the leave-page question' });
    assert.deepEqual(asked, ['beforeunload']);
    assert.deepEqual([first.problems, second.problems, third.problems], [[], [], []]);
  });

  await t.test('a window of another browser meets the conflict, keeps its work, asks before it is left, and its backup holds it', async (t) => {
    const otherBrowser = await launchBrowser();
    t.after(() => otherBrowser.close());
    const a = await openWorkspace(t, otherBrowser, trackwell.url);
    const b = await openWorkspace(t, browser, trackwell.url);
    const { rev } = await readStored(trackwell.url);

    await b.page.click('#newSongTop');
    const [bSave] = await eventually(() => statePosts(b.posts).length && statePosts(b.posts), { what: 'tab B\'s save' });
    await bSave.answered;
    assert.deepEqual(bSave.reply, { rev: rev + 1 });

    await a.page.click('#newSongTop');
    const [aSave] = await eventually(() => statePosts(a.posts).length && statePosts(a.posts), { what: 'tab A\'s save' });
    await aSave.answered;
    assert.deepEqual([aSave.body.rev, aSave.status], [rev, 409]);
    await eventually(async () => (await text(a.page, 'liveDescription')) === SECOND_TAB_TEXT, { what: 'the second-tab text' });
    assert.equal(await text(a.page, 'liveBadge'), 'Unavailable');
    assert.equal(await a.page.locator('#liveBadge').getAttribute('class'), 'pill red');
    assert.equal(
      await text(a.page, 'liveMiniStats'),
      'Save problem: Another tab updated your data. Reload to continue.' + SAVE_PROBLEM_TAIL,
    );
    assert.equal(await text(a.page, 'saveState'), 'NOT SAVED — make a backup');
    assert.equal(await a.page.locator('#saveAlert').isVisible(), true);
    assert.equal(await text(a.page, 'saveAlertTitle'), 'Changes are not saved.');

    // The artist adds a song in tab A: it stays in memory and is never sent.
    await a.page.click('#newSongTop');
    await a.page.waitForTimeout(2600);
    assert.equal(statePosts(a.posts).length, 1);
    const held = (await readOverview(a.page)).releases.map(([id]) => id);
    assert.equal(held.length, aSave.body.state.songs.length + 1);
    assert.deepEqual((await readStored(trackwell.url)).state, bSave.body.state);

    // One click keeps it: a backup file the import restores.
    const [file] = await Promise.all([a.page.waitForEvent('download'), a.page.click('#saveBackup')]);
    const backupName = `trackwell-backup-${new Date().toLocaleDateString('en-CA')}.json`;
    assert.equal(file.suggestedFilename(), backupName);
    const backup = fs.readFileSync(await file.path(), 'utf8');
    const restored = JSON.parse(backup);
    assert.equal(backup, JSON.stringify(restored, null, 2), 'two-space indent, no final line break');
    assert.deepEqual(restored.songs.map((song) => song.id), held);
    assert.deepEqual(Object.keys(restored), Object.keys(starterDocument()));
    assert.equal(await text(a.page, 'toast'), `Backup file created: ${backupName}`);

    // Leaving asks first, although the tab stopped syncing.
    const asked = [];
    a.page.on('dialog', (dialog) => asked.push(dialog.type()) && dialog.dismiss());
    await a.page.close({ runBeforeUnload: true });
    await eventually(() => asked.length, { what: 'the leave-page question' });
    assert.deepEqual(asked, ['beforeunload']);
    assert.equal(a.page.isClosed(), false);

    // Quitting from it asks too, and cancelling keeps the program running.
    await a.page.evaluate(() => document.querySelector('[data-page="settings"]').click());
    await a.page.click('#quitApp');
    await eventually(() => asked.length === 2, { what: 'the quit question' });
    assert.deepEqual(asked, ['beforeunload', 'confirm']);
    assert.equal(statePosts(a.posts).length, 1);
    assert.equal(a.posts.some((post) => post.path === '/api/quit'), false);
    assert.equal((await readStored(trackwell.url)).rev, rev + 1);

    // A tab with a change still waiting for its save asks too.
    b.page.on('dialog', (dialog) => asked.push(dialog.type()) && dialog.dismiss());
    await b.page.click('#newSongTop');
    await b.page.close({ runBeforeUnload: true });
    await eventually(() => asked.length === 3, { what: 'the second leave-page question' });
    assert.equal(b.page.isClosed(), false);

    assert.deepEqual(b.problems, []);
    assert.deepEqual(onlyExpectedStatusErrors(a.problems, 409), []);
  });

  await t.test('a save whose answer is lost on the way is sent again as it was and stands, without a conflict; the next change saves too', async (t) => {
    const { page, posts, problems } = await openWorkspace(t, browser, trackwell.url);
    const before = await readStored(trackwell.url);
    // The first save reaches the program, which applies it; its answer is
    // then dropped, so the page hears only that the connection failed.
    let dropped = 0;
    await page.route('**/api/state', async (route) => {
      if (route.request().method() !== 'POST' || dropped > 0) return route.continue();
      dropped += 1;
      const applied = await route.fetch();
      assert.equal(applied.status(), 200);
      await route.abort('connectionreset');
    });
    await page.click('#newSongTop');
    const [lost, again] = await eventually(() => statePosts(posts).length >= 2 && statePosts(posts), { timeoutMs: 8_000, what: 'the save sent again' });
    await Promise.all([lost.answered, again.answered]);
    assert.equal(lost.status, null, 'the page never heard the answer');
    assert.equal((await readStored(trackwell.url)).rev, before.rev + 1, 'the program applied it');
    // The same save: same identity, same body, same old revision.
    assert.match(lost.headers['x-trackwell-save'], /^[0-9a-f]{32}$/);
    assert.equal(again.headers['x-trackwell-save'], lost.headers['x-trackwell-save']);
    assert.deepEqual(again.body, lost.body);
    assert.equal(again.body.rev, before.rev);
    assert.deepEqual([again.status, again.reply], [200, { rev: before.rev + 1 }]);
    await eventually(async () => (await text(page, 'saveState')) === 'Saved securely on this PC', { what: 'the saved badge' });
    assert.equal(await page.locator('#saveAlert').isVisible(), false);
    assert.notEqual(await text(page, 'liveBadge'), 'Unavailable');

    await page.click('#newSongTop');
    const next = await eventually(() => statePosts(posts).length >= 3 && statePosts(posts)[2], { what: 'the next save' });
    await next.answered;
    assert.notEqual(next.headers['x-trackwell-save'], lost.headers['x-trackwell-save']);
    assert.deepEqual([next.body.rev, next.status, next.reply], [before.rev + 1, 200, { rev: before.rev + 2 }]);
    const stored = await readStored(trackwell.url);
    assert.equal(stored.rev, before.rev + 2);
    assert.equal(stored.state.songs.length, before.state.songs.length + 2);
    await eventually(async () => (await text(page, 'saveState')) === 'Saved securely on this PC', { what: 'the saved badge' });
    assert.equal(dropped, 1);
    assert.deepEqual(problems.filter((problem) => !problem.includes('net::ERR_CONNECTION_RESET')), []);
  });

  await t.test('saves while the program is stopped fail visibly at every width; after a restart the next one succeeds at once', async (t) => {
    const { page, posts, problems } = await openWorkspace(t, browser, trackwell.url);
    await page.setViewportSize({ width: 1400, height: 900 });
    const statusReads = [];
    page.on('request', (request) => {
      if (new URL(request.url()).pathname === '/api/status') statusReads.push(Date.now());
    });
    await page.click('#newSongTop');
    await eventually(async () => (await text(page, 'saveState')) === 'Saved securely on this PC', { what: 'a first save' });
    const savedClass = await page.locator('#saveState').getAttribute('class');
    const savedColour = await page.locator('#saveState').evaluate((badge) => getComputedStyle(badge).color);

    trackwell.process.kill('SIGTERM');
    await trackwell.exited();
    await page.click('#newSongTop');
    await eventually(() => statePosts(posts).length >= 4, { timeoutMs: 8_000, what: 'two retries' });
    const failed = await Promise.all(statePosts(posts).slice(1, 4).map((post) => post.answered));
    assert.deepEqual(failed.map((post) => post.status), [null, null, null]);
    for (const [earlier, later] of [[failed[0], failed[1]], [failed[1], failed[2]]]) {
      const gap = later.at - earlier.at;
      assert.ok(gap >= 1900 && gap < 3500, `retried after ${gap} ms`);
    }

    const shown = (width) => page.evaluate((w) => {
      const inView = (id) => {
        const box = document.getElementById(id).getBoundingClientRect();
        return box.width > 0 && box.top >= 0 && box.bottom <= innerHeight;
      };
      const badge = document.getElementById('saveState');
      return {
        width: w,
        alert: inView('saveAlert'),
        badge: inView('saveState'),
        text: badge.textContent,
        className: badge.className,
        colour: getComputedStyle(badge).color,
      };
    }, width);
    for (const width of [1400, 700]) {
      await page.setViewportSize({ width, height: 900 });
      const seen = await shown(width);
      assert.deepEqual(
        { ...seen, colour: seen.colour === savedColour },
        { width, alert: true, badge: true, text: 'NOT SAVED — make a backup', className: 'savestate failed', colour: false },
      );
    }
    assert.equal(savedClass, 'savestate saved');
    assert.equal(await text(page, 'saveAlertTitle'), 'Changes are not saved.');
    const told = await text(page, 'saveAlertText');
    assert.match(told, /^Trackwell could not save them \(The Trackwell program is not running or not responding\) and tries again every 2 seconds\. Last saved at \d{1,2}:\d{2}:\d{2}( [AP]M)?\.$/);
    assert.equal(await text(page, 'saveWhen'), told.slice(told.indexOf('Last saved at')));
    assert.equal(
      await text(page, 'liveMiniStats'),
      `Save problem: The Trackwell program is not running or not responding${SAVE_PROBLEM_TAIL}`,
    );
    // No toast says "saved" beside the notice that saving fails.
    await page.fill('#songTitle', 'Kept in this window');
    await page.click('#saveSong');
    assert.equal(await page.locator('#activeSong option:checked').textContent(), 'Kept in this window');
    assert.equal(await page.locator('#toast.show').count(), 0);
    assert.equal(await page.locator('#saveAlert').isVisible(), true);

    // Started again, the program opens a window of its own, which brings
    // this browser the new run's session; with it, and a new token, the next
    // retry is refused once, reads the new token and succeeds at once, long
    // before the next poll. Retries before that window was open are refused
    // for want of the session.
    const readsBefore = statusReads.length;
    await trackwell.restart();
    const restartedAt = Date.now();
    await openWorkspace(t, browser, trackwell.url);
    await eventually(async () => (await text(page, 'saveState')) === 'Saved securely on this PC', { timeoutMs: 6_000, what: 'the save after the restart' });
    const after = await Promise.all(statePosts(posts).filter((post) => post.at >= restartedAt - 50).map((post) => post.answered));
    const statuses = after.map((post) => post.status);
    // The save no answer came for goes again as it was, under its identity,
    // since it might have stood; the change made meanwhile follows in a
    // save of its own.
    assert.deepEqual(statuses.slice(-3), [403, 200, 200]);
    assert.ok(statuses.slice(0, -3).every((status) => status === 401), statuses.join(' '));
    const unanswered = failed[0].headers['x-trackwell-save'];
    assert.match(unanswered, /^[0-9a-f]{32}$/);
    assert.ok([...failed, ...after.slice(0, -1)].every((post) => post.headers['x-trackwell-save'] === unanswered));
    assert.notEqual(after.at(-1).headers['x-trackwell-save'], unanswered);
    assert.equal(statusReads.length, readsBefore + 1);
    assert.ok(statusReads.at(-1) >= after.at(-3).at && statusReads.at(-1) <= after.at(-2).at);
    assert.equal(await page.locator('#saveAlert').isVisible(), false);
    assert.equal(await page.locator('#saveState').getAttribute('class'), 'savestate saved');
    const stored = await readStored(trackwell.url);
    assert.deepEqual(stored.state, after.at(-1).body.state);
    assert.ok(stored.state.songs.some((song) => song.title === 'Kept in this window'));
    // Chromium logs each refused connection and the one refused token.
    assert.deepEqual(onlyExpectedStatusErrors(onlyExpectedStatusErrors(problems, 403), 401).filter((problem) => !problem.includes('net::ERR_CONNECTION_REFUSED')), []);
  });

  await t.test('until the stored workspace is read, the start state on screen is busy and takes no change or backup', async (t) => {
    const stored = { ...starterDocument(), artist: 'Mira Stored' };
    await storeDocument(trackwell.url, stored);
    const page = await browser.context.newPage();
    t.after(() => page.close().catch(() => {}));
    const { problems } = await watchPage(page, { expected: isQuietUpdateCheckWithoutFeed });
    // The stored document is held back until the page has been looked at.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route('**/api/state', async (route) => {
      if (route.request().method() === 'GET') await held;
      await route.continue();
    });
    await page.goto(await entryAddress(trackwell.url));
    await page.locator('#startupStatus').waitFor({ state: 'hidden' });
    const workspace = page.locator('#workspace');
    assert.deepEqual(await workspace.evaluate((main) => [main.getAttribute('aria-busy'), main.inert]), ['true', true]);
    await page.click('[data-page="settings"]');
    // Neither the keyboard nor a click reaches it.
    for (let i = 0; i < 30; i += 1) {
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.getElementById('workspace').contains(document.activeElement)), false);
    }
    const downloads = [];
    page.on('download', (download) => downloads.push(download));
    await page.click('#backup', { force: true });
    await page.waitForTimeout(300);
    assert.equal(downloads.length, 0, 'no backup of the start state');
    release();
    await workspace.and(page.locator(':not([aria-busy])')).waitFor();
    assert.equal(await workspace.evaluate((main) => main.inert), false);
    assert.equal(await page.inputValue('#artistName'), 'Mira Stored');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#backup')]);
    assert.equal(JSON.parse(fs.readFileSync(await download.path(), 'utf8')).artist, 'Mira Stored');
    assert.deepEqual(problems, []);
  });

  await t.test('quit saves a waiting change first, then ends the program', async (t) => {
    const { page, posts, problems } = await openWorkspace(t, browser, trackwell.url);
    const before = await readStored(trackwell.url);
    await page.click('[data-page="settings"]');
    await page.click('#newSongTop');
    await page.click('#quitApp');
    await eventually(async () => (await page.locator('body').textContent()) === 'Trackwell has stopped. You can close this window.', { what: 'the stopped text' });
    // A clear end state: a heading that has the focus, in the middle of the window.
    assert.deepEqual(
      await page.evaluate(() => [document.activeElement.tagName, document.activeElement.textContent, document.querySelector('.endcard').getBoundingClientRect().top > 0]),
      ['H1', 'Trackwell has stopped.', true],
    );
    assert.deepEqual(posts.map((post) => post.path), ['/api/state', '/api/quit']);
    assert.deepEqual(posts[1].body, {});
    const ended = await Promise.race([trackwell.exited(), new Promise((resolve) => setTimeout(resolve, 3_000, 'still running'))]);
    assert.deepEqual(ended, { code: 0, signal: null });
    assert.deepEqual(problems, []);

    await trackwell.restart();
    const after = await readStored(trackwell.url);
    assert.equal(after.rev, before.rev + 1);
    assert.equal(after.state.songs.length, before.state.songs.length + 1);
  });
});
