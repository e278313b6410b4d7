// Playlist health against the real program and the project's fake online
// service: follower figures learnt from a search and a Public stats lookup
// on different days build a history, whose jump shows on the Scout card, in
// Pitch with the chart and in the playlist dialog; the Scout filter hides
// warned playlists until the artist has checked them; a curator reply that
// asks for payment waits in the review queue with its warning and gives its
// playlist the sign; Results weighs each placement against its followers.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import test from 'node:test';

import { axeViolations } from './support/axe.mjs';
import { launchBrowser } from './support/browser.mjs';
import { accounts, connectAccount, startOnlineService } from './support/online_service.mjs';
import { requireBuilt, trackwellExe } from './support/paths.mjs';
import { entryOf, saveShots, scoutView } from './support/scout_pitch.mjs';
import { startTrackwell } from './support/trackwell.mjs';
import { eventually, openWorkspace, readStored, seedPlaylists, starterDocument, storeDocument } from './support/workspace.mjs';

const ID = '37i9dQZF1DX0XUsuxWHRQd';
const NEW_ID = 'newListId0123456789abc';
const link = (id) => `https://open.spotify.com/playlist/${id}`;
const PAYMENT_WARNING = 'This curator asks for payment for a placement. Paid placement breaks the streaming service\'s rules and often brings bot plays.';
const JUMP = '+41,200 followers between 2 and 3 November, 412 times its usual daily rise.';
const MARKUP = '<img src=x onerror="window.hacked=1">';

const stored = async (url) => (await readStored(url)).state;
const localDay = () => new Date().toLocaleDateString('en-CA');
const day = (i) => new Date(Date.UTC(2026, 9, 23 + i)).toISOString().slice(0, 10);

// A playlist saved from the catalog earlier, with ten daily figures from
// 23 October to 1 November rising by 100 a day.
function nightRap(fields = {}) {
  return {
    ...seedPlaylists()[0], id: 'night', name: 'Night Rap Picks', curator: 'Ana', platform: 'Spotify', followers: 7900,
    reachLabel: 'Public Spotify followers', rate: null, rateType: 'unknown', cost: null, url: '', spotify: link(ID),
    featured: false, source: 'spotify-public-metadata',
    followerHistory: Array.from({ length: 10 }, (_, i) => ({ date: day(i), followers: 7000 + 100 * i, source: 'search' })),
    ...fields,
  };
}

const searchRow = (id, name, followers) => ({ id, name, curator: 'Ana', description: 'Late night rap', url: link(id), followers, tracks: 40 });

async function openPage(t, browser, url, name) {
  const opened = await openWorkspace(t, browser, url);
  await opened.page.click(`[data-page="${name}"]`);
  return opened;
}

// The page's calendar: noon on the given day, its timers running as ever.
const onDay = (page, date) => page.clock.setFixedTime(new Date(`${date}T12:00:00`));

const cardOf = (page, id) => page.locator('#scoutCards .plcard').filter({ has: page.locator(`[data-save="${id}"]`) });

