// The Tracker's status filter, its column sort, days waiting, the notes
// preview and the entry dialog's reading of its fields.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { numbers } from '../../page/script/model/model-lookups.js';
import { starter } from '../../page/script/model/model-state.js';
import { state, storeReplace } from '../../page/script/model/store.js';
import { TRACK_FILTERS, entryFormValues, entryFromForm, replyDayForStatus, replyDayShown, trackerDaysWaiting, trackerNotePreview, trackerRows, trackerSortFromText, trackerSortNext, trackerSortRows } from '../../page/script/sections/tracker-logic.js';


function entryOf(id, playlistId, status, fields = {}) {
  return {
    id, songId: 'song1', playlistId, status, sent: '', spent: null, streams: null, listeners: null, playlistUrl: '',
    notes: '', customPitch: null, ...fields,
  };
}

test('the filter offers every stage and the groups the figures count, and an empty value shows all', () => {
  assert.deepEqual(TRACK_FILTERS, [
    ['', 'All stages'], ['saved', 'Saved'], ['submitted', 'Submitted'], ['accepted', 'Accepted'], ['declined', 'Declined'],
    ['followup', 'Follow up'], ['sent', 'All sent'], ['waiting', 'Waiting on reply'], ['spent', 'Spend logged'],
    ['streams', 'Streams logged'], ['listeners', 'Listeners logged'],
  ]);
});

test('the rows are the release\'s entries in stored order, filtered by exact status', () => {
  storeReplace(starter());
  state.songs.push({ id: 'song2', title: '', url: '', genre: 'Trap', mood: '', about: '' });
  state.entries.push(
    entryOf('1', 'run', 'accepted'), entryOf('2', 'fog', 'saved'), entryOf('3', 'sad', 'accepted'),
    entryOf('4', 'gone', 'accepted'), { ...entryOf('5', 'box', 'accepted'), songId: 'song2' }, entryOf('6', 'trap', 'followup'),
  );
  const ids = (filter) => trackerRows(filter).map((own) => own.id);
  assert.deepEqual(ids(''), ['1', '2', '3', '6']);
  assert.deepEqual(ids('accepted'), ['1', '3']);
  assert.deepEqual(ids('followup'), ['6']);
  assert.deepEqual(ids('declined'), []);
});

test('each group shows exactly the entries its figure counts', () => {
  storeReplace(starter());
  state.entries.push(
    entryOf('1', 'run', 'saved', { spent: 0, streams: 0 }), entryOf('2', 'fog', 'submitted', { spent: 6 }),
    entryOf('3', 'sad', 'followup', { listeners: 40 }), entryOf('4', 'box', 'accepted', { streams: 900, listeners: 80, spent: 9 }),
    entryOf('5', 'trap', 'declined'),
  );
  const ids = (filter) => trackerRows(filter).map((own) => own.id);
  const counts = numbers();
  const cases = [
    ['sent', ['2', '3', '4', '5'], counts.sent],
    ['waiting', ['2', '3'], counts.pending],
    ['spent', ['2', '4'], null],
    ['streams', ['1', '4'], counts.measured],
    ['listeners', ['3', '4'], null],
  ];
  for (const [filter, expected, counted] of cases) {
    assert.deepEqual(ids(filter), expected, filter);
    if (counted !== null) assert.equal(counted, expected.length, `${filter} lists what its figure counts`);
  }
  assert.equal(counts.spent, 15, 'an amount of 0 adds nothing and is no spend logged');
});

