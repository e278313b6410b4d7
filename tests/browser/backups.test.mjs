// Backups as the artist meets them, against the real program: set up with a
// passphrase, a change then "Back up now", the list, a restore and its Undo;
// the Overview's warnings; a backup opened on a second PC (its own data folder
// and key) that matches the first one's workspace; a wrong passphrase and a
// damaged file told apart; and the recovery screen after a damaged state file.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';

import { axeViolations } from './support/axe.mjs';
import { launchBrowser } from './support/browser.mjs';
import { chooseFile, recordDialogs } from './support/files.mjs';
import { requireBuilt, trackwellExe } from './support/paths.mjs';
import { entryOf, saveShots, shotsDir } from './support/scout_pitch.mjs';
import { apiFetch, startTrackwell } from './support/trackwell.mjs';
import { eventually, openWorkspace, readStored, seedPlaylists, starterDocument, storeDocument } from './support/workspace.mjs';

const PASSPHRASE = 'lantern under snow 42';
const DAY_MS = 24 * 60 * 60 * 1000;

function workspace(artist) {
  return {
    ...starterDocument(),
    artist,
    songs: [
      { id: 'song1', title: 'Night Drive', url: '', genre: 'Trap', mood: 'dark', about: '' },
      { id: 'song2', title: 'שיר שני', url: '', genre: 'Drill', mood: '', about: '' },
    ],
    playlists: seedPlaylists(),
    entries: [
      entryOf('e1', 'song1', 'fog', 'saved'),
      entryOf('e2', 'song1', 'run', 'submitted', { sent: '2026-02-01' }),
    ],
  };
}

async function backupStatus(url) {
  const response = await apiFetch(new URL('api/backups', url));
  assert.equal(response.status, 200);
  return response.json();
}

const backupFiles = (folder) => (fs.existsSync(folder) ? fs.readdirSync(folder).filter((name) => name.endsWith('.twbackup')).sort() : []);

async function noAxeViolations(page, what) {
  assert.deepEqual(await axeViolations(page), [], what);
}

async function openSettings(t, browser, url) {
  const opened = await openWorkspace(t, browser, url);
  opened.dialogs = recordDialogs(opened.page);
  await opened.page.click('[data-page="settings"]');
  return opened;
}

const statusText = (page) => page.locator('#backupStatus').textContent();

async function turnOnBackups(page, passphrase = PASSPHRASE) {
  await page.fill('#backupPassphrase', passphrase);
  await page.fill('#backupPassphraseAgain', passphrase);
  await page.click('#backupTurnOn');
  await page.locator('#backupOn').waitFor({ state: 'visible', timeout: 10_000 });
}

