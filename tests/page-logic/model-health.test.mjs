// Playlist health: the follower history a playlist keeps, its chart, and
// each warning sign at the edges of its threshold.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { dayNumber } from '../../page/script/model/model-dates.js';
import { cleanFollowerHistory, fitFollowerHistories, followerChangePer30Days, followerChartPoints, isCalendarDate, listenersPerThousand, markPaymentAsked, markSignsChecked, playlistHealth, playlistSigns, recordFollowers, replyDay, streamsPerListener, trimFollowerHistories } from '../../page/script/model/model-health.js';
import { sanitizeState, starter } from '../../page/script/model/model-state.js';
import { today } from '../../page/script/model/model-values.js';


const snapshot = (date, followers, source = 'search') => ({ date, followers, source });
const noSongs = () => '';

test('a figure is kept once a day, the later replacing the earlier, the last sixty kept', () => {
  const playlist = { id: 'p' };
  recordFollowers(playlist, 1000, 'search', '2026-11-02');
  recordFollowers(playlist, 1200, 'stats', '2026-11-02');
  recordFollowers(playlist, 1300, 'import', '2026-11-01');
  assert.deepEqual(playlist.followerHistory, [snapshot('2026-11-01', 1300, 'import'), snapshot('2026-11-02', 1200, 'stats')]);
  // Figures that are not counts are not kept.
  for (const bad of [-1, null, 'many', NaN]) recordFollowers(playlist, bad, 'edit', '2026-11-03');
  assert.equal(playlist.followerHistory.length, 2);

  const days = Array.from({ length: 61 }, (_, i) => new Date(Date.UTC(2026, 0, 1 + i)).toISOString().slice(0, 10));
  const long = { id: 'q' };
  days.forEach((day, i) => recordFollowers(long, 100 + i, 'search', day));
  assert.equal(long.followerHistory.length, 60);
  assert.deepEqual(long.followerHistory[0], snapshot(days[1], 101));
  assert.deepEqual(long.followerHistory.at(-1), snapshot(days[60], 160));
});

test('a stored history is cleaned like the rest of the document', () => {
  const cleaned = cleanFollowerHistory([
    snapshot('2026-11-03', 500),
    snapshot('2026-11-01', 300, 'unknown source'),
    snapshot('2026-11-03', 550, 'edit'),
    snapshot('2026-02-30', 1),      // no such day
    snapshot('2026-11-04', -5),     // negative
    snapshot('2026-11-05', 1.5),    // not a count
    snapshot('2026-11-06', '700'),  // a figure in text is read
    snapshot('2027-01-01', 9),      // after today
    { date: 20261107, followers: 1 },
    null, 'text', [],
  ], '2026-12-15');
  assert.deepEqual(cleaned, [
    snapshot('2026-11-01', 300, 'import'),
    snapshot('2026-11-03', 550, 'edit'),
    snapshot('2026-11-06', 700),
  ]);
  assert.deepEqual(cleanFollowerHistory('not a list'), []);
});

test('the chart spans the box: time across, the lowest figure at the bottom', () => {
  const history = [snapshot('2026-11-01', 1000), snapshot('2026-11-03', 3000), snapshot('2026-11-11', 2000)];
  assert.deepEqual(followerChartPoints(history, 100, 40), [{ x: 0, y: 40 }, { x: 20, y: 0 }, { x: 100, y: 20 }]);
  assert.deepEqual(followerChartPoints([snapshot('2026-11-01', 5)], 100, 40), [{ x: 0, y: 40 }]);
  assert.deepEqual(followerChartPoints([], 100, 40), []);
  assert.equal(followerChangePer30Days(history), 3000);
  assert.equal(followerChangePer30Days([snapshot('2026-11-01', 5)]), null);
});

