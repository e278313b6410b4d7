// The page opened any other way than from the program keeps its workspace in
// the browser's storage, and never loses unreadable stored data silently.
// Also: a page on "localhost" at any port counts as served by the program.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import test from 'node:test';

import { launchBrowser } from './support/browser.mjs';
import { servePage } from './support/page_server.mjs';
import { builtPage, builtPageAsFile, requireBuilt } from './support/paths.mjs';
import { eventually, openWorkspace, readOverview, starterDocument } from './support/workspace.mjs';

const KEY = 'trackwell-unified-2015-v1';
const RECOVERY_KEY = 'trackwell-unified-2015-v1_recovery';
const UNREADABLE_BADGE = 'Stored data unreadable or storage unavailable — export backups';

const stored = (page) => page.evaluate(([key, recovery]) => ({
  workspace: localStorage.getItem(key),
  recovery: localStorage.getItem(recovery),
}), [KEY, RECOVERY_KEY]);

const text = (page, id) => page.locator(`#${id}`).textContent();

// Puts the given values into the page's storage (null removes) and starts
// the page again on them.
async function restartWith(page, values) {
  await page.evaluate((entries) => {
    for (const [key, value] of entries) {
      if (value === null) localStorage.removeItem(key);
      else localStorage.setItem(key, value);
    }
  }, Object.entries(values));
  await page.reload();
  await page.locator('#startupStatus').waitFor({ state: 'hidden', timeout: 5_000 });
}

