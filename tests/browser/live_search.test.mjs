// The live playlist search panel against the real program and the project's
// fake online service: refusals on the status line, rows of good and bad
// links (only the good ones shown, all as text), More results up to the
// last page, public figures, and Save to Scout into a full and a non-full
// research database.
import assert from 'node:assert/strict';
import test from 'node:test';

import { axeViolations } from './support/axe.mjs';
import { launchBrowser } from './support/browser.mjs';
import { connectAccount, serviceRequests, startOnlineService } from './support/online_service.mjs';
import { builtPageAsFile, requireBuilt, trackwellExe } from './support/paths.mjs';
import { saveShots } from './support/scout_pitch.mjs';
import { startTrackwell } from './support/trackwell.mjs';
import {
  eventually, onlyExpectedStatusErrors, openWorkspace, readStored, seedPlaylists, starterDocument, storeDocument,
} from './support/workspace.mjs';

const ID = '37i9dQZF1DX0XUsuxWHRQd';
const LINK = `https://open.spotify.com/playlist/${ID}`;
const LOOKING = 'Looking up public Spotify playlists…';
const found = (count) => `${count} public playlists found in this page. Actual streams and approval rates are not available from Spotify.`;
const MARKUP_NAME = '<img src=x onerror="window.hacked=1">Night <b>Rap</b>';

const row = (fields) => ({ id: ID, name: 'Row', curator: 'Ana', description: 'About it', url: LINK, followers: 100, tracks: 10, ...fields });

// Twelve rows: the first ten kept, of which five have what a shown row needs.
const MIXED_ROWS = [
  row({ name: 'Late Night Rap', description: 'd'.repeat(400), followers: 28300, tracks: 40, url: `${LINK}?si=abc` }),
  row({ name: 'Other host', url: `https://evil.example/playlist/${ID}` }),
  row({ name: 'Short id', url: `https://open.spotify.com/playlist/${ID.slice(1)}` }),
  row({ name: 'Trailing slash', url: `${LINK}/` }),
  row({ name: '' }),
  row({ id: 'markupRowId0123456789a', name: MARKUP_NAME, curator: null, description: null, followers: null, tracks: undefined }),
  row({ name: 'Script link', url: `javascript:alert(1)//${LINK}` }),
  row({ id: '', name: 'No id', followers: '12', tracks: -1 }),
  null,
  row({ id: 'ninthRow0123456789abcd', name: 'Ninth', url: 'https://open.spotify.com/playlist/ninthRow0123456789abcd' }),
  row({ name: 'Eleventh' }),
  row({ name: 'Twelfth' }),
];

function cards(page) {
  return page.locator('#liveScoutResults .plcard').evaluateAll((all) => all.map((card) => ({
    name: card.querySelector('h3').textContent,
    lines: [...card.querySelectorAll('p')].map((line) => line.textContent),
    metrics: [...card.querySelectorAll('.metrics > div')].map((cell) => [cell.querySelector('strong').textContent, cell.querySelector('small').textContent]),
    link: card.querySelector('a').getAttribute('href'),
    stats: card.querySelector('[data-live-stats]').dataset.liveStats,
    save: card.querySelector('[data-live-save]').dataset.liveSave,
  })));
}

const status = (page) => page.locator('#liveScoutStatus').textContent();

async function openScout(t, browser, url) {
  const opened = await openWorkspace(t, browser, url);
  await opened.page.click('[data-page="scout"]');
  return opened;
}

async function search(page, words) {
  await page.fill('#liveScoutTerm', words);
  await page.click('#liveScoutSearch');
  await eventually(async () => (await status(page)) !== LOOKING, { what: 'the search answer' });
}

// The offsets the service was asked for, in order.
async function offsetsAsked(control) {
  return (await serviceRequests(control)).filter((line) => line.startsWith('GET /v1/scout?')).map((line) => new URL(line.slice(4), 'https://x').searchParams.get('offset'));
}

function fullDatabase() {
  const seed = seedPlaylists();
  const playlists = [...seed];
  // Small records, so the whole document stays within what one save may send.
  const slim = { ...seed[0], curator: '', genres: [], focus: '', url: '', spotify: '', note: '', featured: false };
  for (let i = playlists.length; i < 7000; i += 1) playlists.push({ ...slim, id: `p${i}`, name: `P${i}` });
  return { ...starterDocument(), playlists };
}