test('the dialog\'s fields are stored with their rules', () => {
  const base = { status: 'accepted', sent: '2026-02-03', spent: '30', streams: '10000', listeners: '1000', playlistUrl: 'https://open.spotify.com/playlist/abc', notes: 'Placed!' };
  const cases = [
    ['every field as typed', {}, {
      status: 'accepted', sent: '2026-02-03', spent: 30, streams: 10000, listeners: 1000,
      playlistUrl: 'https://open.spotify.com/playlist/abc', notes: 'Placed!',
    }],
    ['an unknown status is saved', { status: 'Accepted' }, { status: 'saved' }],
    ['an empty date', { sent: '' }, { sent: '' }],
    ['a date not in year-month-day form', { sent: '2026-2-3' }, { sent: '' }],
    ['emptied numbers are unknown', { spent: '', streams: ' ', listeners: '' }, { spent: null, streams: null, listeners: null }],
    ['zero stays zero', { spent: '0', streams: '0' }, { spent: 0, streams: 0 }],
    ['an amount above a million is a million', { spent: '1000000.01' }, { spent: 1000000 }],
    ['counts above a billion are a billion', { streams: '2e9', listeners: '1000000001' }, { streams: 1000000000, listeners: 1000000000 }],
    ['a negative amount is zero', { spent: '-5' }, { spent: 0 }],
    ['an amount with a decimal comma', { spent: '4,50' }, { spent: 4.5 }],
    ['an amount with grouped thousands and a decimal comma', { spent: '1.234,50' }, { spent: 1234.5 }],
    ['an amount with its currency sign', { spent: '€ 12' }, { spent: 12 }],
    ['a link of the plain http scheme is stored empty', { playlistUrl: 'http://open.spotify.com/playlist/abc' }, { playlistUrl: '' }],
    ['a link with credentials is stored empty', { playlistUrl: 'https://me:pw@example.com/' }, { playlistUrl: '' }],
    ['notes are cut to 10,000', { notes: 'x'.repeat(10001) }, { notes: 'x'.repeat(10000) }],
  ];
  const expectedBase = entryFromForm(base);
  for (const [what, change, expected] of cases) {
    assert.deepEqual(entryFromForm({ ...base, ...change }), { ...expectedBase, ...expected }, what);
  }
});

test('the dialog shows an entry\'s unknown values as empty fields', () => {
  assert.deepEqual(entryFormValues(entryOf('1', 'fog', 'declined', { spent: 0, streams: 12, notes: 'n' })), {
    status: 'declined', sent: '', spent: '0', streams: '12', listeners: '', playlistUrl: '', notes: 'n',
  });
  assert.equal(entryFormValues({ status: 'odd' }).status, 'saved');
});

test('each column sorts both ways, empty values last either way, ties in stored order', () => {
  const day = '2026-03-10';
  const names = { a: 'Zulu', b: 'Émile', c: 'delta', d: 'אור', e: 'Mix 10', f: 'Mix 9', g: 'عمر', h: 'Émile' };
  const byId = new Map(Object.entries(names).map(([id, name]) => [id, { id, name, platform: 'Groover' }]));
  const rows = [
    entryOf('1', 'a', 'accepted', { sent: '2026-03-01', spent: 9, streams: 10, listeners: null }),
    entryOf('2', 'b', 'submitted', { sent: '2026-03-08', spent: null, streams: null, listeners: 4 }),
    entryOf('3', 'c', 'saved', { sent: '', spent: 0, streams: 2000, listeners: 40 }),
    entryOf('4', 'd', 'followup', { sent: '2026-02-20', spent: 9, streams: 0, listeners: null }),
    entryOf('5', 'e', 'declined', { sent: '2026-02-30', spent: 1.5, streams: null, listeners: 4 }),
    entryOf('6', 'f', 'submitted', { sent: '2026-03-12', spent: null, streams: 10, listeners: 1 }),
    entryOf('7', 'g', 'submitted', { sent: '2026-03-08', spent: 100, streams: null, listeners: null }),
    entryOf('8', 'h', 'saved', { sent: '2026-03-01' }),
  ];
  const cases = [
    // Locale-aware: accents beside their letters, "Mix 9" before "Mix 10",
    // right-to-left names after the Latin ones; two equal names keep their order.
    ['playlist', 'ascending', ['3', '2', '8', '6', '5', '1', '4', '7']],
    ['playlist', 'descending', ['7', '4', '1', '5', '6', '2', '8', '3']],
    // Along the pipeline: saved, submitted, follow up, accepted, declined.
    ['status', 'ascending', ['3', '8', '2', '6', '7', '4', '1', '5']],
    ['status', 'descending', ['5', '1', '4', '2', '6', '7', '3', '8']],
    // No date and a date that is no day ("2026-02-30") go last.
    ['sent', 'ascending', ['4', '1', '8', '2', '7', '6', '3', '5']],
    ['sent', 'descending', ['6', '2', '7', '1', '8', '4', '3', '5']],
    // Only waiting entries have days; a date after today has none.
    ['waiting', 'ascending', ['2', '7', '4', '1', '3', '5', '6', '8']],
    ['waiting', 'descending', ['4', '2', '7', '1', '3', '5', '6', '8']],
    ['spent', 'ascending', ['3', '5', '1', '4', '7', '2', '6', '8']],
    ['spent', 'descending', ['7', '1', '4', '5', '3', '2', '6', '8']],
    ['streams', 'descending', ['3', '1', '6', '4', '2', '5', '7', '8']],
    ['listeners', 'ascending', ['6', '2', '5', '3', '1', '4', '7', '8']],
  ];
  for (const [key, direction, expected] of cases) {
    const sorted = trackerSortRows(rows, { key, direction }, byId, day);
    assert.deepEqual(sorted.map((own) => own.id), expected, `${key} ${direction}`);
  }
  assert.equal(trackerSortRows(rows, null, byId, day), rows, 'no sort keeps the stored order');
  assert.deepEqual(rows.map((own) => own.id), ['1', '2', '3', '4', '5', '6', '7', '8'], 'the stored list is left as it is');
});

