// Setup & Data against the real program, with real file choosers and real
// downloads: backup and restore, the earlier apps' files, imports that fail
// and change nothing, the song form, releases, reset, the earlier apps'
// stored data at start, and the recovery copy in browser mode.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import test from 'node:test';

import { axeViolations } from './support/axe.mjs';
import { launchBrowser } from './support/browser.mjs';
import { builtPageAsFile, requireBuilt, trackwellExe } from './support/paths.mjs';
import { entryOf, saveShots } from './support/scout_pitch.mjs';
import { startTrackwell } from './support/trackwell.mjs';
import { eventually, openWorkspace, readStored, seedPlaylists, starterDocument, storeDocument } from './support/workspace.mjs';

const PREFIX = 'Import failed; your existing records are unchanged. ';
const RESTORE_QUESTION = 'Replace current data with this Trackwell backup? Export your current data first.';
const LEGACY_SCOUT = 'crateview-v1';
const LEGACY_DESK = 'verolanz-gigboard-four-v1';
const RECOVERY_KEY = 'trackwell-unified-2015-v1_recovery';

// A workspace with the things a backup must carry whole: text that reads
// right to left, two releases, measured entries, a queue, a changed value.
function richWorkspace() {
  const playlists = seedPlaylists();
  playlists.find((p) => p.id === 'sad').name = 'أغاني الليل الحزينة';
  playlists.push({ ...playlists[0], id: 'added_x1', name: '=Formula "Name"', curator: '', source: 'manual', featured: false, url: '' });
  return {
    ...starterDocument(),
    artist: 'נועה',
    songs: [
      { id: 'song1', title: 'Night Drive', url: 'https://open.spotify.com/track/abc', genre: 'Trap', mood: 'dark', about: 'A story' },
      { id: 'song_b', title: 'שיר שני', url: '', genre: 'Drill', mood: '', about: '' },
    ],
    playlists,
    entries: [
      entryOf('e1', 'song1', 'sad', 'accepted', { sent: '2026-01-02', spent: 30, streams: 10000, listeners: 1000, notes: 'placed' }),
      entryOf('e2', 'song1', 'fog', 'submitted', { customPitch: 'Hi there' }),
      entryOf('e3', 'song_b', 'run', 'declined'),
    ],
    payout: 0.005,
    processedEvents: ['fp1'],
  };
}

const stored = async (url) => (await readStored(url)).state;

async function openSettings(t, browser, url) {
  const opened = await openWorkspace(t, browser, url);
  const { page } = opened;
  // Every alert and question, in order; questions are answered by `answer`.
  opened.dialogs = [];
  opened.answer = true;
  page.on('dialog', (dialog) => {
    opened.dialogs.push([dialog.type(), dialog.message()]);
    if (dialog.type() === 'confirm' && !opened.answer) dialog.dismiss();
    else dialog.accept();
  });
  await page.click('[data-page="settings"]');
  return opened;
}

// Chooses a file through the page's own button and file chooser.
async function choose(page, name, content, mimeType = 'application/octet-stream') {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#loadBackup')]);
  await chooser.setFiles({ name, mimeType, buffer: Buffer.isBuffer(content) ? content : Buffer.from(content, 'utf8') });
}

async function clearToast(page) {
  await page.evaluate(() => {
    for (const id of ['toast', 'undoToast']) document.getElementById(id).textContent = '';
  });
}

const toastText = (page) => page.locator('#toast').textContent();
// What a change that Undo can take back says, in the toast that offers it.
const undoText = (page) => page.locator('#undoToast').evaluate((box) => box.querySelector('.undotext')?.textContent ?? '');

async function downloadFrom(page, selector) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  return { name: download.suggestedFilename(), text: fs.readFileSync(await download.path(), 'utf8') };
}

// Waits until the page has nothing left to save.
async function settled(page) {
  await eventually(async () => (await page.locator('#saveState').textContent()) === 'Saved securely on this PC', { what: 'saved' });
}

