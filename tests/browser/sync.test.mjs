// The page against the real program in headless Chromium: the workspace is
// saved through the local API under a revision, survives a restart, and a
// second tab that saves second stops instead of overwriting.
import assert from 'node:assert/strict';
import test from 'node:test';

import { launchBrowser } from './support/browser.mjs';
import { requireBuilt, trackwellExe } from './support/paths.mjs';
import { startTrackwell } from './support/trackwell.mjs';
import {
  eventually, onlyExpectedStatusErrors, openWorkspace, readOverview, readStored, starterDocument,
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

    await page.click('#newSongTop');
    await page.click('#newSongTop');
    const lastChange = Date.now();
    assert.equal(await text(page, 'saveState'), 'Saving securely…');
    const [save] = await eventually(() => statePosts(posts).length && statePosts(posts), { what: 'the save' });
    const delay = save.at - lastChange;
    assert.ok(delay >= 450 && delay < 2000, `saved ${delay} ms after the last change`);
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

  await t.test('the tab that saves second meets the conflict, stops saving and keeps its work', async (t) => {
    const first = await openWorkspace(t, browser, trackwell.url);
    const second = await openWorkspace(t, browser, trackwell.url);
    const { rev } = await readStored(trackwell.url);

    await first.page.click('#newSongTop');
    const [firstSave] = await eventually(() => statePosts(first.posts).length && statePosts(first.posts), { what: 'the first tab\'s save' });
    await firstSave.answered;
    assert.deepEqual(firstSave.reply, { rev: rev + 1 });

    await second.page.click('#newSongTop');
    const [secondSave] = await eventually(() => statePosts(second.posts).length && statePosts(second.posts), { what: 'the second tab\'s save' });
    await secondSave.answered;
    assert.deepEqual([secondSave.body.rev, secondSave.status], [rev, 409]);
    await eventually(async () => (await text(second.page, 'liveDescription')) === SECOND_TAB_TEXT, { what: 'the second-tab text' });
    assert.equal(await text(second.page, 'liveBadge'), 'Unavailable');
    assert.equal(await second.page.locator('#liveBadge').getAttribute('class'), 'pill red');
    assert.equal(
      await text(second.page, 'liveMiniStats'),
      'Save problem: Another tab updated your data. Reload to continue.' + SAVE_PROBLEM_TAIL,
    );
    assert.equal(await text(second.page, 'saveState'), 'NOT SAVED — make a backup');

    // Stopped: later changes stay in memory and are never sent.
    await second.page.selectOption('#activeSong', 'song1');
    await second.page.waitForTimeout(2600);
    assert.equal(statePosts(second.posts).length, 1);
    assert.equal(await text(second.page, 'saveState'), 'NOT SAVED — make a backup');
    const secondReleases = (await readOverview(second.page)).releases;
    assert.deepEqual(secondReleases.map(([id]) => id), secondSave.body.state.songs.map((song) => song.id));
    assert.deepEqual((await readStored(trackwell.url)).state, firstSave.body.state);

    // Leaving the stopped tab asks nothing; leaving a tab with an unsaved
    // change asks first.
    const asked = [];
    second.page.on('dialog', (dialog) => asked.push(dialog.type()) && dialog.accept());
    await second.page.close({ runBeforeUnload: true });
    await eventually(() => second.page.isClosed(), { what: 'the stopped tab to close' });
    assert.deepEqual(asked, []);

    first.page.on('dialog', (dialog) => asked.push(dialog.type()) && dialog.dismiss());
    await first.page.click('#newSongTop');
    await first.page.close({ runBeforeUnload: true });
    await eventually(() => asked.length, { what: 'the leave-page question' });
    assert.deepEqual(asked, ['beforeunload']);
    assert.equal(first.page.isClosed(), false);

    assert.deepEqual(first.problems, []);
    assert.deepEqual(onlyExpectedStatusErrors(second.problems, 409), []);
  });

  await t.test('a failing save keeps retrying every 2 s and says so', async (t) => {
    const { page, posts, problems } = await openWorkspace(t, browser, trackwell.url);
    // A restarted program has a new token, so this page's saves are refused
    // until its next status call.
    await trackwell.restart();
    await page.click('#newSongTop');
    await eventually(() => statePosts(posts).length >= 3, { timeoutMs: 8_000, what: 'two retries' });
    const [a, b, c] = await Promise.all(statePosts(posts).slice(0, 3).map((post) => post.answered));
    assert.deepEqual([a.status, b.status, c.status], [403, 403, 403]);
    for (const [earlier, later] of [[a, b], [b, c]]) {
      const gap = later.at - earlier.at;
      assert.ok(gap >= 1900 && gap < 3500, `retried after ${gap} ms`);
    }
    assert.equal(await text(page, 'liveMiniStats'), `Save problem: Request security check failed${SAVE_PROBLEM_TAIL}`);
    assert.equal(await text(page, 'saveState'), 'Saving securely…');
    assert.deepEqual(onlyExpectedStatusErrors(problems, 403), []);
  });

  await t.test('quit saves a waiting change first, then ends the program', async (t) => {
    const { page, posts, problems } = await openWorkspace(t, browser, trackwell.url);
    const before = await readStored(trackwell.url);
    await page.click('[data-page="settings"]');
    await page.click('#newSongTop');
    await page.click('#quitApp');
    await eventually(async () => (await page.locator('body').textContent()) === 'Trackwell has stopped. You can close this window.', { what: 'the stopped text' });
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
