// The Tracker's status filter and the entry dialog's reading of its fields.
import assert from 'node:assert/strict';
import test from 'node:test';

import { loadPageLogic } from './support/page_script.mjs';

const scope = loadPageLogic();
const { starter, trackerRows, entryFromForm, entryFormValues } = globalThis;

function entryOf(id, playlistId, status, fields = {}) {
  return {
    id, songId: 'song1', playlistId, status, sent: '', spent: null, streams: null, listeners: null, playlistUrl: '',
    notes: '', customPitch: null, ...fields,
  };
}

test('the filter offers every stage and the groups the figures count, and an empty value shows all', () => {
  assert.deepEqual(scope('TRACK_FILTERS'), [
    ['', 'All stages'], ['saved', 'Saved'], ['submitted', 'Submitted'], ['accepted', 'Accepted'], ['declined', 'Declined'],
    ['followup', 'Follow up'], ['sent', 'All sent'], ['waiting', 'Waiting on reply'], ['spent', 'Spend logged'],
    ['streams', 'Streams logged'], ['listeners', 'Listeners logged'],
  ]);
});

test('the rows are the release\'s entries in stored order, filtered by exact status', () => {
  globalThis.state = starter();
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
  globalThis.state = starter();
  state.entries.push(
    entryOf('1', 'run', 'saved', { spent: 0, streams: 0 }), entryOf('2', 'fog', 'submitted', { spent: 6 }),
    entryOf('3', 'sad', 'followup', { listeners: 40 }), entryOf('4', 'box', 'accepted', { streams: 900, listeners: 80, spent: 9 }),
    entryOf('5', 'trap', 'declined'),
  );
  const ids = (filter) => trackerRows(filter).map((own) => own.id);
  const counts = globalThis.numbers();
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