test('a jump is a sign only when it is large, a large share and far above the usual rise', () => {
  // Ten quiet days of +100 a day, then one step.
  const quiet = (start) => Array.from({ length: 10 }, (_, i) => snapshot(`2026-10-${String(i + 1).padStart(2, '0')}`, start + i * 100));
  const cases = [
    { name: 'far above in all three', rise: 41200, signs: ['+41,200 followers between 10 and 11 October, 412 times its usual daily rise.'] },
    { name: 'just under the followers a day', rise: 999, signs: [] },
    { name: 'ten times the usual rise exactly', rise: 1000, signs: ['+1,000 followers between 10 and 11 October, 10 times its usual daily rise.'] },
  ];
  for (const c of cases) {
    const history = [...quiet(1000), snapshot('2026-10-11', 1900 + c.rise)];
    const signs = playlistSigns({ id: 'p', followerHistory: history }, [], noSongs);
    assert.deepEqual(signs.map((sign) => sign.text), c.signs, c.name);
    for (const sign of signs) assert.equal(sign.meaning, 'A sudden rise like this usually means bought followers, which never listen.');
  }
  // A large list: +1,500 a day is under 5 % of 100,000.
  const big = [...quiet(100000), snapshot('2026-10-11', 100900 + 4999)];
  assert.deepEqual(playlistSigns({ id: 'p', followerHistory: big }, [], noSongs), []);
  // A rise spread over days is judged per day.
  const spread = [...quiet(1000), snapshot('2026-10-20', 1900 + 9000)];
  assert.deepEqual(playlistSigns({ id: 'p', followerHistory: spread }, [], noSongs), []);
  // Across a month's end, each day names its month.
  const monthEnd = [...quiet(1000).slice(0, 9), snapshot('2026-10-31', 1900), snapshot('2026-11-01', 43100)];
  assert.deepEqual(playlistSigns({ id: 'p', followerHistory: monthEnd }, [], noSongs).map((sign) => sign.text),
    ['+41,200 followers between 31 October and 1 November, 412 times its usual daily rise.']);
  // With no trend yet, the share of the audience before is named.
  const two = [snapshot('2025-12-31', 2000), snapshot('2026-01-01', 12000)];
  assert.deepEqual(playlistSigns({ id: 'p', followerHistory: two }, [], noSongs).map((sign) => sign.text),
    ['+10,000 followers between 31 December 2025 and 1 January, 500 % of its followers before.']);
});

test('placements with too few listeners or too many plays per listener are signs', () => {
  const playlist = { id: 'p', followers: 48000 };
  const placement = (fields) => ({ id: 'e', songId: 's', playlistId: 'p', status: 'accepted', streams: 100, listeners: 48, ...fields });
  const title = (id) => (id === 's' ? 'Night Drive' : '');
  const cases = [
    { name: '1 per 1,000 exactly', entry: placement({}), kinds: [] },
    { name: 'just under 1 per 1,000', entry: placement({ listeners: 47, streams: 47 }), kinds: ['listeners'] },
    { name: '4 streams per listener exactly', entry: placement({ streams: 192 }), kinds: [] },
    { name: 'just over 4 per listener', entry: placement({ streams: 193 }), kinds: ['plays'] },
    { name: 'both', entry: placement({ listeners: 12, streams: 600 }), kinds: ['listeners', 'plays'] },
    { name: 'not accepted', entry: placement({ status: 'submitted', listeners: 1, streams: 600 }), kinds: [] },
    { name: 'figures not recorded', entry: placement({ listeners: null, streams: 600 }), kinds: [] },
    { name: 'another playlist', entry: placement({ playlistId: 'q', listeners: 1, streams: 600 }), kinds: [] },
  ];
  for (const c of cases) {
    assert.deepEqual(playlistSigns(playlist, [c.entry], title).map((sign) => sign.kind), c.kinds, c.name);
  }
  const [few, many] = playlistSigns(playlist, [placement({ listeners: 12, streams: 600 })], title);
  assert.equal(few.text, "12 listeners for 'Night Drive' from 48,000 followers (0.25 per 1,000).");
  assert.equal(many.text, "600 streams of 'Night Drive' from 12 listeners (50 per listener).");
});

test('a payment request is a sign, and a checked sign stays hidden until a new one comes', () => {
  const playlist = { id: 'p', followers: 48000, paymentAsked: '2026-11-02', followerHistory: [snapshot('2026-11-01', 1000), snapshot('2026-11-02', 90000)] };
  const signs = playlistSigns(playlist, [], noSongs);
  assert.deepEqual(signs.map((sign) => sign.kind), ['jump', 'payment']);
  assert.match(signs[1].text, /^The curator asked for payment for a placement on 2 November( 2026)?\.$/);
  markSignsChecked(playlist, signs);
  assert.deepEqual(playlistSigns(playlist, [], noSongs), []);
  const placement = { id: 'e9', songId: 's', playlistId: 'p', status: 'accepted', streams: 10, listeners: 5 };
  assert.deepEqual(playlistSigns(playlist, [placement], noSongs).map((sign) => sign.key), ['listeners:e9']);
});

test('documents without health fields load as before; stored ones are cleaned', () => {
  const document = starter();
  const plain = sanitizeState(document);
  assert.equal(plain.playlists.some((playlist) => 'followerHistory' in playlist || 'checkedSigns' in playlist || 'paymentAsked' in playlist), false);
  // Sanitizing what was sanitized changes nothing.
  assert.deepEqual(sanitizeState(JSON.parse(JSON.stringify(plain))), plain);

  document.playlists[0].followerHistory = [snapshot('2026-11-01', 10), snapshot('2026-11-01', 12), snapshot('bad', 1)];
  document.playlists[0].checkedSigns = ['jump:2026-11-01', 7, 'jump:2026-11-01'];
  document.playlists[0].paymentAsked = '2026-13-01';
  document.playlists[1].paymentAsked = '2026-11-02';
  const cleaned = sanitizeState(document);
  assert.deepEqual(cleaned.playlists[0].followerHistory, [snapshot('2026-11-01', 12)]);
  assert.deepEqual(cleaned.playlists[0].checkedSigns, ['jump:2026-11-01']);
  assert.equal('paymentAsked' in cleaned.playlists[0], false);
  assert.equal(cleaned.playlists[1].paymentAsked, '2026-11-02');
  assert.deepEqual(sanitizeState(JSON.parse(JSON.stringify(cleaned))), cleaned);
});