test('browser mode, opened from a file', async (t) => {
  const url = builtPageAsFile(t);
  const browser = await launchBrowser();
  t.after(() => browser.close());

  await t.test('starts from the starter, keeps every change in storage and says no server is there', async (t) => {
    const { page, posts, problems } = await openWorkspace(t, browser, url);
    // The start state is written at once.
    assert.deepEqual(JSON.parse((await stored(page)).workspace), starterDocument());
    assert.equal(await text(page, 'saveState'), 'Saved locally');
    assert.deepEqual(
      await Promise.all(['liveBadge', 'liveDescription'].map((id) => text(page, id))),
      ['Unavailable', 'Open Trackwell.exe to enable protected storage and automatic syncing.'],
    );
    assert.equal(await page.locator('#liveBadge').getAttribute('class'), 'pill red');
    assert.equal(await page.locator('#storageWarning').isVisible(), false);

    await page.click('#newSongTop');
    const saved = JSON.parse((await stored(page)).workspace);
    assert.equal(saved.songs.length, 2);
    await restartWith(page, {});
    const { releases } = await readOverview(page);
    assert.deepEqual(releases.map(([id, , selected]) => [id, selected]), [['song1', false], [saved.activeSong, true]]);
    assert.equal(posts.length, 0);
    assert.deepEqual(problems, []);
  });

  await t.test('the Backups card says backups need the program and shows nothing that cannot work; the Overview does not warn', async (t) => {
    const { page, posts, problems } = await openWorkspace(t, browser, url);
    assert.equal(await page.locator('#homeBackupNotice').isVisible(), false);
    await page.click('[data-page="settings"]');
    const card = page.locator('#backupCard');
    assert.match(await card.locator('#backupBrowserOnly').textContent(), /need the Trackwell program/);
    assert.equal(await page.locator('#backupBrowserOnly').isVisible(), true);
    // Only the heading and that sentence: no field, button or list.
    assert.deepEqual(await card.evaluate((box) => [...box.querySelectorAll('input, button, [role=region]')]
      .filter((element) => element.getClientRects().length > 0).map((element) => element.id)), []);
    assert.equal(posts.length, 0);
    assert.deepEqual(problems, []);
  });

  await t.test('invalid stored JSON: starter shown, recovery copy made once, warning until the next change', async (t) => {
    const { page, problems } = await openWorkspace(t, browser, url);
    await restartWith(page, { [KEY]: '{"songs": [', [RECOVERY_KEY]: null });
    assert.deepEqual(await stored(page), { workspace: '{"songs": [', recovery: '{"songs": [' });
    assert.equal(await text(page, 'saveState'), UNREADABLE_BADGE);
    assert.equal(await page.locator('#saveState').getAttribute('class'), 'savestate failed');
    assert.equal(await page.locator('#storageWarning').isVisible(), true);
    // It says what happened: the old data could not be read, and was kept.
    assert.equal(
      await text(page, 'storageWarning'),
      'Your saved workspace could not be read. This window started a new workspace; the unreadable data is kept aside in this browser as a recovery copy (Setup & Data → Download recovery copy). Your next change here is saved over the unreadable data.',
    );
    // In view at the top, also after a reload.
    assert.equal(await page.locator('#storageWarning').evaluate((warning) => warning.getBoundingClientRect().top >= 0), true);
    // The warning pushes the layout down, yet the sidebar's save box stays
    // whole on screen, at the top of the page and scrolled down.
    await page.setViewportSize({ width: 1400, height: 700 });
    const boxInView = () => page.locator('.sidebottom').evaluate((box) => {
      const { top, bottom } = box.getBoundingClientRect();
      return top >= 0 && bottom <= innerHeight;
    });
    assert.equal(await boxInView(), true);
    await page.evaluate(() => window.scrollTo({ top: 400, behavior: 'instant' }));
    assert.equal(await boxInView(), true);
    await page.evaluate(() => window.scrollTo({ top: 0, behavior: 'instant' }));
    const overview = await readOverview(page);
    assert.deepEqual(overview.releases, [['song1', 'Untitled release', true]]);
    assert.equal(overview.stats[0][1], '17');

    // A later unreadable value never replaces the first recovery copy.
    await restartWith(page, { [KEY]: '[1, 2, 3]' });
    assert.deepEqual(await stored(page), { workspace: '[1, 2, 3]', recovery: '{"songs": [' });
    assert.equal(await page.locator('#storageWarning').isVisible(), true);

    // The next change overwrites the stored value and clears the warning.
    await page.click('#newSongTop');
    const after = await stored(page);
    assert.equal(JSON.parse(after.workspace).songs.length, 2);
    assert.equal(after.recovery, '{"songs": [');
    assert.equal(await text(page, 'saveState'), 'Saved locally');
    assert.equal(await page.locator('#saveState').getAttribute('class'), 'savestate saved');
    assert.equal(await page.locator('#storageWarning').isVisible(), false);
    // Stored: leaving asks nothing.
    const asked = [];
    page.on('dialog', (dialog) => asked.push(dialog.type()) && dialog.accept());
    await page.close({ runBeforeUnload: true });
    await eventually(() => page.isClosed(), { what: 'the page to close' });
    assert.deepEqual(asked, []);
    assert.deepEqual(problems, []);
  });

  await t.test('each dialog opens modal and closes with its ×, its Cancel and Escape', async (t) => {
    const { page, problems } = await openWorkspace(t, browser, url);
    const dialogs = [['editDialog', 'Update submission'], ['playlistDialog', 'Add or edit playlist'], ['autoMatchDialog', 'Choose the right submission']];
    for (const [id, title] of dialogs) {
      const dialog = page.locator(`#${id}`);
      const open = () => dialog.evaluate((element) => element.showModal());
      await open();
      assert.equal(await page.getByRole('dialog', { name: title }).isVisible(), true, id);
      await dialog.getByRole('button', { name: 'Close' }).click();
      assert.equal(await dialog.isVisible(), false, `${id} ×`);
      await open();
      await dialog.getByRole('button', { name: 'Cancel' }).click();
      assert.equal(await dialog.isVisible(), false, `${id} Cancel`);
      await open();
      await page.keyboard.press('Escape');
      assert.equal(await dialog.isVisible(), false, `${id} Escape`);
    }
    assert.deepEqual(problems, []);
  });

  await t.test('a stored workspace is loaded through sanitization; one over the limits is refused', async (t) => {
    const { page, problems } = await openWorkspace(t, browser, url);
    const workspace = {
      ...starterDocument(),
      artist: 'Mira Vale',
      songs: [{ id: 'a', title: 'First Light', genre: '' }, { id: 'a', title: 'duplicate' }],
      activeSong: 'missing',
      secret: 'dropped',
    };
    await restartWith(page, { [KEY]: JSON.stringify(workspace), [RECOVERY_KEY]: null });
    assert.deepEqual((await readOverview(page)).releases, [['a', 'First Light', true]]);
    assert.equal(await page.locator('#storageWarning').isVisible(), false);
    assert.equal(await text(page, 'saveState'), 'Saved locally');
    // Loading writes nothing back until the artist changes something.
    assert.equal((await stored(page)).workspace, JSON.stringify(workspace));

    const tooLarge = { ...workspace, songs: Array.from({ length: 501 }, (_, i) => ({ id: `s${i}` })) };
    await restartWith(page, { [KEY]: JSON.stringify(tooLarge) });
    assert.deepEqual((await readOverview(page)).releases, [['song1', 'Untitled release', true]]);
    assert.equal(await text(page, 'saveState'), UNREADABLE_BADGE);
    assert.equal((await stored(page)).recovery, JSON.stringify(tooLarge));
    assert.deepEqual(problems, []);
  });
});

