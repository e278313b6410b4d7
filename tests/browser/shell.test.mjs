// The page shell against the real program: navigation, the Overview's
// figures and leads, the release picker, "+ Song" and the toast, on a stored
// workspace the page loads at start.
import assert from 'node:assert/strict';
import test from 'node:test';

import { launchBrowser } from './support/browser.mjs';
import { requireBuilt, trackwellExe } from './support/paths.mjs';
import { startTrackwell } from './support/trackwell.mjs';
import {
  eventually, openWorkspace, readOverview, readStored, seedPlaylists, starterDocument, storeDocument,
} from './support/workspace.mjs';

const PAGES = [
  ['home', 'Overview'], ['scout', 'Scout'], ['pitch', 'Pitch'], ['tracker', 'Tracker'],
  ['automation', 'Automation'], ['reports', 'Results'], ['settings', 'Setup & Data'],
];

function entryOf(id, songId, playlistId, status, fields = {}) {
  return {
    id, songId, playlistId, status, sent: '', spent: null, streams: null, listeners: null, playlistUrl: '',
    notes: '', customPitch: null, ...fields,
  };
}

// Two releases, entries in every status, and three playlists that alone
// fit the releases' genre, two with names that show how the Overview
// treats them and one whose record holds no rate.
const LEAD_GENRE = 'Velvet Lounge';

function storedWorkspace() {
  const playlists = seedPlaylists();
  for (const id of ['heartbreak', 'hiphopvox', 'rizing']) {
    const record = playlists.find((found) => found.id === id);
    record.genres = [...record.genres, LEAD_GENRE];
  }
  playlists.find((record) => record.id === 'rizing').name = 'R';
  playlists.find((record) => record.id === 'hiphopvox').name = '<b>Vox</b> & co';
  playlists.find((record) => record.id === 'heartbreak').rate = null;
  return {
    ...starterDocument(),
    songs: [
      { id: 'night', title: 'Night Drive', url: '', genre: LEAD_GENRE, mood: '', about: '' },
      { id: 'second', title: '', url: '', genre: LEAD_GENRE, mood: '', about: '' },
    ],
    activeSong: 'night',
    playlists,
    entries: [
      entryOf('e1', 'night', 'fog', 'saved'),
      entryOf('e2', 'night', 'run', 'submitted', { spent: 6 }),
      entryOf('e3', 'night', 'heartbreak', 'accepted', { streams: 1200 }),
      entryOf('e4', 'night', 'box', 'declined'),
      entryOf('e5', 'night', 'sad', 'followup'),
      entryOf('e6', 'second', 'hiphopvox', 'submitted'),
    ],
  };
}

async function activePageState(page) {
  return page.evaluate(() => ({
    sections: [...document.querySelectorAll('#workspace > section.page.active')].map((section) => section.id),
    current: [...document.querySelectorAll('[data-page]')].map((button) => [button.dataset.page, button.getAttribute('aria-current'), button.classList.contains('active')]),
    crumb: document.getElementById('crumbPage').textContent,
  }));
}