test('playlist health against the real program and the online service', async (t) => {
  requireBuilt(trackwellExe, 'Trackwell executable');
  const { control } = await startOnlineService(t);
  const trackwell = await startTrackwell();
  t.after(() => trackwell.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  await storeDocument(trackwell.url, starterDocument());
  const relay = await connectAccount(trackwell.url, control);
  // The page's calendar is the browser's: the tests that set it come last.

  await t.test('a reply asking for payment waits with its warning and is never applied; its playlist gets the sign', async (t) => {
    await storeDocument(trackwell.url, {
      ...starterDocument(),
      songs: [{ id: 'night', title: 'Night Drive', url: '', genre: 'Melodic rap', mood: '', about: '' }],
      activeSong: 'night',
      entries: [entryOf('e-fog', 'night', 'fog', 'submitted', { sent: '2026-11-01' })],
    });
    const fogName = seedPlaylists().find((p) => p.id === 'fog').name;
    const { page, posts, problems } = await openPage(t, browser, trackwell.url, 'automation');
    const [id] = (await control('POST', '/mail', { email: relay, mails: [{
      sender: 'curator@fogline.example', subject: `We received your submission: Night Drive for ${fogName}`,
      snippet: `Guaranteed streams: pay $50 via PayPal for a placement. ${MARKUP}`, category: 'curator',
    }] })).ids;
    await page.click('#inboxRefresh');
    await eventually(async () => (await accounts(control))[0].events.length === 0, { what: 'the reply acknowledged', timeoutMs: 8_000 });
    const state = await stored(trackwell.url);
    assert.deepEqual(state.autoQueue.map((record) => [record.eventId, record.entryId, record.status, record.paymentRequest]), [[id, 'e-fog', 'submitted', true]]);
    assert.deepEqual(state.entries, [entryOf('e-fog', 'night', 'fog', 'submitted', { sent: '2026-11-01' })], 'nothing applied on its own');
    assert.deepEqual(state.processedEvents, []);
    assert.equal(state.playlists.find((p) => p.id === 'fog').paymentAsked, localDay());
    assert.ok(posts.some((post) => post.path === '/api/ack'));

    const row = page.locator('#autoQueue tbody tr');
    assert.equal(await row.locator('.paywarn').textContent(), `⚠ ${PAYMENT_WARNING}`);
    assert.match(await row.locator('.replytext > span').textContent(), /pay \$50 via PayPal for a placement\. <img src=x onerror="window\.hacked=1">$/);
    assert.equal(await page.locator('#autoQueue img').count(), 0);
    assert.equal(await page.evaluate(() => window.hacked), undefined);

    // The sign on the Scout card, in Pitch and in the playlists CSV.
    await page.click('[data-page="scout"]');
    const today = new Date().toLocaleDateString('en-GB', { day: 'numeric', month: 'long' });
    const sign = `The curator asked for payment for a placement on ${today}.`;
    assert.equal(await cardOf(page, 'fog').locator('.warnline').textContent(), `⚠ Warning: ${sign}`);
    await cardOf(page, 'fog').locator('[data-details="fog"]').click();
    assert.equal(await page.locator('#pitchInfo .signbox li').innerText(), `${sign}\nPaid placement breaks the streaming service's rules and often brings bot plays.`);
    await page.click('[data-page="settings"]');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#exportPlaylists')]);
    const lines = fs.readFileSync(await download.path(), 'utf8').split('\r\n');
    assert.ok(lines[0].endsWith(',"actualStreams","signs"'));
    assert.ok(lines.find((line) => line.startsWith(`"${fogName}",`)).endsWith(`,"submitted","2026-11-01","","${sign}"`));
    assert.deepEqual(problems, []);
  });

  await t.test('Results weighs each accepted placement against its followers', async (t) => {
    const playlists = seedPlaylists();
    playlists.find((p) => p.id === 'sad').name = 'أغاني الليل الحزينة جدا للراب العربي الهادئ';
    await storeDocument(trackwell.url, {
      ...starterDocument(),
      songs: [{ id: 'song1', title: 'Night Drive', url: '', genre: 'Trap', mood: '', about: '' }],
      playlists,
      entries: [
        entryOf('e1', 'song1', 'fog', 'accepted', { spent: 9, streams: 1200, listeners: 20 }),
        entryOf('e2', 'song1', 'sad', 'accepted', { spent: 6, streams: 400, listeners: 300 }),
        entryOf('e3', 'song1', 'run', 'declined', { streams: 50, listeners: 1 }),
        entryOf('e4', 'song1', 'box', 'accepted'),
      ],
    });
    const { page, problems } = await openPage(t, browser, trackwell.url, 'reports');
    const table = page.locator('#reportQuality table');
    assert.deepEqual(await table.locator('thead th').allTextContents(),
      ['Playlist', 'Followers', 'Listeners per 1,000 followers', 'Streams per listener', 'Cost per listener', 'Signs']);
    const rows = await table.locator('tbody tr').evaluateAll((all) => all.map((row) => [...row.cells].map((cell) => cell.innerText)));
    const name = (id) => playlists.find((p) => p.id === id).name;
    assert.deepEqual(rows, [
      [name('fog'), '28,300', '0.71', '60', '$0.45',
        "20 listeners for 'Night Drive' from 28,300 followers (0.71 per 1,000).\n1,200 streams of 'Night Drive' from 20 listeners (60 per listener)."],
      [name('sad'), '15,800', '18.99', '1.3', '$0.02', 'None'],
      [name('box'), '216,900', '—', '—', '—', 'None'],
    ]);
    assert.deepEqual(problems, []);
  });

  await t.test('a search and a Public stats lookup on different days build a history; its jump shows on Scout, in Pitch and the dialog', async (t) => {
    await storeDocument(trackwell.url, { ...starterDocument(), playlists: [...seedPlaylists(), nightRap()] });
    const { page, problems } = await openPage(t, browser, trackwell.url, 'scout');

    // 2 November: a search shows the playlist and a new one, saved to Scout.
    await onDay(page, '2026-11-02');
    await control('POST', '/fault', { path: '/v1/scout', times: 1, answer: { json: { playlists: [searchRow(ID, 'Night Rap Picks', 8000), searchRow(NEW_ID, 'Brand New List', 500)], has_more: false } } });
    await page.fill('#liveScoutTerm', 'night rap');
    await page.click('#liveScoutSearch');
    await eventually(async () => (await stored(trackwell.url)).playlists.find((p) => p.id === 'night').followerHistory.length === 11, { what: 'the searched figure saved' });
    await page.click('[data-live-save="1"]');
    const made = await eventually(async () => (await stored(trackwell.url)).playlists.find((p) => p.spotify === link(NEW_ID)), { what: 'the saved row' });
    assert.deepEqual(made.followerHistory, [{ date: '2026-11-02', followers: 500, source: 'search' }]);
    assert.equal(await cardOf(page, 'night').locator('.warnline').count(), 0, 'a steady rise is no sign');

    // 3 November: Public stats brings a far larger figure.
    await onDay(page, '2026-11-03');
    await control('POST', '/fault', { path: '/v1/scout/playlist', times: 1, answer: { json: { playlist: { id: ID, followers: 49200, tracks: 41 } } } });
    await page.click('[data-live-stats="0"]');
    const night = await eventually(async () => {
      const record = (await stored(trackwell.url)).playlists.find((p) => p.id === 'night');
      return record.followerHistory.length === 12 && record;
    }, { what: 'the looked-up figure saved' });
    assert.deepEqual(night.followerHistory.slice(-3), [
      { date: '2026-11-01', followers: 7900, source: 'search' },
      { date: '2026-11-02', followers: 8000, source: 'search' },
      { date: '2026-11-03', followers: 49200, source: 'stats' },
    ]);
    assert.equal(night.followers, 7900, 'the record keeps its own figure');

    assert.equal(await cardOf(page, 'night').locator('.warnline').textContent(), `⚠ Warning: ${JUMP}`);
    assert.equal(await cardOf(page, made.id).locator('.warnline').count(), 0);
    assert.deepEqual(await scoutView(page), { counter: '19 of 19 playlists', shown: '19 results' });
    await page.check('#avoidWarnings');
    assert.deepEqual(await scoutView(page), { counter: '18 of 19 playlists', shown: '18 results' });
    assert.equal(await cardOf(page, 'night').count(), 0);
    await page.uncheck('#avoidWarnings');

    // Pitch: the sign with its meaning, the chart and the change per 30 days.
    await cardOf(page, 'night').locator('[data-details="night"]').click();
    const info = page.locator('#pitchInfo');
    assert.deepEqual(await info.locator('.signbox li').allInnerTexts(), [
      `${JUMP}\nA sudden rise like this usually means bought followers, which never listen.`,
    ]);
    assert.equal(await info.locator('.healthchange strong').textContent(), '+115,091 per 30 days');
    const points = await info.locator('.followline').getAttribute('points');
    assert.equal(points.split(' ').length, 12);
    assert.equal(await info.locator('.jumpline').count(), 1);
    assert.equal(await info.locator('.followchart').getAttribute('aria-label'), 'Followers from 7,000 on 23 October to 49,200 on 3 November, 12 figures');
    await info.locator('.healthfigures summary').click();
    assert.deepEqual((await info.locator('.figuretable tbody tr').first().locator('td').allTextContents()), ['3 November', '49,200', 'Public stats']);

    // The playlist dialog shows the same history.
    await info.locator('[data-editplaylist="night"]').click();
    const dialog = page.locator('#playlistDialog');
    assert.equal(await dialog.locator('.healthchange strong').textContent(), '+115,091 per 30 days');
    assert.equal(await dialog.locator('.healthfigures summary').textContent(), 'All 12 figures');
    await page.keyboard.press('Escape');
    await page.click('[data-page="scout"]');
    await page.click('#addPlaylist');
    assert.equal(await page.locator('#playlistHistory').isVisible(), false, 'a new playlist has no history to show');
    await page.keyboard.press('Escape');
    assert.deepEqual(problems, []);
  });

  await t.test('"I checked this playlist" hides the sign until a new one comes; typed figures join the history', async (t) => {
    const { page, problems } = await openPage(t, browser, trackwell.url, 'scout');
    await onDay(page, '2026-11-03');
    await page.check('#avoidWarnings');
    assert.equal(await cardOf(page, 'night').count(), 0);
    await page.uncheck('#avoidWarnings');
    await cardOf(page, 'night').locator('[data-details="night"]').click();
    // By keyboard: the button, then the focus on the playlist's name.
    await page.locator('[data-checkhealth="night"]').focus();
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#pitchInfo .signbox').count(), 0);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'pitchName');
    const saved = await eventually(async () => (await stored(trackwell.url)).playlists.find((p) => p.id === 'night' && p.checkedSigns), { what: 'the check saved' });
    assert.deepEqual(saved.checkedSigns, ['jump:2026-11-03']);
    await page.click('[data-page="scout"]');
    await page.check('#avoidWarnings');
    assert.equal(await cardOf(page, 'night').count(), 1);
    assert.equal(await cardOf(page, 'night').locator('.warnline').count(), 0);

    // The artist's own figure a day later: a second jump, a new sign.
    await onDay(page, '2026-11-04');
    await page.uncheck('#avoidWarnings');
    await cardOf(page, 'night').locator('[data-details="night"]').click();
    await page.click('#pitchInfo [data-editplaylist="night"]');
    await page.fill('#playlistForm [name="followers"]', '95000');
    await page.click('#playlistForm [type="submit"]');
    const edited = await eventually(async () => {
      const record = (await stored(trackwell.url)).playlists.find((p) => p.id === 'night');
      return record.followerHistory.length === 13 && record;
    }, { what: 'the typed figure saved' });
    assert.deepEqual(edited.followerHistory.at(-1), { date: '2026-11-04', followers: 95000, source: 'edit' });
    assert.match(await page.locator('#pitchInfo .signbox li').first().textContent(), /^\+45,800 followers between 3 and 4 November, /);
    assert.deepEqual(problems, []);
  });

  await t.test('axe and screenshots of every view that shows playlist health', async (t) => {
    const fog = seedPlaylists().find((p) => p.id === 'fog');
    await storeDocument(trackwell.url, {
      ...starterDocument(),
      songs: [{ id: 'song1', title: 'ليلة طويلة — Night Drive', url: '', genre: 'Melodic rap', mood: '', about: '' }],
      playlists: [
        ...seedPlaylists().map((p) => (p.id === 'fog' ? { ...p, paymentAsked: '2026-11-02' } : p)),
        nightRap({ name: 'قائمة أغاني الليل الطويل للراب العربي الحزين — Night Rap Picks', followerHistory: [...nightRap().followerHistory, { date: '2026-11-02', followers: 49200, source: 'stats' }] }),
      ],
      entries: [
        entryOf('e1', 'song1', 'night', 'accepted', { spent: 9, streams: 1200, listeners: 20 }),
        entryOf('e2', 'song1', 'fog', 'accepted', { spent: 6, streams: 400, listeners: 300 }),
      ],
      selection: 'night',
      autoQueue: [{
        key: 'q1', fingerprint: 'f1', eventId: 'a', entryId: 'e2', issue: '', status: 'accepted', source: 'forwarded-email',
        message: `We added your song to ${fog.name}. Guaranteed streams: pay $50 via PayPal. `.repeat(3), playlistUrl: '',
        timestamp: '2026-11-02T10:00:00Z', label: 'Unknown playlist', paymentRequest: true,
      }],
    });
    const { page, problems } = await openPage(t, browser, trackwell.url, 'scout');
    await onDay(page, '2026-11-03');
    await page.click('[data-page="scout"]');
    const settle = () => page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished)));
    const views = [
      ['Scout', 'scout', async () => {}],
      ['Pitch', 'pitch', async () => page.click('#pitchInfo .healthfigures summary')],
      ['the playlist dialog', 'pitch', async () => page.click('#pitchInfo [data-editplaylist="night"]')],
      ['Results', 'reports', async () => {}],
      ['Automation', 'automation', async () => {}],
    ];
    for (const width of [1400, 420]) {
      await page.setViewportSize({ width, height: 900 });
      for (const [what, name, open] of views) {
        await page.click(`[data-page="${name}"]`);
        await open();
        await settle();
        assert.deepEqual(await axeViolations(page), [], `${what} at ${width} px`);
        if (what === 'the playlist dialog') await page.keyboard.press('Escape');
      }
    }
    await page.click('[data-page="scout"]');
    await page.locator('#scoutCards .warnline').first().scrollIntoViewIfNeeded();
    await saveShots(page, 'health-scout');
    await page.click('[data-page="pitch"]');
    await page.click('#pitchInfo .healthfigures summary');
    await saveShots(page, 'health-pitch');
    await page.click('#pitchInfo [data-editplaylist="night"]');
    await saveShots(page, 'health-dialog');
    await page.keyboard.press('Escape');
    await page.click('[data-page="reports"]');
    await saveShots(page, 'health-results');
    await page.click('[data-page="automation"]');
    await saveShots(page, 'health-automation');
    assert.deepEqual(problems, []);
  });
});