test('backups against the real program', async (t) => {
  requireBuilt(trackwellExe, 'Trackwell executable');
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const carried = fs.mkdtempSync(path.join(os.tmpdir(), 'trackwell-carried-'));
  t.after(() => fs.rmSync(carried, { recursive: true, force: true }));
  let firstWorkspace = null;

  await t.test('set up, back up now, the list, a restore and its Undo', async (t) => {
    const trackwell = await startTrackwell();
    t.after(() => trackwell.stop());
    const url = trackwell.url;
    await storeDocument(url, workspace('Mira'));
    const { page, problems, dialogs } = await openSettings(t, browser, url);

    const card = page.locator('#backupCard');
    await page.locator('#backupSetup').waitFor({ state: 'visible' });
    const status = await backupStatus(url);
    assert.equal(status.set_up, false);
    assert.equal(await page.inputValue('#backupFolder'), status.default_folder, 'the usual folder is shown');
    assert.match(await card.textContent(), /if it is lost, the backups cannot be opened/);
    await saveShots(page, 'backups-setup');
    await noAxeViolations(page, 'the set-up form');

    // Two different passphrases are refused before anything is sent.
    await page.fill('#backupPassphrase', PASSPHRASE);
    await page.fill('#backupPassphraseAgain', PASSPHRASE + 'x');
    await page.click('#backupTurnOn');
    assert.equal(await statusText(page), 'The two passphrases are not the same.');
    assert.equal((await backupStatus(url)).set_up, false);
    // Too short: the program's own rule, in its words.
    await page.fill('#backupPassphrase', 'short');
    await page.fill('#backupPassphraseAgain', 'short');
    await page.click('#backupTurnOn');
    await eventually(async () => (await statusText(page)) === 'Choose a passphrase of at least 8 characters.', { what: 'the length rule' });

    await turnOnBackups(page);
    const folder = (await backupStatus(url)).folder;
    assert.equal(folder, status.default_folder);
    const line = await page.locator('#backupLine').textContent();
    assert.match(line, new RegExp(`^(Last backup just now|No backup yet) · \\d+ kept in ${folder.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`));

    // A change, then "Back up now": the newest backup holds it.
    await page.click('[data-page="settings"]');
    await page.fill('#artistName', 'Mira Kale');
    await page.click('#saveSong');
    await eventually(async () => (await readStored(url)).state.artist === 'Mira Kale', { what: 'the change saved' });
    const beforeNow = backupFiles(folder).length;
    await page.click('#backupNow');
    await eventually(async () => (await statusText(page)) === 'Backed up and checked.', { what: 'the backup', timeoutMs: 10_000 });
    assert.equal(backupFiles(folder).length, beforeNow + 1);
    const rows = page.locator('#backupList .backuprow');
    await eventually(async () => (await rows.count()) === beforeNow + 1, { what: 'the list' });
    const newest = await rows.first().textContent();
    assert.match(newest, /2 releases · 17 playlists · 2 submissions/);
    assert.match(await page.locator('#backupLine').textContent(), new RegExp(`^Last backup just now · ${beforeNow + 1} kept in `));
    const withChange = await readStored(url);
    firstWorkspace = withChange.state;
    const newestName = backupFiles(folder).at(-1);
    fs.copyFileSync(path.join(folder, newestName), path.join(carried, 'good.twbackup'));

    await saveShots(page, 'backups-on');
    // The card alone, at the narrowest width saveShots left the window at.
    await card.screenshot({ path: path.join(shotsDir, 'backups-card-420.png') });
    await noAxeViolations(page, 'the card with its list');

    // Another change, then a restore of that backup: the workspace on the
    // PC and on screen are the backup's; Undo brings back the newer one.
    await page.fill('#artistName', 'Somebody Else');
    await page.click('#saveSong');
    const changed = await eventually(async () => {
      const now = await readStored(url);
      return now.state.artist === 'Somebody Else' ? now : null;
    }, { what: 'the second change saved' });
    await page.click(`[data-backuprestore="${newestName}"]`);
    await eventually(async () => (await page.locator('#undoToast .undotext').textContent()) !== '', { what: 'the Undo offer', timeoutMs: 10_000 });
    assert.match(dialogs.at(-1)[1], /replaces the whole workspace.*backed up first.*Undo/s);
    const restored = await readStored(url);
    assert.ok(restored.rev > changed.rev, 'stored under a new revision');
    assert.deepEqual(restored.state, withChange.state);
    assert.equal(await page.inputValue('#artistName'), 'Mira Kale', 'the page shows the restored workspace');
    assert.equal(backupFiles(folder).length, beforeNow + 2, 'the current workspace was backed up first');

    await page.click('#undoButton');
    const undone = await eventually(async () => {
      const now = await readStored(url);
      return now.rev > restored.rev ? now : null;
    }, { what: 'Undo restored', timeoutMs: 10_000 });
    assert.deepEqual(undone.state, changed.state);
    await eventually(async () => (await page.inputValue('#artistName')) === 'Somebody Else', { what: 'the page shows the undone restore' });

    // The page saves again after that, with the revision the restore gave.
    await page.fill('#artistName', 'After Undo');
    await page.click('#saveSong');
    await eventually(async () => (await readStored(url)).state.artist === 'After Undo', { what: 'a save after Undo' });

    // A new passphrase: older backups keep theirs, say so, and ask for it.
    await page.click('#backupChangePass');
    assert.match(await page.locator('#backupPassForm').textContent(), /Older backups keep the passphrase they were made with/);
    await page.fill('#backupNewPass', 'a brand new passphrase');
    await page.fill('#backupNewPassAgain', 'a brand new passphrase');
    await page.click('#backupPassForm button[type=submit]');
    await eventually(async () => (await statusText(page)).startsWith('Passphrase changed.'), { what: 'the passphrase changed', timeoutMs: 10_000 });
    const older = page.locator(`#backupList .backuprow:has([data-backuprestore="${newestName}"])`);
    await eventually(async () => /Made with another passphrase/.test(await older.textContent()), { what: 'the older backup marked' });
    await page.click(`[data-backuprestore="${newestName}"]`);
    await page.locator('#backupAsk').waitFor({ state: 'visible' });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'backupAskPass');
    await page.keyboard.type('a brand new passphrase');
    await page.keyboard.press('Enter');
    await eventually(async () => (await page.locator('#backupAskText').textContent()) === 'That passphrase does not open this backup.', { what: 'the new passphrase refused for an old backup' });
    await page.fill('#backupAskPass', PASSPHRASE);
    await page.keyboard.press('Enter');
    await page.locator('#backupAsk').waitFor({ state: 'hidden', timeout: 10_000 });
    assert.deepEqual((await readStored(url)).state, withChange.state);

    // An import that merges is preceded by a backup of what is stored.
    const beforeImport = backupFiles(folder).length;
    await chooseFile(page, '#loadBackup', 'list.csv', 'name,curator,status\nNew List,Ann,accepted\n', 'text/csv');
    await eventually(async () => (await page.locator('#undoToast .undotext').textContent()) === 'Imported 1 row: 1 new.', { what: 'the import', timeoutMs: 10_000 });
    assert.equal(backupFiles(folder).length, beforeImport + 1);

    // A folder that vanished (an unplugged drive) is said on the card.
    fs.renameSync(folder, `${folder}.away`);
    await page.click('[data-page="settings"]');
    await page.click('#backupNow');
    await eventually(async () => (await statusText(page)).startsWith('No backup was made: '), { what: 'the failed backup' });
    await eventually(async () => /cannot be found/.test(await page.locator('#backupError').textContent()), { what: 'the folder error' });
    assert.equal(await page.locator('#backupError').isVisible(), true);
    fs.renameSync(`${folder}.away`, folder);
    await page.click('#backupNow');
    await eventually(async () => (await statusText(page)) === 'Backed up and checked.', { what: 'backups resumed', timeoutMs: 10_000 });
    assert.equal(await page.locator('#backupError').isVisible(), false);
    // 400 and 422 for the refused passphrases, 500 for the vanished folder.
    assert.deepEqual(problems.filter((p) => !/status of (400|422|500)/.test(p)), []);
  });

  await t.test('a second PC opens the first one\'s backup with its passphrase; a wrong passphrase and a damaged file each say so', async (t) => {
    assert.ok(firstWorkspace, 'the first PC made a backup');
    const trackwell = await startTrackwell();
    t.after(() => trackwell.stop());
    const url = trackwell.url;
    await storeDocument(url, workspace('Second PC'));
    const { page, dialogs } = await openSettings(t, browser, url);
    const good = fs.readFileSync(path.join(carried, 'good.twbackup'));
    const damaged = Buffer.from(good);
    damaged[damaged.length - 20] ^= 0x01;

    const open = async (name, bytes, passphrase) => {
      await page.setInputFiles('#backupOpenFile', { name, mimeType: 'application/octet-stream', buffer: bytes });
      await page.fill('#backupOpenPass', passphrase);
      await page.click('#backupOpen');
    };
    await open('good.twbackup', good, 'not the passphrase');
    await eventually(async () => (await statusText(page)).startsWith('Wrong passphrase: '), { what: 'the wrong passphrase' });
    const wrong = await statusText(page);
    await open('damaged.twbackup', damaged, PASSPHRASE);
    await eventually(async () => (await statusText(page)).startsWith('This file cannot be opened: '), { what: 'the damaged file' });
    const broken = await statusText(page);
    assert.notEqual(wrong.slice(wrong.indexOf(':')), broken.slice(broken.indexOf(':')), 'two different messages');
    assert.equal((await readStored(url)).state.artist, 'Second PC', 'nothing changed');

    await open('good.twbackup', good, PASSPHRASE);
    await eventually(async () => (await statusText(page)) === 'Opened the backup file good.twbackup.', { what: 'the backup opened', timeoutMs: 10_000 });
    const raw = await (await apiFetch(new URL('api/state', url))).text();
    assert.equal(JSON.stringify(JSON.parse(raw).state), JSON.stringify(firstWorkspace), 'the first PC\'s workspace, byte for byte');
    assert.equal(await page.inputValue('#artistName'), 'Mira Kale');
    assert.ok(dialogs.some(([, message]) => /replaces the whole workspace/.test(message)));

    // A full folder, 200 backups, stays usable: a list that scrolls, each
    // row reachable by keyboard, the oldest too.
    const { folder } = await backupStatus(url);
    const hour = 60 * 60 * 1000;
    const start = Date.now() - 2 * DAY_MS;
    for (let i = backupFiles(folder).length; i < 200; i += 1) {
      const stamp = new Date(start - i * hour).toISOString().replace(/:/g, '-');
      fs.copyFileSync(path.join(carried, 'good.twbackup'), path.join(folder, `trackwell-${stamp}.twbackup`));
    }
    await page.reload();
    await page.locator('#workspace[aria-busy="true"]').waitFor({ state: 'detached' });
    await page.click('[data-page="settings"]');
    const rows = page.locator('#backupList .backuprow');
    await eventually(async () => (await rows.count()) === 200, { what: '200 rows', timeoutMs: 10_000 });
    assert.match(await page.locator('#backupLine').textContent(), / · 200 kept in /);
    const list = await page.locator('#backupList').evaluate((box) => ({ scroll: box.scrollHeight, shown: box.clientHeight }));
    assert.ok(list.scroll > list.shown * 5, 'the list scrolls within the card');
    const oldest = rows.last().locator('[data-backuprestore]');
    await oldest.focus();
    assert.ok(await oldest.evaluate((button) => {
      const box = button.closest('#backupList').getBoundingClientRect();
      const at = button.getBoundingClientRect();
      return at.top >= box.top && at.bottom <= box.bottom;
    }), 'the focused row is scrolled into view');
    await noAxeViolations(page, 'a list of 200');
  });

  await t.test('the Overview warns while not set up, can be told not to remind, and warns of an old backup whatever was dismissed', async (t) => {
    const trackwell = await startTrackwell();
    t.after(() => trackwell.stop());
    const url = trackwell.url;
    await storeDocument(url, workspace('Mira'));
    let { page } = await openWorkspace(t, browser, url);
    const notice = page.locator('#homeBackupNotice');
    await notice.waitFor({ state: 'visible' });
    assert.equal(await page.locator('#homeBackupText').textContent(), 'Backups are not set up. If this PC is lost, so is your workspace.');
    await saveShots(page, 'backups-overview');
    await noAxeViolations(page, 'the Overview with its warning');
    await page.click('#homeBackupDismiss');
    await notice.waitFor({ state: 'hidden' });
    await eventually(async () => (await readStored(url)).state.backupReminderDismissed === true, { what: 'the dismissal saved' });
    await page.reload();
    await page.locator('#workspace[aria-busy="true"]').waitFor({ state: 'detached' });
    await page.waitForTimeout(300);
    assert.equal(await notice.isVisible(), false, 'not again for this workspace');

    // Set up, with one backup that is five days old: warned, no dismissing.
    await page.click('[data-page="settings"]');
    await turnOnBackups(page);
    await page.click('#backupNow');
    await eventually(async () => (await statusText(page)) === 'Backed up and checked.', { what: 'the backup', timeoutMs: 10_000 });
    const { folder } = await backupStatus(url);
    const files = backupFiles(folder);
    for (const name of files.slice(0, -1)) fs.rmSync(path.join(folder, name));
    const last = files.at(-1);
    const older = last.replace(/^trackwell-(\d{4})-(\d\d)-(\d\d)/, (whole, y, m, d) => {
      const date = new Date(Date.UTC(Number(y), Number(m) - 1, Number(d)) - 5 * DAY_MS).toISOString().slice(0, 10);
      return `trackwell-${date}`;
    });
    fs.renameSync(path.join(folder, last), path.join(folder, older));
    assert.equal((await backupStatus(url)).backups[0].name, older);
    await page.reload();
    await page.locator('#workspace[aria-busy="true"]').waitFor({ state: 'detached' });
    await page.click('[data-page="home"]');
    await notice.waitFor({ state: 'visible' });
    assert.equal(await page.locator('#homeBackupText').textContent(), 'The last backup was 5 days ago.');
    assert.equal(await page.locator('#homeBackupDismiss').isVisible(), false);
    await page.click('#homeBackupOpen');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'backupTitle', 'the link leads to the Backups card');
  });

  await t.test('after a damaged state file the page opens on the recovery screen, which restores the latest backup by keyboard', async (t) => {
    const trackwell = await startTrackwell();
    t.after(() => trackwell.stop());
    const url = trackwell.url;
    await storeDocument(url, workspace('Before the damage'));
    {
      const { page } = await openSettings(t, browser, url);
      await turnOnBackups(page);
      await page.click('#backupNow');
      await eventually(async () => (await statusText(page)) === 'Backed up and checked.', { what: 'the backup', timeoutMs: 10_000 });
      await page.close();
    }
    const before = await readStored(url);
    const stateFile = path.join(trackwell.env.LOCALAPPDATA, 'Trackwell', 'secure-state.bin');
    const bytes = fs.readFileSync(stateFile);
    bytes[Math.floor(bytes.length / 2)] ^= 0xff;
    fs.writeFileSync(stateFile, bytes);
    await trackwell.restart();

    const { page, problems } = await openWorkspace(t, browser, url);
    const dialog = page.locator('#recoveryDialog');
    await dialog.waitFor({ state: 'visible' });
    const { recovery } = await backupStatus(url);
    assert.ok(recovery && recovery.moved_to, 'the program reports the recovery');
    const what = await page.locator('#recoveryWhat').textContent();
    assert.ok(what.includes(recovery.moved_to), 'says where the file was moved');
    assert.ok(fs.existsSync(recovery.moved_to), 'the file is there');
    assert.match(await page.locator('#recoveryLatestText').textContent(), /^The newest backup in .+ is from .+\.$/);
    assert.equal((await readStored(url)).state, null, 'nothing stored while the artist chooses');
    await saveShots(page, 'backups-recovery');
    await noAxeViolations(page, 'the recovery screen');

    // By keyboard: the focus starts in the screen, the passphrase field is
    // reached with Tab, Enter restores.
    assert.ok(await page.evaluate(() => document.getElementById('recoveryDialog').contains(document.activeElement)));
    await page.locator('#recoveryLatestPass').focus();
    await page.keyboard.type('wrong passphrase');
    await page.keyboard.press('Enter');
    await eventually(async () => (await page.locator('#recoveryStatus').textContent()).startsWith('Wrong passphrase: '), { what: 'the wrong passphrase' });
    await page.locator('#recoveryLatestPass').fill('');
    await page.keyboard.type(PASSPHRASE);
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'hidden', timeout: 10_000 });
    const restored = await readStored(url);
    assert.deepEqual(restored.state, before.state);
    assert.equal((await backupStatus(url)).set_up, true, 'backups are set up again with that passphrase');
    assert.deepEqual(problems.filter((p) => !/status of 422/.test(p)), []);
  });
});