test('Setup & Data against the real program', async (t) => {
  requireBuilt(trackwellExe, 'Trackwell executable');
  const trackwell = await startTrackwell();
  t.after(() => trackwell.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());

  await t.test('a backup downloaded and restored gives back the same document', async (t) => {
    // With every optional field a workspace of this version may carry.
    const workspace = { ...richWorkspace(), firstStart: 'own', followUpDays: 10 };
    Object.assign(workspace.songs[0], { releaseDate: '2027-01-15', draft: { artist: 'נועה', title: 'Night', genre: 'Trap', url: '', mood: 'dark', about: 'A story', releaseDate: '' } });
    Object.assign(workspace.entries[0], { replied: '2026-01-20' });
    Object.assign(workspace.entries[1], { followedUp: '2026-02-01', snoozed: '2026-02-04', followUpPitch: 'Hi again' });
    await storeDocument(trackwell.url, workspace);
    const opened = await openSettings(t, browser, trackwell.url);
    const { page, problems } = opened;

    const backup = await downloadFrom(page, '#backup');
    assert.equal(backup.name, `trackwell-backup-${new Date().toLocaleDateString('en-CA')}.json`);
    assert.equal(backup.text, JSON.stringify(workspace, null, 2), 'two-space indent, the records\' order, no final line break');

    // Reset, then restore the file through the chooser.
    await page.click('#clearData');
    assert.deepEqual(opened.dialogs.pop(), ['confirm',
      'Reset the combined app? This permanently removes all local songs, playlists and results. Export a backup first.']);
    assert.equal(await undoText(page), 'App reset');
    assert.equal(await page.locator('#page-home').isVisible(), true, 'the Overview opens');
    assert.equal(await page.inputValue('#streamValue'), '0.003');
    await eventually(async () => JSON.stringify(await stored(trackwell.url)) === JSON.stringify(starterDocument()), { what: 'the reset stored' });
    await settled(page);

    // Declining the question changes nothing and says nothing.
    await page.click('[data-page="settings"]');
    opened.answer = false;
    const revision = (await readStored(trackwell.url)).rev;
    await clearToast(page);
    await choose(page, 'trackwell_full_backup.json', backup.text, 'application/json');
    await eventually(() => opened.dialogs.length > 0, { what: 'the question' });
    assert.deepEqual(opened.dialogs.pop(), ['confirm', RESTORE_QUESTION]);
    assert.equal(await toastText(page), '');
    assert.equal((await readStored(trackwell.url)).rev, revision);

    opened.answer = true;
    await choose(page, 'trackwell_full_backup.json', backup.text, 'application/json');
    await eventually(async () => (await undoText(page)) === 'Imported 18 records', { what: 'the restore toast' });
    assert.deepEqual(opened.dialogs.pop(), ['confirm', RESTORE_QUESTION]);
    await eventually(async () => JSON.stringify(await stored(trackwell.url)) === JSON.stringify(workspace), { what: 'the same document stored' });
    assert.equal(await page.inputValue('#artistName'), 'נועה');
    assert.equal(await page.inputValue('#streamValue'), '0.005');
    // And downloaded again, the same file.
    assert.equal((await downloadFrom(page, '#backup')).text, backup.text);
    assert.deepEqual(opened.dialogs, []);
    assert.deepEqual(problems, []);
  });

  await t.test('a Crateview CSV and a Gigboard JSON come in, merged with what is there', async (t) => {
    await storeDocument(trackwell.url, starterDocument());
    const opened = await openSettings(t, browser, trackwell.url);
    const { page, problems } = opened;
    const fog = seedPlaylists().find((p) => p.id === 'fog');
    const csv = '\uFEFFname,curator,genre,url,status,sent,actualStreams,notes,approval\r\n' +
      `"${fog.name.toUpperCase()}",${fog.curator},pop,,Rejected,2026-02-03,,,\n` +
      '"Late, Night\nMix",Ann,Drill,https://late.example/submit,Accepted,2026-02-04,1200,"says ""hi""",61\r\n' +
      ',,,,,,,,\n' +
      'No Status,Bo\r\n';
    await clearToast(page);
    await choose(page, 'Crateview Export.CSV', csv, 'text/csv');
    await eventually(async () => (await undoText(page)) === 'Imported 3 rows: 2 new, 1 merged into playlists you had (status filled).', { what: 'the CSV toast' });
    const afterCsv = await eventually(async () => {
      const state = await stored(trackwell.url);
      return state.playlists.length === 19 && state.entries.length === 2 ? state : null;
    }, { what: 'the CSV stored' });
    const mix = afterCsv.playlists.find((p) => p.name === 'Late, Night\nMix');
    assert.deepEqual([mix.curator, mix.genres, mix.url, mix.rate, mix.note, mix.platform, mix.source],
      ['Ann', ['Drill'], 'https://late.example/submit', 61, 'says "hi"', 'Other', 'scout-import']);
    assert.deepEqual(afterCsv.playlists.find((p) => p.id === 'fog'), fog, 'a known playlist keeps its genres');
    assert.deepEqual(afterCsv.entries.map(({ playlistId, status, sent, streams }) => [playlistId, status, sent, streams]),
      [['fog', 'declined', '2026-02-03', null], [mix.id, 'accepted', '2026-02-04', 1200]]);

    const gigboard = JSON.stringify({
      song: { title: 'Old Title', url: 'https://open.spotify.com/track/gig', artist: 'Gig Artist', genre: 'Emo hip-hop', mood: 'sad', angle: 'Told before' },
      entries: {
        heartbreak: { status: 'accepted', submitted: '2025-11-01', amount: 9, streams: 500, notes: 'yes', customPitch: 'Old pitch' },
        hiphopday: { status: 'notstarted' },
        rizing: { status: 'noresponse', amount: '6' },
      },
    });
    await clearToast(page);
    await choose(page, 'gigboard-backup.json', gigboard, 'application/json');
    await eventually(async () => (await undoText(page)) === 'Imported 2 records', { what: 'the Gigboard toast' });
    const afterDesk = await eventually(async () => {
      const state = await stored(trackwell.url);
      return state.entries.length === 4 ? state : null;
    }, { what: 'the Gigboard backup stored' });
    assert.deepEqual([afterDesk.artist, afterDesk.songs[0].title, afterDesk.songs[0].url, afterDesk.songs[0].genre, afterDesk.songs[0].about],
      ['Gig Artist', 'Old Title', 'https://open.spotify.com/track/gig', 'Emo hip-hop', 'Told before']);
    const heartbreak = afterDesk.entries.find((e) => e.playlistId === 'heartbreak');
    assert.deepEqual([heartbreak.status, heartbreak.sent, heartbreak.spent, heartbreak.streams, heartbreak.notes, heartbreak.customPitch],
      ['accepted', '2025-11-01', 9, 500, 'yes', 'Old pitch']);
    assert.deepEqual(afterDesk.entries.find((e) => e.playlistId === 'rizing').status, 'followup');
    // The form shows what came in.
    assert.equal(await page.inputValue('#artistName'), 'Gig Artist');
    assert.equal(await page.inputValue('#songGenre'), 'Emo hip-hop');
    assert.deepEqual(opened.dialogs, []);
    assert.deepEqual(problems, []);
  });

  await t.test('failing imports change nothing on screen or on disk, each with its answer', async (t) => {
    const workspace = richWorkspace();
    await storeDocument(trackwell.url, workspace);
    const opened = await openSettings(t, browser, trackwell.url);
    const { page, posts, problems } = opened;
    await settled(page);
    const before = await readStored(trackwell.url);
    const savesBefore = posts.filter((p) => p.path === '/api/state').length;

    const rows = (count, prefix) => ['name,curator,status', ...Array.from({ length: count }, (_, i) => `${prefix} ${i},Bulk,Submitted`)].join('\r\n');
    // 18 playlists: 6,982 new rows fit, the 6,983rd, the file's last, does not.
    const lastRowFails = rows(6983, 'New');
    const cases = [
      ['7,001 rows', 'many.csv', rows(7001, 'Row'), PREFIX + 'Too many playlist rows (limit: 7,000)'],
      ['the last of 6,983 rows reaches the playlist limit', 'fill.csv', lastRowFails, PREFIX + 'Playlist limit reached (7,000)'],
      ['the app page itself', 'Trackwell.html', '<!doctype html><html><body>app</body></html>', PREFIX +
        'This is an APP file (.html), not a backup. To open Trackwell, double-click Trackwell.exe. Only IMPORT a .json backup or a .csv playlist list.'],
      ['an HTML document under another name', 'notes.json', '\n  <!DOCTYPE HTML>\n<p>x</p>', PREFIX +
        'This file is a web page (HTML), not a playlist list or a backup. Save the list from your spreadsheet as CSV (comma, semicolon or tab separated), or choose a Trackwell backup (.json).'],
      ['JSON of another shape', 'other.json', '{"songs":[],"playlists":"none","entries":[]}', PREFIX +
        'Unknown JSON format. Expected a Trackwell backup or legacy Gigboard backup.'],
      ['a CSV with only a header', 'empty.csv', '\uFEFFname,curator\r\n', PREFIX +
        'No usable playlist rows found. The file has a header row but no rows under it; its columns are: “name”, “curator”.'],
      // A backup is recognised by its shape, so the question comes first.
      ['a backup with 501 songs', 'big.json', JSON.stringify({ ...workspace, songs: Array.from({ length: 501 }, (_, i) => ({ id: `s${i}` })) }),
        PREFIX + 'Backup is too large', [['confirm', RESTORE_QUESTION]]],
    ];
    for (const [what, name, content, message, asked = []] of cases) {
      await clearToast(page);
      opened.dialogs.length = 0;
      await choose(page, name, content);
      await eventually(() => opened.dialogs.some(([type]) => type === 'alert'), { what: `the alert for ${what}`, timeoutMs: 15_000 });
      assert.deepEqual(opened.dialogs, [...asked, ['alert', message]], what);
      assert.equal(await toastText(page), '', what);
    }
    // Text that is not JSON: the parser's own words after the prefix.
    opened.dialogs.length = 0;
    await choose(page, 'broken.json', '{"songs": [');
    await eventually(() => opened.dialogs.length > 0, { what: 'the alert for broken JSON' });
    assert.equal(opened.dialogs[0][0], 'alert');
    assert.match(opened.dialogs[0][1], /^Import failed; your existing records are unchanged. \S.*JSON/);

    // Nothing was saved, and the page shows the workspace as it was.
    await new Promise((resolve) => setTimeout(resolve, 800));
    assert.equal(posts.filter((p) => p.path === '/api/state').length, savesBefore);
    assert.deepEqual(await readStored(trackwell.url), before);
    assert.equal(await page.inputValue('#artistName'), 'נועה');
    await page.click('[data-page="home"]');
    assert.equal(await page.locator('#homeStats .stat strong').first().textContent(), '18');
    assert.deepEqual(problems, []);
  });

  await t.test('the song form saves trimmed values, refuses a plain link, and keeps a genre of its own', async (t) => {
    await storeDocument(trackwell.url, richWorkspace());
    const opened = await openSettings(t, browser, trackwell.url);
    const { page, problems } = opened;
    // A genre outside the usual ones is shown, not changed; the field
    // suggests the usual ones and the playlists' genres.
    await page.selectOption('#activeSong', 'song_b');
    await page.click('[data-page="settings"]');
    assert.equal(await page.inputValue('#songGenre'), 'Drill');
    await page.focus('#songGenre');
    const suggested = await page.locator('#songGenres option').evaluateAll((options) => options.map((option) => option.value));
    assert.deepEqual(suggested.slice(0, 8), ['Melodic rap', 'Underground rap', 'Emo hip-hop', 'Trap', 'Hip-hop', 'R&B', 'Pop crossover', 'Other']);
    assert.ok(suggested.includes('hard trap') && suggested.includes('cloud rap'));
    assert.ok(!suggested.includes('hip-hop'), 'a genre spelt another way is suggested once');
    await settled(page);
    const before = await stored(trackwell.url);

    await page.fill('#artistName', '  ');
    await page.fill('#songUrl', 'http://open.spotify.com/track/plain');
    await page.click('#saveSong');
    assert.equal(await toastText(page), 'Use a valid HTTPS song URL');
    await settled(page);
    const refused = await stored(trackwell.url);
    assert.deepEqual([refused.artist, { ...refused.songs[1], draft: undefined }], [before.artist, { ...before.songs[1], draft: undefined }],
      'nothing of the form applied, not even the artist');

    await page.fill('#songUrl', ' HTTPS://Open.Spotify.com/track/new ');
    await page.fill('#songTitle', '  Second Song ');
    await page.fill('#songMood', ' bright ');
    await page.fill('#songAbout', ' About it ');
    await page.focus('#saveSong');
    await page.keyboard.press('Enter');
    assert.equal(await toastText(page), 'Song and artist saved');
    assert.equal(await page.locator('#activeSong option:checked').textContent(), 'Second Song');
    const state = await eventually(async () => {
      const now = await stored(trackwell.url);
      return now.artist === 'Independent Artist' ? now : null;
    }, { what: 'the song stored' });
    assert.deepEqual(state.songs[1], {
      id: 'song_b', title: 'Second Song', url: 'https://open.spotify.com/track/new', genre: 'Drill', mood: 'bright', about: 'About it',
    });
    assert.equal(await page.inputValue('#songUrl'), 'https://open.spotify.com/track/new');

    // Any text is a genre, and a release date is kept with the song.
    await page.fill('#songGenre', ' Afrobeats ');
    await page.fill('#songRelease', '2027-05-01');
    await page.click('#saveSong');
    assert.equal(await toastText(page), 'Song and artist saved. Its release plan is on the Overview.');
    const dated = await eventually(async () => {
      const now = await stored(trackwell.url);
      return now.songs[1].releaseDate ? now : null;
    }, { what: 'the genre and date stored' });
    assert.deepEqual([dated.songs[1].genre, dated.songs[1].releaseDate, Object.hasOwn(dated.songs[1], 'draft')], ['Afrobeats', '2027-05-01', false]);
    assert.deepEqual(opened.dialogs, []);
    assert.deepEqual(problems, []);
  });

  await t.test('typed song details survive a reload until saved or discarded, and leaving asks first', async (t) => {
    await storeDocument(trackwell.url, richWorkspace());
    const opened = await openSettings(t, browser, trackwell.url);
    const { page, problems } = opened;
    assert.equal(await page.locator('#songDraftNotice').isVisible(), false);
    await page.fill('#songMood', 'hazy, slow ');
    await page.fill('#songRelease', '2027-02-14');
    await page.fill('#artistName', 'נועה בר');
    assert.equal(await page.locator('#songDraftNotice').isVisible(), true);
    await settled(page);

    // Leaving asks; the question answered, the reload brings the typed values back.
    await page.reload();
    await page.locator('#startupStatus').waitFor({ state: 'hidden' });
    assert.deepEqual(opened.dialogs.shift(), ['beforeunload', '']);
    await page.click('[data-page="settings"]');
    assert.deepEqual(
      await page.evaluate(() => ['artistName', 'songTitle', 'songMood', 'songRelease'].map((id) => document.getElementById(id).value)),
      ['נועה בר', 'Night Drive', 'hazy, slow ', '2027-02-14'],
    );
    assert.equal(await page.locator('#songDraftNotice').isVisible(), true);
    const kept = await stored(trackwell.url);
    assert.deepEqual([kept.artist, kept.songs[0].mood], ['נועה', 'dark'], 'typed, not saved');

    // Discarded: the stored values are back and nothing asks any more.
    await page.click('#discardSong');
    assert.equal(await toastText(page), 'Changes discarded');
    assert.deepEqual(
      await page.evaluate(() => ['artistName', 'songMood', 'songRelease'].map((id) => document.getElementById(id).value)),
      ['נועה', 'dark', ''],
    );
    assert.equal(await page.locator('#songDraftNotice').isVisible(), false);
    await settled(page);
    assert.deepEqual(await stored(trackwell.url), richWorkspace());
    assert.equal(await page.evaluate(() => {
      const event = new Event('beforeunload', { cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    }), false);

    // Typed back to what is stored: no draft either.
    await page.fill('#songMood', 'dark!');
    await page.fill('#songMood', 'dark');
    assert.equal(await page.locator('#songDraftNotice').isVisible(), false);
    assert.deepEqual(opened.dialogs, []);
    assert.deepEqual(problems, []);
  });

  await t.test('a release is added, and removed with its entries; the last one stays', async (t) => {
    await storeDocument(trackwell.url, richWorkspace());
    const opened = await openSettings(t, browser, trackwell.url);
    const { page, problems } = opened;
    await page.click('#newSong');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'songTitle');
    assert.equal(await page.locator('#activeSong option').count(), 3);

    // Remove the new one, then the second: each takes its entries.
    opened.answer = false;
    await page.click('#deleteSong');
    assert.deepEqual(opened.dialogs.pop(), ['confirm', 'Remove this release and all its submission records?']);
    assert.equal(await page.locator('#activeSong option').count(), 3, 'declined: kept');
    opened.answer = true;
    await page.click('#deleteSong');
    assert.equal(await undoText(page), 'Release removed');
    await page.selectOption('#activeSong', 'song_b');
    await page.click('#deleteSong');
    assert.equal(await undoText(page), 'Release removed');
    const state = await eventually(async () => {
      const now = await stored(trackwell.url);
      return now.songs.length === 1 ? now : null;
    }, { what: 'the releases removed' });
    assert.deepEqual(state.songs.map((s) => s.id), ['song1']);
    assert.equal(state.activeSong, 'song1');
    assert.deepEqual(state.entries.map((e) => e.id), ['e1', 'e2']);
    assert.equal(await page.inputValue('#songTitle'), 'Night Drive');

    opened.dialogs.length = 0;
    await page.click('#deleteSong');
    assert.equal(await toastText(page), 'Keep at least one release.');
    assert.deepEqual(opened.dialogs, [], 'not even asked');
    assert.deepEqual(problems, []);
  });

  await t.test('the playlists CSV downloads every record with the release\'s entries', async (t) => {
    await storeDocument(trackwell.url, richWorkspace());
    const { page, problems } = await openSettings(t, browser, trackwell.url);
    const file = await downloadFrom(page, '#exportPlaylists');
    assert.equal(file.name, `trackwell-playlists-${new Date().toLocaleDateString('en-CA')}.csv`);
    assert.ok(file.text.startsWith('\uFEFF"name"'), 'the byte-order mark first');
    const lines = file.text.slice(1).split('\r\n');
    assert.equal(lines.length, 19);
    assert.equal(lines[0], '"name","curator","genre","country","followers","approval","cost","currency","streams","trust","value","url","email","website","socials","risk","notes","status","sent","actualStreams","signs"');
    assert.ok(!file.text.endsWith('\n'));
    assert.ok(lines.some((line) => line.startsWith('"أغاني الليل الحزينة",') && line.endsWith(`,"accepted","2026-01-02","10000","10,000 streams of 'Night Drive' from 1,000 listeners (10 per listener)."`)));
    assert.ok(lines.at(-1).startsWith(`"'=Formula ""Name""",`), 'a formula is guarded and quotes doubled');
    assert.ok(lines[1].endsWith(',"submitted","","",""'), 'fog: submitted, no date, no streams, no signs');
    assert.deepEqual(problems, []);
  });

  await t.test('screenshots at four widths', async (t) => {
    const workspace = richWorkspace();
    workspace.songs[0].title = 'ليلة طويلة جدا في المدينة القديمة — Night Drive (Extended Version)';
    await storeDocument(trackwell.url, workspace);
    const { page, problems } = await openSettings(t, browser, trackwell.url);
    await saveShots(page, 'settings');
    // Details typed and not saved yet, with a release date.
    await page.fill('#songRelease', '2027-03-01');
    await page.fill('#songMood', 'dark, slow, a choir in the last chorus');
    await page.locator('#songDraftNotice').waitFor({ state: 'visible' });
    for (const width of [1400, 420]) {
      await page.setViewportSize({ width, height: 900 });
      assert.deepEqual(await axeViolations(page), [], `Setup & Data with details not saved at ${width} px`);
    }
    await saveShots(page, 'settings-draft');
    assert.deepEqual(problems, []);
  });
});

test('the earlier apps\' data at start, in desktop mode', async (t) => {
  requireBuilt(trackwellExe, 'Trackwell executable');
  const trackwell = await startTrackwell();
  t.after(() => trackwell.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  // The earlier apps' keys are in this origin's storage before the page runs.
  await browser.context.addInitScript(([scout, desk]) => {
    localStorage.setItem(scout.key, scout.value);
    localStorage.setItem(desk.key, desk.value);
    window.seenToasts = [];
    new MutationObserver(() => {
      const text = document.getElementById('toast')?.textContent;
      if (text) window.seenToasts.push(text);
    }).observe(document, { subtree: true, childList: true, characterData: true });
  }, [
    { key: LEGACY_SCOUT, value: JSON.stringify([{ name: 'Old Find', curator: 'Ann', status: 'Submitted' }, { name: 'Second Find' }]) },
    { key: LEGACY_DESK, value: JSON.stringify({ song: { title: 'Old Song' }, entries: { heartbreak: { status: 'accepted' } } }) },
  ]);

  await t.test('with nothing stored on the PC, what was migrated is stored and announced', async (t) => {
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    const state = await eventually(async () => (await readStored(trackwell.url)).state, { what: 'the first save' });
    assert.equal(state.playlists.length, 19);
    assert.equal(state.songs[0].title, 'Old Song');
    assert.deepEqual(state.entries.map((e) => e.status), ['submitted', 'accepted']);
    await eventually(async () => (await page.evaluate(() => window.seenToasts)).includes('Migrated 3 legacy records'), { what: 'the toast' });
    assert.deepEqual(problems, []);
  });

  await t.test('with a workspace stored on the PC, that one is shown and nothing claims a migration', async (t) => {
    await storeDocument(trackwell.url, richWorkspace());
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    await eventually(async () => (await page.inputValue('#streamValue')) === '0.005', { what: 'the stored workspace shown' });
    await new Promise((resolve) => setTimeout(resolve, 600));
    assert.deepEqual((await page.evaluate(() => window.seenToasts)).filter((text) => text.startsWith('Migrated')), []);
    assert.deepEqual((await readStored(trackwell.url)).state, richWorkspace());
    assert.deepEqual(problems, []);
  });
});

test('browser mode: the earlier apps\' data and the recovery copy', async (t) => {
  const url = builtPageAsFile(t);
  const browser = await launchBrowser();
  t.after(() => browser.close());

  await t.test('a page that starts a new workspace merges and announces the earlier apps\' data each time', async (t) => {
    const { page, problems } = await openWorkspace(t, browser, url);
    await page.evaluate(([scoutKey, deskKey]) => {
      localStorage.clear();
      localStorage.setItem(scoutKey, JSON.stringify([{ name: 'Old Find', status: 'Accepted' }]));
      localStorage.setItem(deskKey, JSON.stringify({ song: {}, entries: { rizing: { status: 'declined' } } }));
    }, [LEGACY_SCOUT, LEGACY_DESK]);
    for (let start = 0; start < 2; start += 1) {
      await page.reload();
      await page.locator('#startupStatus').waitFor({ state: 'hidden' });
      assert.equal(await toastText(page), 'Migrated 2 legacy records');
      const saved = JSON.parse(await page.evaluate(() => localStorage.getItem('trackwell-unified-2015-v1')));
      assert.equal(saved.playlists.length, 18);
      // The earlier keys stay as they were.
      assert.equal(await page.evaluate((key) => localStorage.getItem(key), LEGACY_SCOUT), JSON.stringify([{ name: 'Old Find', status: 'Accepted' }]));
      await page.evaluate(() => localStorage.removeItem('trackwell-unified-2015-v1'));
    }
    assert.equal(await page.locator('#downloadRecovery').isVisible(), false);
    assert.deepEqual(problems, []);
  });

  await t.test('the recovery copy is offered and downloaded exactly as stored', async (t) => {
    const { page, problems } = await openWorkspace(t, browser, url);
    const unreadable = '{"songs": [ broken — نص\r\n';
    await page.evaluate(([key]) => {
      localStorage.clear();
      localStorage.setItem('trackwell-unified-2015-v1', '{"songs": [ broken — نص\r\n');
    }, [RECOVERY_KEY]);
    await page.reload();
    await page.locator('#startupStatus').waitFor({ state: 'hidden' });
    await page.click('[data-page="settings"]');
    assert.equal(await page.locator('#downloadRecovery').isVisible(), true);
    const copy = await downloadFrom(page, '#downloadRecovery');
    assert.equal(copy.name, 'trackwell_recovery_original.txt');
    assert.equal(copy.text, unreadable);
    await page.evaluate((key) => localStorage.removeItem(key), RECOVERY_KEY);
    await page.click('#downloadRecovery');
    assert.equal(await toastText(page), 'No recovery copy available');
    // The page's own startup reports the unreadable store; nothing else.
    assert.deepEqual(problems, []);
  });
});
