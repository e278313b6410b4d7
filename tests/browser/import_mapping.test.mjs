// The mapping step of a playlist list with columns of its own, against the
// real program: a directory's semicolon file matched by keyboard and saved,
// a cancelled step that changes nothing, the remembered choice, the template,
// a web page under a .csv name, and the step's look and accessibility.
import assert from 'node:assert/strict';
import path from 'node:path';
import test from 'node:test';

import { axeViolations } from './support/axe.mjs';
import { launchBrowser } from './support/browser.mjs';
import { chooseFile, downloadFrom, recordDialogs } from './support/files.mjs';
import { requireBuilt, trackwellExe } from './support/paths.mjs';
import { saveShots, shotsDir } from './support/scout_pitch.mjs';
import { startTrackwell } from './support/trackwell.mjs';
import { eventually, openWorkspace, readStored, starterDocument, storeDocument } from './support/workspace.mjs';

// A curator directory's export from a European spreadsheet: semicolons, a
// BOM, figures with thousands dots, a link without its scheme, markup, a
// formula, a row without a name and a name that reads right to left.
const DIRECTORY = '\uFEFFPlaylist Name;Curator Name;Genres;Followers;Submission URL;Fee;Notes\r\n' +
  'Late Night Drill;Ann;Drill, Trap;12.345;open.spotify.com/playlist/late;4,50 €;"says ""hi"""\r\n' +
  '<img src=x onerror=alert(1)>;=cmd|calc;;1.2K;https://bold.example/submit;Free;\r\n' +
  ';Nobody;;;;;\r\n' +
  'نغمات الليل الطويلة جدا في المدينة;سارة;Hip-Hop;;;;\r\n';

const selected = (page) => page.evaluate(() =>
  Object.fromEntries([...document.querySelectorAll('#mappingFields select')].map((select) => [select.dataset.mappingField, select.value])));

// An import offers Undo, so its toast is the Undo toast's text.
const importToastText = (page) => page.locator('#undoToast').evaluate((box) => box.querySelector('.undotext')?.textContent ?? '');

async function openSetup(t, browser, url) {
  const opened = await openWorkspace(t, browser, url);
  opened.dialogs = recordDialogs(opened.page);
  await opened.page.click('[data-page="settings"]');
  await eventually(async () => (await opened.page.locator('#saveState').textContent()) === 'Saved securely on this PC', { what: 'saved' });
  return opened;
}

const saves = (posts) => posts.filter((post) => post.path === '/api/state').length;