test('a header sorts ascending, then descending, then back to the stored order; the kept choice is read strictly', () => {
  let sort = null;
  const steps = [];
  for (const key of ['spent', 'spent', 'spent', 'spent', 'playlist']) {
    sort = trackerSortNext(sort, key);
    steps.push(sort && `${sort.key} ${sort.direction}`);
  }
  assert.deepEqual(steps, ['spent ascending', 'spent descending', null, 'spent ascending', 'playlist ascending']);
  const cases = [
    ['{"key":"waiting","direction":"descending"}', { key: 'waiting', direction: 'descending' }],
    ['{"key":"notes","direction":"ascending"}', null],
    ['{"key":"sent","direction":"up"}', null],
    ['{"key":"toString","direction":"ascending"}', null],
    ['not json', null], ['null', null], [null, null], ['[]', null],
  ];
  for (const [text, expected] of cases) assert.deepEqual(trackerSortFromText(text), expected, String(text));
});

test('days waiting: whole calendar days since sent, only while waiting for an answer', () => {
  const cases = [
    ['submitted', '2026-03-01', '2026-03-10', 9],
    ['followup', '2026-02-20', '2026-03-10', 18],
    ['submitted', '2026-03-10', '2026-03-10', 0],
    ['submitted', '2025-12-31', '2026-01-01', 1],
    ['submitted', '2026-03-29', '2026-03-30', 1],
    ['submitted', '', '2026-03-10', null],
    ['submitted', '2026-02-30', '2026-03-10', null],
    ['submitted', '2026-03-11', '2026-03-10', null],
    ['accepted', '2026-03-01', '2026-03-10', null],
    ['declined', '2026-03-01', '2026-03-10', null],
    ['saved', '2026-03-01', '2026-03-10', null],
  ];
  for (const [status, sent, day, expected] of cases) {
    assert.equal(trackerDaysWaiting({ status, sent }, day), expected, `${status} ${sent} on ${day}`);
  }
});

test('a note shows its first words on one line; the rest waits behind the whole note', () => {
  const long = 'The curator liked the hook but asked for a cleaner mix before adding it to the Friday update.';
  const cases = [
    ['', { preview: '', cut: false }],
    ['  ', { preview: '', cut: false }],
    ['Placed at #3', { preview: 'Placed at #3', cut: false }],
    ['Replied:\nnot this time', { preview: 'Replied: not this time', cut: true }],
    [long, { preview: 'The curator liked the hook but asked for a cleaner mix…', cut: true }],
    ['x'.repeat(61), { preview: 'x'.repeat(60) + '…', cut: true }],
    ['x'.repeat(60), { preview: 'x'.repeat(60), cut: false }],
    // Cut by characters, so an emoji or a right-to-left word stays whole.
    ['🎧'.repeat(70), { preview: '🎧'.repeat(60) + '…', cut: true }],
  ];
  for (const [notes, expected] of cases) assert.deepEqual(trackerNotePreview(notes), expected, JSON.stringify(notes));
});

test('the dialog\'s reply day: shown for an answer, today for a new one, kept when typed, none without an answer', () => {
  const day = '2027-01-04';
  const cases = [
    ['accepted', '', day],
    ['declined', '2027-01-02', '2027-01-02'],
    ['accepted', '2027-02-30', day],
    ['submitted', '2027-01-02', ''],
    ['saved', '', ''],
    ['followup', '', ''],
  ];
  for (const [status, typed, expected] of cases) assert.equal(replyDayForStatus(status, typed, day), expected, `${status} ${typed}`);
  assert.equal(replyDayShown(entryOf('a', 'p', 'accepted', { replied: '2027-01-03' })), '2027-01-03');
  assert.equal(replyDayShown(entryOf('a', 'p', 'submitted', { replied: '2027-01-03' })), '');
  assert.equal(replyDayShown(entryOf('a', 'p', 'declined')), '');
});