test('a page on localhost at another port is in desktop mode and talks to its own origin', async (t) => {
  requireBuilt(builtPage, 'Built page');
  const token = 'a'.repeat(64);
  const requests = [];
  const server = await servePage(fs.readFileSync(builtPage, 'utf8'), (request, body) => {
    requests.push({ method: request.method, path: request.url, csrf: request.headers['x-trackwell-csrf'] ?? null, body });
    if (request.url === '/api/status') {
      return { alias: 'artist@relay.example', connected: true, csrf: token, last_error: '', last_success: '', service: 'https://svc.example/' };
    }
    if (request.url === '/api/state' && request.method === 'GET') return { rev: 0, state: null };
    if (request.url === '/api/backups') {
      return { backups: [], count: 0, default_folder: '/home/a/Documents/Trackwell Backups', error: '', folder: '', last_backup: '', recovery: null, set_up: false, writing: false };
    }
    if (request.url === '/api/state') return { rev: 1 };
    return null;
  });
  t.after(() => server.close());
  const browser = await launchBrowser();
  t.after(() => browser.close());

  const { page, problems } = await openWorkspace(t, browser, server.url.replace('127.0.0.1', 'localhost'));
  await eventually(() => requests.some((r) => r.method === 'POST'), { what: 'the first save' });
  const asked = requests.map(({ method, path: where, csrf }) => [method, where, csrf]);
  // The status and the stored workspace are asked for together, so either may arrive first.
  assert.deepEqual(asked.slice(0, 2).sort(), [['GET', '/api/state', null], ['GET', '/api/status', null]]);
  assert.deepEqual(asked.slice(2), [
    // A first start asks whether the program moved an unreadable workspace aside.
    ['GET', '/api/backups', null],
    ['GET', '/api/status', null],
    ['POST', '/api/state', token],
  ]);
  assert.deepEqual(JSON.parse(requests[4].body), { state: starterDocument(), rev: 0 });
  assert.deepEqual(
    await Promise.all(['liveBadge', 'liveDescription', 'inboxAddress'].map((id) => text(page, id))),
    ['✓ Connected', 'Your inbox collects forwarded emails 24/7, including while this app is closed. Open Trackwell to sync new results.', 'artist@relay.example'],
  );
  assert.equal(await page.locator('#inboxConnected').isVisible(), false, 'the Automation page is not on screen');
  await page.click('[data-page="automation"]');
  assert.deepEqual([await page.locator('#inboxConnected').isVisible(), await page.locator('#inboxSetup').isVisible()], [true, false]);
  await eventually(async () => (await text(page, 'saveState')) === 'Saved securely on this PC', { what: 'the saved badge' });
  assert.equal(await page.evaluate(() => localStorage.length), 0);
  assert.deepEqual(problems, []);
});

test('a stored document the page refuses is never saved over', async (t) => {
  requireBuilt(builtPage, 'Built page');
  const posts = [];
  const server = await servePage(fs.readFileSync(builtPage, 'utf8'), (request, body) => {
    if (request.method === 'POST') posts.push(body);
    if (request.url === '/api/status') return { alias: '', connected: false, csrf: 'b'.repeat(64), last_error: '', last_success: '', service: '' };
    if (request.url === '/api/state') return { rev: 4, state: { songs: 'not a list', playlists: [], entries: [] } };
    return null;
  });
  t.after(() => server.close());
  const browser = await launchBrowser();
  t.after(() => browser.close());

  const { page, problems } = await openWorkspace(t, browser, server.url);
  await eventually(async () => (await text(page, 'liveDescription')) === 'App engine error: Invalid backup structure', { what: 'the start failure' });
  assert.equal(await text(page, 'liveBadge'), 'Unavailable');
  assert.equal(await text(page, 'saveState'), 'NOT SAVED — make a backup');
  // Said where every width shows it, before the artist does any work here.
  assert.equal(await page.locator('#saveAlert').isVisible(), true);
  assert.deepEqual(await Promise.all(['saveAlertTitle', 'saveAlertText'].map((id) => text(page, id))), [
    'This window no longer saves.',
    'Trackwell could not load the workspace stored on this PC (Invalid backup structure), so this window saves nothing. Reload once the program is running. Nothing was saved from this window yet.',
  ]);
  // The page works on in memory, and nothing it does reaches the stored document.
  await page.click('#newSongTop');
  assert.equal((await readOverview(page)).releases.length, 2);
  await page.waitForTimeout(800);
  assert.deepEqual(posts, []);
  assert.equal(await text(page, 'saveState'), 'NOT SAVED — make a backup');
  assert.equal(await text(page, 'saveAlertTitle'), 'Changes are not saved.');
  // That work is nowhere else: leaving asks first.
  const asked = [];
  page.on('dialog', (dialog) => asked.push(dialog.type()) && dialog.dismiss());
  await page.close({ runBeforeUnload: true });
  await eventually(() => asked.length, { what: 'the leave-page question' });
  assert.deepEqual(asked, ['beforeunload']);
  assert.deepEqual(problems, []);
});