test('the mapping step against the real program', async (t) => {
  requireBuilt(trackwellExe, 'Trackwell executable');
  const trackwell = await startTrackwell();
  t.after(() => trackwell.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());

  // The fields a directory's contact, rate and country columns fill, left unmatched here.
  const NO_NEW_FIELDS = { rate: '', country: '', email: '', website: '', socials: '' };

  await t.test('a semicolon list is matched by keyboard, imported and saved, and its choice is kept', async (t) => {
    await storeDocument(trackwell.url, starterDocument());
    const { page, posts, problems, dialogs } = await openSetup(t, browser, trackwell.url);
    const before = await readStored(trackwell.url);
    await chooseFile(page, '#loadBackup', 'curators.csv', DIRECTORY, 'text/csv');
    await page.locator('#mappingDialog').waitFor({ state: 'visible' });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'mappingField_name');
    assert.deepEqual(await selected(page), { ...NO_NEW_FIELDS, name: '0', curator: '1', url: '4', followers: '3', genres: '2', platform: '', cost: '5', notes: '6' });
    assert.equal(await page.locator('#mappingImport').textContent(), 'Import 3 playlists');
    // Markup in the file is shown as the text it is.
    assert.equal(await page.locator('#mappingPreview img').count(), 0);
    assert.ok((await page.locator('#mappingPreview').textContent()).includes('<img src=x onerror=alert(1)>'));
    // The right-to-left name is shown whole.
    assert.ok((await page.locator('#mappingPreview td[dir="auto"]').allTextContents()).includes('نغمات الليل الطويلة جدا في المدينة'));

    // Focus stays in the step: Tab and Shift+Tab go round its controls.
    for (const key of [...Array(14).fill('Tab'), ...Array(4).fill('Shift+Tab')]) {
      await page.keyboard.press(key);
      assert.ok(await page.evaluate(() => document.getElementById('mappingDialog').contains(document.activeElement)), key);
    }
    // By keyboard: the curator field is moved to the last column, the
    // notes'. Import is refused while two fields share it; the notes are
    // then left out and the curator goes back.
    await page.focus('#mappingField_curator');
    await page.keyboard.press('End');
    assert.deepEqual(await selected(page), { ...NO_NEW_FIELDS, name: '0', curator: '6', url: '4', followers: '3', genres: '2', platform: '', cost: '5', notes: '6' });
    assert.equal(await page.locator('#mappingPreview th').nth(6).locator('.mappingfills').textContent(), '→ Curator, Notes');
    assert.equal(await page.locator('#mappingField_notes').getAttribute('aria-invalid'), 'true');
    await page.focus('#mappingImport');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#mappingDialog').isVisible(), true, 'refused while two fields share a column');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'mappingField_notes');
    await page.keyboard.press('Home');
    await page.focus('#mappingField_curator');
    for (let i = 0; i < 5; i += 1) await page.keyboard.press('ArrowUp');
    assert.deepEqual(await selected(page), { ...NO_NEW_FIELDS, name: '0', curator: '1', url: '4', followers: '3', genres: '2', platform: '', cost: '5', notes: '' });
    assert.equal(await page.locator('#mappingField_notes').getAttribute('aria-invalid'), 'false');
    assert.equal(await page.locator('#mappingPreview th').nth(6).locator('.mappingfills').textContent(), 'not imported');
    await page.focus('#mappingImport');
    await page.keyboard.press('Enter');
    await eventually(async () => (await importToastText(page)) === 'Imported 3 rows: 3 new.', { what: 'the toast' });
    assert.equal(await page.locator('#mappingDialog').isVisible(), false);

    const { rev, state } = await eventually(async () => {
      const now = await readStored(trackwell.url);
      return now.state.playlists.length === 20 ? now : null;
    }, { what: 'the import stored' });
    assert.ok(rev > before.rev);
    assert.deepEqual(state.playlists.slice(17).map((p) => [p.name, p.curator, p.genres, p.followers, p.url, p.cost, p.note]), [
      // The notes column was left out.
      ['Late Night Drill', 'Ann', ['Drill', 'Trap'], 12345, 'https://open.spotify.com/playlist/late', 4.5, ''],
      ['<img src=x onerror=alert(1)>', '=cmd|calc', [], 1200, 'https://bold.example/submit', 0, ''],
      ['نغمات الليل الطويلة جدا في المدينة', 'سارة', ['Hip-Hop'], null, '', null, ''],
    ]);
    assert.deepEqual(state.importMappings, [{
      columns: 'playlistname,curatorname,genres,followers,submissionurl,fee,notes',
      fields: { name: 0, curator: 1, url: 4, followers: 3, genres: 2, cost: 5 },
    }]);
    assert.ok(saves(posts) > 0);

    // The next file with these columns starts from that choice.
    await chooseFile(page, '#loadBackup', 'curators-2.csv', DIRECTORY.replace('Late Night Drill', 'Early Drill'), 'text/csv');
    await page.locator('#mappingDialog').waitFor({ state: 'visible' });
    assert.match(await page.locator('#mappingIntro').textContent(), /Your choice for the last file with these columns is filled in\.$/);
    assert.equal((await selected(page)).notes, '');
    await page.click('#mappingCancel');
    assert.deepEqual(dialogs, []);
    assert.deepEqual(problems, []);
  });

  await t.test('a cancelled step changes nothing, on screen or stored', async (t) => {
    await storeDocument(trackwell.url, starterDocument());
    const { page, posts, problems, dialogs } = await openSetup(t, browser, trackwell.url);
    const before = await readStored(trackwell.url);
    const savesBefore = saves(posts);
    for (const cancel of ['Escape', '#mappingCancel', '#mappingClose']) {
      await chooseFile(page, '#loadBackup', 'curators.csv', DIRECTORY, 'text/csv');
      await page.locator('#mappingDialog').waitFor({ state: 'visible' });
      if (cancel === 'Escape') await page.keyboard.press('Escape');
      else await page.click(cancel);
      await page.locator('#mappingDialog').waitFor({ state: 'hidden' });
    }
    await new Promise((resolve) => setTimeout(resolve, 800));
    assert.equal(saves(posts), savesBefore);
    assert.deepEqual(await readStored(trackwell.url), before);
    assert.equal(await importToastText(page), '');
    assert.equal(await page.locator('#toast').textContent(), '');
    assert.equal(await page.evaluate(() => document.getElementById('importFile').value), '', 'the same file can be chosen again');
    await page.click('[data-page="home"]');
    assert.equal(await page.locator('#homeStats .stat strong').first().textContent(), '17');
    assert.deepEqual(dialogs, []);
    assert.deepEqual(problems, []);
  });

  await t.test('the template, and files that are no playlist list, each with an answer true of it', async (t) => {
    await storeDocument(trackwell.url, starterDocument());
    const { page, problems, dialogs } = await openSetup(t, browser, trackwell.url);
    const template = await downloadFrom(page, '#mappingTemplate');
    assert.deepEqual(template, {
      name: 'trackwell_playlists_template.csv',
      text: '\uFEFF"name","curator","genre","country","followers","approval","cost","streams","trust","url","risk","notes","status","sent","actualStreams"',
    }, 'the byte-order mark first, as every CSV the page writes');
    const prefix = 'Import failed; your existing records are unchanged. ';
    const cases = [
      ['a web page saved under a .csv name', 'directory.csv', '<!DOCTYPE html>\n<html><body><table><tr><td>Playlist</td></tr></table>',
        prefix + 'This file is a web page (HTML), not a playlist list or a backup. Save the list from your spreadsheet as CSV ' +
        '(comma, semicolon or tab separated), or choose a Trackwell backup (.json).'],
      ['a workbook under a .csv name', 'list.csv', Buffer.from([0x50, 0x4b, 3, 4, 20, 0, 6, 0, 8, 0]),
        prefix + 'This file is not plain text: it looks like a spreadsheet workbook, a PDF or text saved as UTF-16. ' +
        'Save the list from your spreadsheet as CSV UTF-8 (comma, semicolon or tab separated) and import that file.'],
      ['the template as it came', 'trackwell_playlists_template.csv', template.text,
        prefix + 'No usable playlist rows found. The file has a header row but no rows under it; its columns are: “name”, “curator”, ' +
        '“genre”, “country”, “followers”, “approval”, “cost”, “streams”, “trust”, “url”, “risk”, “notes”, “status”, “sent”, “actualStreams”.'],
    ];
    for (const [what, name, content, message] of cases) {
      dialogs.length = 0;
      await chooseFile(page, '#loadBackup', name, content);
      await eventually(() => dialogs.length > 0, { what });
      assert.deepEqual(dialogs, [['alert', message]], what);
      assert.equal(await page.locator('#mappingDialog').isVisible(), false, what);
    }
    assert.deepEqual(problems, []);
  });

  await t.test('the step is labelled, passes axe and fits from 1400 to 420 px', async (t) => {
    await storeDocument(trackwell.url, starterDocument());
    const { page, problems } = await openSetup(t, browser, trackwell.url);
    const [head, ...rows] = DIRECTORY.trim().split('\r\n');
    const wide = [`${head};Platform;About the curator;Country;Contact e-mail;Language`,
      ...rows.map((row) => `${row};Groover;Answers within a week, likes dark intros under 20 seconds;DE;a@b.example;de`)].join('\n');
    await chooseFile(page, '#loadBackup', 'curators.csv', wide, 'text/csv');
    await page.locator('#mappingDialog').waitFor({ state: 'visible' });
    assert.equal(await page.getByRole('dialog', { name: 'Match the file\'s columns' }).count(), 1);
    assert.equal(await page.locator('#mappingDialog').getByLabel('Playlist name *').getAttribute('id'), 'mappingField_name');
    for (const width of [1400, 420]) {
      await page.setViewportSize({ width, height: 900 });
      assert.deepEqual(await axeViolations(page), [], `the mapping step at ${width} px`);
      const box = await page.locator('#mappingDialog').boundingBox();
      assert.ok(box.x >= 0 && box.x + box.width <= width, `the step fits at ${width} px`);
    }
    await saveShots(page, 'import-mapping');
    // The step alone, as the window shows it.
    for (const width of [1400, 420]) {
      await page.setViewportSize({ width, height: 900 });
      await page.locator('#mappingDialog').screenshot({ path: path.join(shotsDir, `import-mapping-step-${width}.png`) });
    }
    assert.deepEqual(problems, []);
  });
});