test('calendar dates are read as days without a Date, and only real days pass', () => {
  // Every day of 1999 to 2032, leap days and century years among them.
  for (let time = Date.UTC(1999, 0, 1); time <= Date.UTC(2032, 11, 31); time += 86400000) {
    const text = new Date(time).toISOString().slice(0, 10);
    assert.equal(dayNumber(text), time / 86400000, text);
    assert.ok(isCalendarDate(text), text);
  }
  for (const bad of ['2026-02-29', '2100-02-29', '2026-04-31', '2026-13-01', '2026-00-10', '2026-01-00', '2026-1-01', ' 2026-01-01', 20260101, null]) {
    assert.equal(isCalendarDate(bad), false, String(bad));
  }
  assert.ok(isCalendarDate('2000-02-29'));
});

test('recording says whether the history changed, so an unchanged one is not saved again', () => {
  const playlist = { id: 'p' };
  const steps = [
    [[1000, 'search', '2026-11-02'], true],
    [[1000, 'search', '2026-11-02'], false],
    [[1000, 'stats', '2026-11-02'], true],
    [[1001, 'stats', '2026-11-02'], true],
    [[1001.4, 'stats', '2026-11-02'], false],
    [[2e9, 'stats', '2026-11-03'], false],
    [[5, 'stats', '2026-11-31'], false],
  ];
  for (const [[followers, source, date], changed] of steps) {
    assert.equal(recordFollowers(playlist, followers, source, date), changed, `${followers} ${source} ${date}`);
  }
  assert.deepEqual(playlist.followerHistory, [snapshot('2026-11-02', 1001, 'stats')]);
});

test('the histories of a workspace hold at most 15,000 figures; the oldest give way first', () => {
  const day = (i) => new Date(Date.UTC(2026, 0, 1 + i)).toISOString().slice(0, 10);
  // 250 playlists of 60 figures from 2 January on, and one with `extra`
  // figures on 1 January, the oldest of all.
  const workspace = (extra) => ({
    ...starter(),
    playlists: [
      ...Array.from({ length: 250 }, (_, p) => ({ id: `p${p}`, name: `P${p}`, followerHistory: Array.from({ length: 60 }, (_, i) => snapshot(day(i + 1), p + i)) })),
      { id: 'old', name: 'Old', followerHistory: Array.from({ length: extra }, () => snapshot(day(0), 7)) },
    ],
  });
  const count = (document) => document.playlists.reduce((sum, p) => sum + (p.followerHistory || []).length, 0);
  const atLimit = sanitizeState(workspace(0));
  assert.equal(count(atLimit), 15000);
  const over = sanitizeState(workspace(1));
  assert.equal(count(over), 15000);
  assert.equal('followerHistory' in over.playlists.at(-1), false, 'the one oldest figure went, and its emptied history');
  assert.deepEqual(over.playlists.slice(0, -1).map((p) => p.followerHistory.length), Array(250).fill(60));

  // On the boundary day the playlists first in the list give first; an
  // emptied history goes altogether.
  const playlists = [
    { id: 'a', followerHistory: [snapshot('2026-01-02', 1), snapshot('2026-01-03', 2)] },
    { id: 'b', followerHistory: [snapshot('2026-01-01', 1)] },
    { id: 'c', followerHistory: [snapshot('2026-01-02', 1), snapshot('2026-01-04', 2)] },
  ];
  assert.equal(trimFollowerHistories(playlists, 3), 2);
  assert.deepEqual(playlists.map((p) => (p.followerHistory || []).map((item) => item.date)),
    [['2026-01-03'], [], ['2026-01-02', '2026-01-04']]);
  assert.equal('followerHistory' in playlists[1], false);
  assert.equal(trimFollowerHistories(playlists, 3), 0);
});

test('the ratios of a placement, unknown without their figures', () => {
  const cases = [
    [[48, 48000], 1], [[0, 1000], 0], [[5, 0], null], [[null, 100], null], [[5, null], null], [['12', '4000'], 3],
  ];
  for (const [[listeners, followers], expected] of cases) assert.equal(listenersPerThousand(listeners, followers), expected);
  for (const [[streams, listeners], expected] of [[[193, 48], 193 / 48], [[10, 0], null], [[null, 4], null], [[0, 4], 0]]) {
    assert.equal(streamsPerListener(streams, listeners), expected);
  }
});