test('live playlist search against the real program and the online service', async (t) => {
  requireBuilt(trackwellExe, 'Trackwell executable');
  const { control } = await startOnlineService(t);
  const trackwell = await startTrackwell();
  t.after(() => trackwell.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  await storeDocument(trackwell.url, starterDocument());

  await t.test('not connected: the status line says why; a one-character search asks nothing; the direct link follows the field', async (t) => {
    const { page, problems } = await openScout(t, browser, trackwell.url);
    const asked = [];
    page.on('request', (request) => new URL(request.url()).pathname.startsWith('/api/scout') && asked.push(request.url()));
    assert.equal(await status(page), 'Connect your account in Automation to activate in-app live search.');
    assert.equal(await page.locator('#liveScoutOpenSpotify').getAttribute('href'), 'https://open.spotify.com/search/playlists');
    assert.equal(await page.locator('#liveScoutNext').isVisible(), false);

    await page.fill('#liveScoutTerm', ' x ');
    await page.press('#liveScoutTerm', 'Enter');
    await page.waitForTimeout(300);
    assert.deepEqual(asked, []);
    assert.equal(await status(page), 'Connect your account in Automation to activate in-app live search.');

    await page.fill('#liveScoutTerm', '');
    await page.type('#liveScoutTerm', ' dark trap/ü ');
    assert.equal(await page.locator('#liveScoutOpenSpotify').getAttribute('href'), 'https://open.spotify.com/search/dark%20trap%2F%C3%BC/playlists');
    assert.equal(await page.locator('#liveScoutOpenSpotify').getAttribute('rel'), 'noopener noreferrer');
    await page.press('#liveScoutTerm', 'Enter');
    await eventually(async () => (await status(page)) !== LOOKING, { what: 'the refusal' });
    assert.equal(await status(page), 'Live search unavailable: Connect the secure online service in Automation before using live Spotify search Use “Search on Spotify directly” in the meantime.');
    assert.deepEqual(asked, [`${trackwell.url}api/scout?q=dark%20trap%2F%C3%BC&offset=0`]);
    assert.equal(await page.locator('#liveScoutSearch').isDisabled(), false);
    assert.deepEqual(onlyExpectedStatusErrors(problems, 409), []);
  });

  await connectAccount(trackwell.url, control);

  await t.test('rows with good and bad links: only good ones are shown, every text as text, unknown figures marked', async (t) => {
    const { page, problems } = await openScout(t, browser, trackwell.url);
    await control('POST', '/fault', { path: '/v1/scout', times: 1, answer: { json: { playlists: MIXED_ROWS, has_more: true } } });
    await search(page, 'late night');
    assert.equal(await status(page), found(10));
    assert.equal(await page.locator('#liveScoutNext').isVisible(), true);
    const shown = await cards(page);
    assert.deepEqual(shown.map((card) => [card.name, card.stats, card.save]), [
      ['Late Night Rap', '0', '0'], [MARKUP_NAME, '5', '5'], ['No id', '7', '7'], ['Ninth', '9', '9'],
    ]);
    assert.deepEqual(shown[0].lines, ['Curator: Ana', 'd'.repeat(300)]);
    assert.deepEqual(shown[0].metrics, [['28,300', 'Playlist followers'], ['40', 'Playlist items'], ['Not public', 'Actual playlist streams']]);
    assert.equal(shown[0].link, `${LINK}?si=abc`);
    assert.deepEqual(shown[1].lines, ['Curator: Not provided', 'No description supplied']);
    assert.deepEqual(shown[1].metrics.slice(0, 2), [['Unknown', 'Playlist followers'], ['Unknown', 'Playlist items']]);
    assert.deepEqual(shown[2].metrics.slice(0, 2), [['Unknown', 'Playlist followers'], ['-1', 'Playlist items']]);
    assert.equal(await page.locator('#liveScoutResults img, #liveScoutResults b').count(), 0);
    assert.equal(await page.evaluate(() => window.hacked), undefined);
    const view = page.locator('#liveScoutResults a').first();
    assert.deepEqual([await view.getAttribute('target'), await view.getAttribute('rel')], ['_blank', 'noopener noreferrer']);

    // A row without an id can be neither looked up nor saved.
    const before = (await serviceRequests(control)).length;
    await page.click('[data-live-stats="7"]');
    await page.click('[data-live-save="7"]');
    await page.waitForTimeout(300);
    assert.equal((await serviceRequests(control)).length, before);
    assert.equal(await status(page), found(10));

    // A failed search leaves the cards and the button as they were.
    await control('POST', '/fault', { path: '/v1/scout', times: 1, answer: { status: 500, json: { error: 'down' } } });
    await page.click('#liveScoutNext');
    await eventually(async () => (await status(page)) !== LOOKING, { what: 'the failed page' });
    assert.equal(await status(page), 'Live search unavailable: Playlist search unavailable: service returned HTTP 500 Use “Search on Spotify directly” in the meantime.');
    assert.equal((await cards(page)).length, 4);
    assert.equal(await page.locator('#liveScoutNext').isVisible(), true);
    assert.deepEqual(onlyExpectedStatusErrors(problems, 502), []);
  });

  await t.test('More results pages through to the end; the offset stops at 990', async (t) => {
    const { page, problems } = await openScout(t, browser, trackwell.url);
    await control('POST', '/forget-requests');
    await search(page, 'melodic');
    assert.equal(await status(page), found(10));
    const firstPage = await cards(page);
    for (const expected of [10, 10, 5]) {
      await page.click('#liveScoutNext');
      await eventually(async () => (await status(page)) === found(expected), { what: `a page of ${expected}` });
    }
    assert.equal(await page.locator('#liveScoutNext').isVisible(), false);
    assert.deepEqual(await offsetsAsked(control), ['0', '10', '20', '30']);
    assert.equal((await cards(page))[0].name, 'melodic finds 31');
    assert.notDeepEqual((await cards(page))[0].name, firstPage[0].name);

    // A new search starts again at the first page.
    await search(page, 'melodic');
    assert.equal((await cards(page))[0].name, firstPage[0].name);

    // Always more: 99 clicks reach 990, and the next asks for 990 again.
    await control('POST', '/fault', { path: '/v1/scout', answer: { json: { playlists: [row({})], has_more: true } } });
    t.after(() => control('POST', '/clear-faults'));
    await control('POST', '/forget-requests');
    await page.evaluate(async () => {
      const next = document.getElementById('liveScoutNext');
      const line = document.getElementById('liveScoutStatus');
      for (let i = 0; i < 100; i += 1) {
        next.click();
        while (line.textContent === 'Looking up public Spotify playlists…') await new Promise((resolve) => setTimeout(resolve, 5));
      }
    });
    const offsets = await offsetsAsked(control);
    assert.equal(offsets.length, 100);
    assert.deepEqual(offsets.slice(0, 2), ['10', '20']);
    assert.deepEqual(offsets.slice(-3), ['980', '990', '990']);
    assert.deepEqual(problems, []);
  });

  await t.test('Public stats refreshes the figures of its own row only', async (t) => {
    const { page, problems } = await openScout(t, browser, trackwell.url);
    await search(page, 'melodic');
    const first = (await cards(page))[0];
    await page.click('[data-live-stats="0"]');
    await eventually(async () => (await status(page)) === 'Refreshed public Spotify metadata. These figures are not active listeners or streams.', { what: 'the refresh' });
    const refreshed = (await cards(page))[0];
    assert.equal(refreshed.name, first.name);
    assert.match(refreshed.metrics[0][0], /^[\d,]+$/);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.liveStats), '0', 'the focus stays on the rebuilt button');

    const id = new URL(first.link).pathname.split('/').at(-1);
    await control('POST', '/fault', { path: '/v1/scout/playlist', times: 1, answer: { json: { playlist: { id, tracks: 3 } } } });
    await page.click('[data-live-stats="0"]');
    await eventually(async () => (await cards(page))[0].metrics[1][0] === '3', { what: 'the second refresh' });
    assert.equal((await cards(page))[0].metrics[0][0], 'Unknown');

    await control('POST', '/fault', { path: '/v1/scout/playlist', times: 1, answer: { json: { playlist: { id: 'another', followers: 5, tracks: 5 } } } });
    const second = (await cards(page))[1];
    await page.click('[data-live-stats="1"]');
    await page.waitForTimeout(400);
    assert.deepEqual((await cards(page))[1], second);
    assert.equal(await page.locator('[data-live-stats="1"]').isDisabled(), false);

    await control('POST', '/fault', { path: '/v1/scout/playlist', times: 1, answer: { status: 503, json: {} } });
    const before = (await cards(page))[2];
    await page.click('[data-live-stats="2"]');
    await eventually(async () => (await status(page)).startsWith('Could not retrieve details: '), { what: 'the failure' });
    assert.equal(await status(page), 'Could not retrieve details: Playlist search unavailable: service returned HTTP 503');
    assert.deepEqual((await cards(page))[2], before);
    assert.deepEqual(onlyExpectedStatusErrors(problems, 502), []);
  });

  await t.test('Save to Scout adds a record once; a known playlist only fills its gaps; a full database takes nothing', async (t) => {
    const { page, problems } = await openScout(t, browser, trackwell.url);
    const count = (await readStored(trackwell.url)).state.playlists.length;
    await control('POST', '/fault', { path: '/v1/scout', times: 1, answer: { json: { playlists: [MIXED_ROWS[0], row({ id: 'fogRow0123456789abcdef', name: 'fog lights: workout trap!', curator: 'FOGLINE records', followers: 5, url: 'https://open.spotify.com/playlist/fogRow0123456789abcdef' })], has_more: false } } });
    await search(page, 'late night');
    assert.equal(await page.locator('#liveScoutNext').isVisible(), false);
    await page.click('[data-live-save="0"]');
    assert.equal(await page.locator('#toast').textContent(), 'Saved to Scout — verify curator submission contact before pitching');
    const saved = await eventually(async () => {
      const { state } = await readStored(trackwell.url);
      return state.playlists.length === count + 1 && state.playlists.at(-1);
    }, { what: 'the saved playlist' });
    assert.deepEqual({ ...saved, id: 'x' }, {
      id: 'x', name: 'Late Night Rap', curator: 'Ana', platform: 'Spotify', followers: 28300, reachLabel: 'Public Spotify followers',
      rate: null, rateType: 'unknown', cost: null, genres: [], focus: 'd'.repeat(400), url: '', spotify: `${LINK}?si=abc`, country: '',
      note: 'Imported from public Spotify catalog. Curator contact and submission eligibility not verified.', featured: false,
      researchConfidence: null, scenarioStreams: null, redFlag: false, source: 'spotify-public-metadata',
      followerHistory: [{ date: new Date().toLocaleDateString('en-CA'), followers: 28300, source: 'search' }],
    });
    assert.match(saved.id, /^added_[0-9a-z]+$/);
    // The search reads "late night rap" as "late-night rap" too, so cards that say so come with it.
    await page.fill('#q', 'Late Night Rap');
    assert.ok((await page.locator('#scoutCards .plcard h3').allTextContents()).includes('Late Night Rap'));

    // The same row again merges into the record it made.
    await page.click('[data-live-save="0"]');
    // The seed playlist of the same name and curator keeps its own values,
    // its follower figure and what the caption says that figure counts.
    await page.click('[data-live-save="1"]');
    await page.waitForTimeout(900);
    const { state } = await readStored(trackwell.url);
    assert.equal(state.playlists.length, count + 1);
    const fog = state.playlists.find((p) => p.id === 'fog');
    assert.deepEqual(fog, seedPlaylists().find((p) => p.id === 'fog'), 'its own follower figure keeps its own caption');
    assert.deepEqual(problems, []);
  });

  await t.test('a full research database refuses the save', async (t) => {
    await storeDocument(trackwell.url, fullDatabase());
    const { page, posts, problems } = await openScout(t, browser, trackwell.url);
    await search(page, 'melodic');
    await page.click('[data-live-save="0"]');
    assert.equal(await status(page), 'Your Scout database is full. Export or remove items first.');
    await page.waitForTimeout(800);
    assert.deepEqual(posts.filter((post) => post.path === '/api/state'), []);
    assert.equal((await readStored(trackwell.url)).state.playlists.length, 7000);
    assert.deepEqual(problems, []);
  });

  await t.test('axe and screenshots with results on screen', async (t) => {
    await storeDocument(trackwell.url, starterDocument());
    const { page, problems } = await openScout(t, browser, trackwell.url);
    await control('POST', '/fault', { path: '/v1/scout', times: 1, answer: { json: { playlists: [
      MIXED_ROWS[0], MIXED_ROWS[5],
      row({ id: 'arabicRow0123456789abc', name: 'قائمة أغاني الليل الطويل للراب العربي الحزين والهادئ جدا', curator: 'منسق', url: 'https://open.spotify.com/playlist/arabicRow0123456789abc', followers: 1234567 }),
    ], has_more: true } } });
    await search(page, 'late night');
    for (const width of [1400, 420]) {
      await page.setViewportSize({ width, height: 900 });
      await page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished)));
      assert.deepEqual(await axeViolations(page), [], `the search panel at ${width} px`);
    }
    await saveShots(page, 'live-search');
    assert.deepEqual(problems, []);
  });
});

test('opened from a file, a search asks nothing and says how to search', async (t) => {
  const url = builtPageAsFile(t);
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, problems } = await openScout(t, browser, url);
  await search(page, 'dark trap');
  assert.equal(await status(page), 'Live search unavailable: Open Trackwell.exe to search live. Use “Search on Spotify directly” in the meantime.');
  assert.equal(await page.locator('#liveScoutOpenSpotify').getAttribute('href'), 'https://open.spotify.com/search/dark%20trap/playlists');
  assert.deepEqual(problems, []);
});