test('the shell on a stored workspace', async (t) => {
  requireBuilt(trackwellExe, 'Trackwell executable');
  const trackwell = await startTrackwell();
  t.after(() => trackwell.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  await storeDocument(trackwell.url, storedWorkspace());

  await t.test('the Overview shows the active release\'s figures and the leads that fit it', async (t) => {
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    assert.deepEqual(await readOverview(page), {
      stats: [
        ['Playlist leads', '17', 'Unique curator records'],
        ['On your shortlist', '5', 'This release'],
        ['Pitches submitted', '4', 'Pending, placed or declined'],
        ['Placements', '1', 'Marked accepted'],
      ],
      // Only the playlists that fit the genre, the best scored first.
      featured: [
        { avatar: 'R', name: 'R', line: '63% share · Groover', status: null, pitch: 'rizing' },
        { avatar: '<B', name: '<b>Vox</b> & co', line: '49% share · Groover', status: null, pitch: 'hiphopvox' },
        { avatar: 'HE', name: 'Heartbreak Hip-Hop', line: '— approval · One Submit', status: 'Accepted', pitch: 'heartbreak' },
      ],
      releases: [['night', 'Night Drive', true], ['second', 'Untitled release', false]],
    });
    assert.deepEqual(
      await page.locator('#homeFeatured .avatar').evaluateAll((avatars) => avatars.map((a) => a.className)),
      ['avatar', 'avatar teal', 'avatar violet'],
    );
    assert.equal(await page.locator('#activeSong').getAttribute('aria-label'), 'Active release');
    assert.deepEqual(await activePageState(page), {
      sections: ['page-home'],
      current: PAGES.map(([name]) => [name, name === 'home' ? 'page' : 'false', name === 'home']),
      crumb: 'Overview',
    });
    assert.deepEqual(problems, []);
  });

  await t.test('the sidebar, the page buttons and a click on a glyph switch pages', async (t) => {
    const { page, posts, problems } = await openWorkspace(t, browser, trackwell.url);
    for (const [name, crumb] of [...PAGES.slice(1), PAGES[0]]) {
      await page.click(`.sidebtn[data-page="${name}"] .glyph`);
      assert.deepEqual(await activePageState(page), {
        sections: [`page-${name}`],
        current: PAGES.map(([other]) => [other, other === name ? 'page' : 'false', other === name]),
        crumb,
      }, name);
    }
    // A name outside the seven changes nothing.
    await page.evaluate(() => {
      const button = document.createElement('button');
      button.id = 'stray';
      button.dataset.nav = 'elsewhere';
      document.getElementById('page-home').append(button);
    });
    await page.click('#stray');
    assert.deepEqual((await activePageState(page)).sections, ['page-home']);

    await page.getByRole('button', { name: 'Explore playlists' }).click();
    assert.deepEqual((await activePageState(page)).sections, ['page-scout']);
    await page.click('[data-page="home"]');
    await page.getByRole('button', { name: 'Open Tracker →' }).click();
    assert.deepEqual((await activePageState(page)).sections, ['page-tracker']);
    assert.equal(posts.length, 0, 'switching pages changes nothing stored');

    // "Pitch →" selects the playlist, saves and opens Pitch.
    await page.click('[data-page="home"]');
    await page.getByRole('button', { name: 'Pitch R', exact: true }).click();
    assert.deepEqual((await activePageState(page)).sections, ['page-pitch']);
    await eventually(() => posts.length === 1, { what: 'the save' });
    await posts[0].answered;
    assert.equal(posts[0].body.state.selection, 'rizing');
    assert.deepEqual(problems, []);
  });

  await t.test('the release picker switches the release, its figures and its saved choice', async (t) => {
    const { page, posts, problems } = await openWorkspace(t, browser, trackwell.url);
    await page.selectOption('#activeSong', 'second');
    assert.equal(await page.locator('#toast').textContent(), 'Switched release');
    assert.equal(await page.locator('#toast').isVisible(), true);
    const overview = await readOverview(page);
    assert.deepEqual(overview.stats.map(([, value]) => value), ['17', '1', '1', '0']);
    assert.deepEqual(overview.featured.map((row) => row.status), [null, 'Submitted', null]);
    assert.deepEqual(overview.releases.map(([, , selected]) => selected), [false, true]);
    await eventually(() => posts.length === 1, { what: 'the save' });
    await posts[0].answered;
    assert.equal(posts[0].body.state.activeSong, 'second');

    // A second toast within three seconds replaces the first and stays its
    // own full three seconds.
    await page.waitForTimeout(2000);
    await page.selectOption('#activeSong', 'night');
    await page.waitForTimeout(1500);
    assert.equal(await page.locator('#toast').getAttribute('class'), 'toast show');
    await eventually(async () => (await page.locator('#toast').getAttribute('class')) === 'toast', { what: 'the toast to hide' });
    assert.deepEqual(problems, []);
  });

  await t.test('"+ Song" adds an untitled release, makes it active and opens Setup & Data', async (t) => {
    const { page, posts, problems } = await openWorkspace(t, browser, trackwell.url);
    await page.click('#newSongTop');
    const { releases } = await readOverview(page);
    assert.equal(releases.length, 3);
    const [id, title, selected] = releases[2];
    assert.match(id, /^song_[0-9a-z]+$/);
    assert.deepEqual([title, selected], ['Untitled release', true]);
    assert.deepEqual((await activePageState(page)).sections, ['page-settings']);
    await eventually(() => posts.length === 1, { what: 'the save' });
    await posts[0].answered;
    assert.deepEqual(posts[0].body.state.songs[2], { id, title: '', url: '', genre: 'Melodic rap', mood: '', about: '' });
    assert.equal((await readStored(trackwell.url)).state.activeSong, id);
    assert.deepEqual(problems, []);
  });
});
