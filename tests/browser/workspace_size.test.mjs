// The workspace's size against the real program's limit, read from its
// status: the meter and its notice in Setup & Data, imports refused before
// anything changes, a save refused in words, and a large workspace that
// survives a restart byte for byte.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import test, { after } from 'node:test';

import { axeViolations } from './support/axe.mjs';
import { launchBrowser } from './support/browser.mjs';
import { documentBytes, largeWorkspace, workspaceNear } from './support/large_workspace.mjs';
import { builtPageAsFile, requireBuilt, trackwellExe } from './support/paths.mjs';
import { saveShots } from './support/scout_pitch.mjs';
import { apiFetch, startTrackwell } from './support/trackwell.mjs';
import { eventually, openWorkspace, readStored, starterDocument, storeDocument } from './support/workspace.mjs';

const PREFIX = 'Import failed; your existing records are unchanged. ';
// Megabytes as the page shows them: 1,048,576 bytes, one decimal, none when zero.
const mb = (bytes) => `${Number((bytes / 1048576).toFixed(1))} MB`;

// Workspaces near the limit take seconds to start on a loaded machine; how
// fast they start is measured by the benchmarks, not here.
async function openSettings(t, browser, url) {
  const opened = await openWorkspace(t, browser, url, { startupTimeoutMs: 60_000 });
  opened.dialogs = [];
  opened.page.on('dialog', (dialog) => {
    opened.dialogs.push([dialog.type(), dialog.message()]);
    dialog.accept();
  });
  await opened.page.click('[data-page="settings"]');
  return opened;
}

// Chooses a file through the page's own chooser. Files of many megabytes
// go in by path: sent as bytes they take the browser long to receive. The
// page reads them after the choice, so they stay until the tests end.
const chosenDir = fs.mkdtempSync(path.join(os.tmpdir(), 'trackwell-size-'));
after(() => fs.rmSync(chosenDir, { recursive: true, force: true }));
let chosenCount = 0;

async function choose(page, name, content) {
  chosenCount += 1;
  const file = path.join(chosenDir, String(chosenCount), name);
  fs.mkdirSync(path.dirname(file));
  fs.writeFileSync(file, content);
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#loadBackup')]);
  await chooser.setFiles(file);
}

const settled = (page) => eventually(async () => (await page.locator('#saveState').textContent()) === 'Saved securely on this PC',
  { what: 'saved', timeoutMs: 60_000 });
const stateFile = (trackwell) => path.join(trackwell.env.LOCALAPPDATA, 'Trackwell', 'secure-state.bin');