test('a payment request is dated by the reply, never later than today; a later one makes a new sign', () => {
  const now = '2026-11-10';
  const local = new Date('2026-11-02T23:30:00Z');
  const localDay = [local.getFullYear(), String(local.getMonth() + 1).padStart(2, '0'), String(local.getDate()).padStart(2, '0')].join('-');
  const cases = [
    ['2026-11-02', '2026-11-02'], ['2026-11-02T23:30:00Z', localDay], ['2026-12-01', now], ['2026-02-30', now],
    ['yesterday', now], ['', now], [null, now],
  ];
  for (const [value, expected] of cases) assert.equal(replyDay(value, now), expected, String(value));

  const playlist = { id: 'p' };
  assert.equal(markPaymentAsked(playlist, '2026-11-02'), true);
  assert.equal(markPaymentAsked(playlist, '2026-11-01'), false);
  assert.equal(markPaymentAsked(playlist, 'soon'), false);
  markSignsChecked(playlist, playlistSigns(playlist, [], noSongs));
  assert.deepEqual(playlistSigns(playlist, [], noSongs), []);
  assert.equal(markPaymentAsked(playlist, '2026-11-05'), true);
  assert.deepEqual(playlistSigns(playlist, [], noSongs).map((sign) => sign.key), ['payment:2026-11-05']);

  // Stored: a request dated after today is no request.
  const document = starter();
  document.playlists[0].paymentAsked = '2999-01-01';
  assert.equal('paymentAsked' in sanitizeState(document).playlists[0], false);
});

test('the workspace\'s signs: every release\'s placements on the playlist, each list worked out once', () => {
  const document = starter();
  document.songs.push({ id: 'song2', title: ' Night Drive ', url: '', genre: 'Trap', mood: '', about: '' });
  const fog = document.playlists.find((p) => p.id === 'fog');
  const entry = (id, songId, playlistId, fields) => ({ id, songId, playlistId, status: 'accepted', streams: 100, listeners: 50, ...fields });
  document.entries = [
    entry('a', 'song2', 'fog', { streams: 30, listeners: 10 }),      // 0.35 per 1,000 of 28,300
    entry('b', 'song1', 'fog', { streams: 500, listeners: 100 }),   // 5 per listener
    entry('c', 'song1', 'run', { status: 'declined', listeners: 1 }),
    entry('d', 'song1', 'fog', { streams: null, listeners: 1 }),
  ];
  const health = playlistHealth(document);
  const signs = health.signs(fog);
  assert.deepEqual(signs.map((sign) => sign.text), [
    "10 listeners for 'Night Drive' from 28,300 followers (0.35 per 1,000).",
    "500 streams of 'your song' from 100 listeners (5 per listener).",
  ]);
  assert.equal(health.signs(fog), signs, 'worked out once');
  assert.deepEqual(health.signs(document.playlists.find((p) => p.id === 'run')), []);
});

test('follower figures give way first when the workspace would be too large to store', () => {
  const day = (i) => new Date(Date.UTC(2026, 0, 1 + i)).toISOString().slice(0, 10);
  const workspace = () => ({
    ...starter(),
    playlists: Array.from({ length: 20 }, (_, p) => ({ id: `p${p}`, name: 'ليلة', followerHistory: Array.from({ length: 60 }, (_, i) => snapshot(day(i), 1000 * p + i)) })),
  });
  const bytes = (document) => Buffer.byteLength(JSON.stringify(document));
  const figures = (document) => document.playlists.reduce((sum, p) => sum + (p.followerHistory || []).length, 0);
  const full = workspace();
  const size = bytes(full);
  // At its own size nothing goes; a byte less, the oldest figures go until it fits.
  assert.equal(fitFollowerHistories(full, size), 0);
  assert.equal(figures(full), 1200);
  const tight = workspace();
  const dropped = fitFollowerHistories(tight, size - 1);
  assert.ok(dropped >= 1 && dropped <= 2, `${dropped} dropped for one byte`);
  assert.equal(figures(tight), 1200 - dropped);
  assert.ok(bytes(tight) <= size - 1);
  assert.equal(tight.playlists[0].followerHistory[0].date, day(1), 'the oldest day went first');
  // Far too large: every figure goes, and the rest of the workspace stays.
  const none = workspace();
  assert.equal(fitFollowerHistories(none, 1000), 1200);
  assert.equal(none.playlists.length, 20);
  assert.ok(none.playlists.every((p) => !('followerHistory' in p)));
  // Without figures nothing is measured or changed.
  assert.equal(fitFollowerHistories(starter(), 10), 0);
});