test('the workspace size against the real program', async (t) => {
  requireBuilt(trackwellExe, 'Trackwell executable');
  const trackwell = await startTrackwell();
  t.after(() => trackwell.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const max = (await (await apiFetch(new URL('api/status', trackwell.url))).json()).max_state_bytes;
  assert.ok(Number.isSafeInteger(max) && max > 1048576, `the status answers the limit (${max})`);
  // Over 80 % of the limit: the notice shows.
  const crowded = workspaceNear(0.85 * max);

  await t.test('the meter shows the size of the limit, and above 80 % what takes the room, largest first', async (t) => {
    await storeDocument(trackwell.url, starterDocument());
    let opened = await openSettings(t, browser, trackwell.url);
    const small = await opened.page.locator('#sizeMeterText').textContent();
    assert.match(small, new RegExp(`^Workspace: (less than 0\\.1 MB|0\\.1 MB) of ${mb(max)}$`));
    assert.equal(await opened.page.locator('#sizeNotice').isVisible(), false);
    await opened.page.close();

    await storeDocument(trackwell.url, crowded);
    opened = await openSettings(t, browser, trackwell.url);
    const { page, problems } = opened;
    const bytes = documentBytes(crowded);
    assert.equal(await page.locator('#sizeMeterText').textContent(), `Workspace: ${mb(bytes)} of ${mb(max)}`);
    const notice = page.locator('#sizeNotice');
    assert.equal(await notice.isVisible(), true);
    assert.equal(await notice.locator('strong').textContent(),
      `Your workspace takes ${Math.floor(((bytes + 64) / max) * 100)} % of what Trackwell can save.`);
    const lines = await notice.locator('li').allTextContents();
    assert.deepEqual(lines.map((line) => line.split(':')[0]), ['Pitches', 'Playlists', 'Submissions', 'Submission notes', 'Follower history', 'Releases'],
      'measured, largest first');
    assert.match(lines[0], /^Pitches: \d+(\.\d)? MB — reset pitches and follow-ups you no longer send to the song info \(Pitch\)\.$/);
    assert.deepEqual(await axeViolations(page), []);
    await saveShots(page, 'workspace-size-notice');
    assert.deepEqual(problems, []);
  });

  await t.test('an import that would pass the limit is refused, with the workspace and its file unchanged', async (t) => {
    await storeDocument(trackwell.url, crowded);
    const { page, posts, problems, dialogs } = await openSettings(t, browser, trackwell.url);
    await settled(page);
    const before = await readStored(trackwell.url);
    const fileBefore = fs.readFileSync(stateFile(trackwell));
    const savesBefore = posts.filter((post) => post.path === '/api/state').length;

    const tooLarge = workspaceNear(1.15 * max);
    // A workspace this large holds the most playlists it may: a CSV that
    // adds some meets the count before the size.
    const csv = ['name,curator,notes', ...Array.from({ length: 1500 }, (_, i) => `Big list ${i},Curator ${i},${'n'.repeat(3000)}`)].join('\r\n');
    const hugeFile = Buffer.alloc(3 * max + 1, 'a');
    const cases = [
      ['a backup larger than the limit', 'big.json', JSON.stringify(tooLarge, null, 2), (message) => {
        assert.equal(message, `${PREFIX}This import would make your workspace ${mb(documentBytes(tooLarge))}; the most Trackwell can save is ${mb(max)}. ` +
          'Make room first (Setup & Data shows what takes it), or import a smaller file.');
      }],
      ['a CSV past the playlist count', 'lists.csv', csv, (message) => {
        assert.equal(message, `${PREFIX}Playlist limit reached (7,000)`);
      }],
      ['a file too large to read', 'huge.csv', hugeFile, (message) => {
        assert.equal(message, `This file is ${mb(hugeFile.length)}, too large to hold a workspace Trackwell can save (at most ${mb(max)}).`);
      }],
      // A byte less is read: what it holds is what fails.
      ['a file just small enough to read', 'limit.csv', hugeFile.subarray(1), (message) => {
        assert.ok(message.startsWith(`${PREFIX}No usable playlist rows found. `), message.slice(0, 200));
      }],
    ];
    for (const [what, name, content, check] of cases) {
      dialogs.length = 0;
      await choose(page, name, content);
      const alert = await eventually(() => dialogs.find(([type]) => type === 'alert'), { what: `the alert for ${what}`, timeoutMs: 30_000 });
      check(alert[1]);
    }
    await new Promise((resolve) => setTimeout(resolve, 800));
    assert.equal(posts.filter((post) => post.path === '/api/state').length, savesBefore, 'nothing was sent');
    assert.deepEqual(await readStored(trackwell.url), before);
    assert.ok(fs.readFileSync(stateFile(trackwell)).equals(fileBefore), 'the state file is the same, byte for byte');
    assert.equal(await page.locator('#sizeMeterText').textContent(), `Workspace: ${mb(documentBytes(crowded))} of ${mb(max)}`);
    assert.deepEqual(problems, []);
  });

  await t.test('a save the limit refuses says so in words and sends nothing', async (t) => {
    // Within a few kilobytes of the limit: one long pitch passes it.
    // No follower figures: those would give way to the pitch.
    const brim = workspaceNear(max - 64 - 4000, { figures: false });
    await storeDocument(trackwell.url, brim);
    const { page, posts, problems } = await openWorkspace(t, browser, trackwell.url, { startupTimeoutMs: 60_000 });
    await settled(page);
    const savesBefore = posts.filter((post) => post.path === '/api/state').length;
    await page.click('[data-page="pitch"]');
    await page.locator('#pitchBody').fill('x'.repeat(10000));
    const alert = page.locator('#saveAlert');
    await alert.waitFor({ state: 'visible', timeout: 10_000 });
    assert.equal(await page.locator('#saveAlertTitle').textContent(), 'Changes are not saved.');
    assert.match(await page.locator('#saveAlertText').textContent(),
      new RegExp(`^Your workspace is \\d+(\\.\\d)? MB; the most Trackwell can save is ${mb(max)}, so your latest changes are kept in this window only\\. ` +
        'Make room in Setup & Data, which shows what takes it, or download a backup\\.'));
    assert.equal(await page.locator('#saveState').textContent(), 'NOT SAVED — make a backup');
    assert.equal(posts.filter((post) => post.path === '/api/state').length, savesBefore, 'nothing was sent');
    // Quitting asks what it loses; it does not wait for a save that cannot come.
    const asked = [];
    page.on('dialog', (dialog) => {
      asked.push([dialog.type(), dialog.message()]);
      dialog.dismiss();
    });
    await page.click('[data-page="settings"]');
    await page.click('#quitApp');
    await eventually(() => asked.length > 0, { what: 'the question' });
    assert.deepEqual(asked, [['confirm', 'Changes in this window are not saved on this PC and are lost when Trackwell stops. ' +
      'Quit anyway? (Cancel, then Download backup, to keep them.)']]);
    // Making room saves again.
    await page.click('[data-page="pitch"]');
    await page.locator('#pitchBody').fill('A short pitch.');
    await settled(page);
    assert.equal(await alert.isVisible(), false);
    assert.equal((await readStored(trackwell.url)).state.entries[0].customPitch, 'A short pitch.');
    assert.deepEqual(problems, []);
  });

  await t.test('a save that only the stored form makes too large is refused with the figures and waits for the next change', async (t) => {
    await storeDocument(trackwell.url, starterDocument());
    const { page, posts, problems } = await openSettings(t, browser, trackwell.url);
    await settled(page);
    const saves = () => posts.filter((post) => post.path === '/api/state');
    const savesBefore = saves().length;
    const before = await readStored(trackwell.url);
    // About a quarter of the limit as sent, over it as stored: each "<" is
    // kept as its six-character escape.
    const marked = largeWorkspace({ songs: 1, playlists: 1100, entries: 1100, pitch: 10, figures: 0 });
    for (const entry of marked.entries) entry.customPitch = '<'.repeat(10000);
    assert.ok(documentBytes(marked) < max / 3);
    await choose(page, 'trackwell_full_backup.json', JSON.stringify(marked));
    const refused = await eventually(() => saves().length > savesBefore && saves()[savesBefore], { what: 'the refused save', timeoutMs: 60_000 });
    await refused.answered;
    assert.equal(refused.status, 413);
    const told = refused.reply.error;
    assert.match(told, /^The workspace takes [\d,]+ bytes as Trackwell stores it, more than the [\d,]+ bytes it can save; nothing was saved\.$/);
    assert.equal(told.match(/more than the ([\d,]+) bytes/)[1].replaceAll(',', ''), String(max));
    assert.ok(Number(told.match(/takes ([\d,]+) bytes/)[1].replaceAll(',', '')) > 6 * 1100 * 10000);
    await page.locator('#saveAlert').waitFor({ state: 'visible' });
    assert.ok((await page.locator('#saveAlertText').textContent()).startsWith(told));
    assert.equal(await page.locator('#saveState').textContent(), 'NOT SAVED — make a backup');
    // Sent again it would be refused again: nothing goes until a change.
    await page.waitForTimeout(3_000);
    assert.equal(saves().length, savesBefore + 1);
    assert.deepEqual(await readStored(trackwell.url), before);

    const smaller = { ...starterDocument(), artist: 'Mira & <Friends>' };
    await choose(page, 'trackwell_full_backup.json', JSON.stringify(smaller));
    await settled(page);
    assert.equal(await page.locator('#saveAlert').isVisible(), false);
    assert.equal((await readStored(trackwell.url)).state.artist, 'Mira & <Friends>');
    assert.deepEqual(problems.filter((problem) => !problem.includes('status of 413')), []);
  });

  await t.test('a large workspace restored in the page is saved, and back byte for byte after a restart', async (t) => {
    await storeDocument(trackwell.url, starterDocument());
    const large = workspaceNear(0.9 * max);
    const backup = JSON.stringify(large, null, 2);
    let opened = await openSettings(t, browser, trackwell.url);
    await choose(opened.page, 'trackwell_full_backup.json', backup);
    // A restore offers Undo: its toast is the Undo toast.
    await eventually(async () => (await opened.page.locator('#undoToast .undotext').textContent()) === `Imported ${large.playlists.length} records`,
      { what: 'the restore', timeoutMs: 120_000 });
    await settled(opened.page);
    await opened.page.close();

    await trackwell.restart();
    const stored = await readStored(trackwell.url);
    assert.equal(JSON.stringify(stored.state), JSON.stringify(large), 'the stored document, byte for byte');
    opened = await openSettings(t, browser, trackwell.url);
    const [download] = await Promise.all([opened.page.waitForEvent('download'), opened.page.click('#backup')]);
    assert.ok(fs.readFileSync(await download.path()).equals(Buffer.from(backup)), 'the backup the page writes is the file restored');
    assert.deepEqual(opened.problems, []);
  });
});

test('browser mode keeps its storage\'s own limit and says so in words when it is reached', async (t) => {
  const url = builtPageAsFile(t);
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, problems } = await openSettings(t, browser, url);
  assert.match(await page.locator('#sizeMeterText').textContent(), /^Workspace: (less than 0\.1 MB|0\.1 MB)$/, 'no program, no limit of its');
  assert.equal(await page.locator('#sizeMeterBrowser').isVisible(), true);
  // Larger than a browser keeps for one page (a few million characters).
  const large = workspaceNear(12 * 1048576);
  await choose(page, 'trackwell_full_backup.json', JSON.stringify(large));
  await page.locator('#storageWarning').waitFor({ state: 'visible', timeout: 30_000 });
  assert.equal(await page.locator('#storageWarningTitle').textContent(), 'This browser\'s storage is full.');
  assert.equal(await page.locator('#storageWarningText').textContent(),
    ` The workspace (${mb(documentBytes(large))}) no longer fits in what this browser keeps, so your latest changes are not saved here. ` +
    'Download a backup (Setup & Data → Backup everything) and import it in the Trackwell program, which keeps larger workspaces.');
  assert.equal(await page.locator('#saveState').textContent(), 'NOT SAVED — make a backup');
  assert.equal(await page.locator('#sizeMeterText').textContent(), `Workspace: ${mb(documentBytes(large))}`);
  assert.deepEqual(problems, []);
});
