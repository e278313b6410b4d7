// Follow-ups: which entries are due on a day (the N-day edge, month and
// year ends, snoozes), what marking, snoozing and closing record, and the
// follow-up text built from the song and the first pitch.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { starter } from '../../page/script/model/model-state.js';
import { today } from '../../page/script/model/model-values.js';
import { state, storeReplace } from '../../page/script/model/store.js';
import { closeNoReply, dueFollowUps, followUpLine, markFollowedUp, snoozeFollowUp } from '../../page/script/sections/followup-logic.js';
import { makeFollowUp, makePitch } from '../../page/script/sections/pitch-logic.js';


function entryOf(id, status, sent, fields = {}) {
  return {
    id, songId: 'song1', playlistId: 'heartbreak', status, sent, spent: null, streams: null, listeners: null,
    playlistUrl: '', notes: '', customPitch: null, ...fields,
  };
}

function workspace(entries, fields = {}) {
  storeReplace({ ...starter(), ...fields, entries });
  state.songs[0].title = 'Night Drive';
  return state;
}

const due = (entries, day, fields) => dueFollowUps(workspace(entries, fields), day).map((row) => [row.entry.id, row.kind]);

test('submitted entries are due N days after they were sent, counted on the calendar', () => {
  const cases = [
    // [day, sent, N, due?]
    ['2026-03-01', '2026-02-22', undefined, true],
    ['2026-03-01', '2026-02-23', undefined, false],
    ['2026-01-03', '2025-12-27', undefined, true],
    ['2026-01-03', '2025-12-28', undefined, false],
    ['2024-03-01', '2024-02-27', 3, true],
    ['2024-03-01', '2024-02-28', 3, false],
    ['2026-03-31', '2026-03-01', 30, true],
    ['2026-03-31', '2026-03-02', 30, false],
    ['2026-03-01', '2026-02-19', 10, true],
    ['2026-03-01', '2026-02-20', 10, false],
    // A setting out of range reads as its nearest bound.
    ['2026-03-01', '2026-02-26', 1, true],
    ['2026-03-01', '2026-02-27', 1, false],
    // No date, no real date, a date to come: never due.
    ['2026-03-01', '', undefined, false],
    ['2026-03-01', '2026-02-30', undefined, false],
    ['2026-03-01', '2026-03-09', undefined, false],
  ];
  for (const [day, sent, days, expected] of cases) {
    const fields = days === undefined ? {} : { followUpDays: days };
    assert.deepEqual(due([entryOf('a', 'submitted', sent)], day, fields), expected ? [['a', 'due']] : [], `${sent} on ${day}, N ${days}`);
  }
});

test('only entries waiting for a reply, of a song and playlist that exist, unless snoozed past the day', () => {
  const day = '2026-03-20';
  const entries = [
    entryOf('saved', 'saved', '2026-03-01'),
    entryOf('accepted', 'accepted', '2026-03-01', { playlistId: 'fog' }),
    entryOf('declined', 'declined', '2026-03-01', { playlistId: 'run' }),
    entryOf('gonePlaylist', 'submitted', '2026-03-01', { playlistId: 'gone' }),
    entryOf('goneSong', 'submitted', '2026-03-01', { songId: 'gone' }),
    entryOf('snoozed', 'submitted', '2026-03-01', { playlistId: 'box', snoozed: '2026-03-21' }),
    entryOf('snoozeOver', 'submitted', '2026-03-02', { playlistId: 'sad', snoozed: '2026-03-20' }),
    entryOf('kept', 'submitted', '2026-03-01', { playlistId: 'trap' }),
  ];
  assert.deepEqual(due(entries, day), [['kept', 'due'], ['snoozeOver', 'due']]);
});

test('an entry in follow-up is offered closing 14 days after the nudge, or after sending when the nudge has no date', () => {
  const day = '2026-04-10';
  const cases = [
    [{ followedUp: '2026-03-27' }, true],
    [{ followedUp: '2026-03-28' }, false],
    [{}, true],
    [{ sent: '2026-03-28' }, false],
    [{ sent: '', followedUp: '' }, false],
  ];
  for (const [fields, expected] of cases) {
    const own = entryOf('f', 'followup', fields.sent ?? '2026-03-01', fields);
    assert.deepEqual(due([own], day), expected ? [['f', 'close']] : [], JSON.stringify(fields));
  }
});

test('oldest submission first, one day in the entries\' order; each row says how long it waited', () => {
  const entries = [
    entryOf('c', 'submitted', '2026-03-05', { playlistId: 'fog' }),
    entryOf('a', 'followup', '2026-02-01', { playlistId: 'run', followedUp: '2026-02-10' }),
    entryOf('b1', 'submitted', '2026-03-01', { playlistId: 'box' }),
    entryOf('b2', 'submitted', '2026-03-01', { playlistId: 'sad' }),
  ];
  const rows = dueFollowUps(workspace(entries), '2026-03-13');
  assert.deepEqual(rows.map((row) => row.entry.id), ['a', 'b1', 'b2', 'c']);
  assert.deepEqual(rows.map(followUpLine), [
    'Night Drive · 40 days waiting · followed up 31 days ago',
    'Night Drive · 12 days waiting', 'Night Drive · 12 days waiting', 'Night Drive · 8 days waiting',
  ]);
  assert.deepEqual(dueFollowUps(workspace(entries), 'not a day'), []);
});

test('marking, snoozing and closing record what they did, in load order', () => {
  workspace([]);
  const own = entryOf('a', 'submitted', '2026-02-20', { snoozed: '2026-02-28' });
  markFollowedUp(own, '2026-03-01');
  assert.deepEqual([own.status, own.sent, own.followedUp, Object.hasOwn(own, 'snoozed')], ['followup', '2026-02-20', '2026-03-01', false]);
  snoozeFollowUp(own, '2026-02-27');
  assert.equal(own.snoozed, '2026-03-02', 'three days on, across the month end');
  closeNoReply(own, '2026-03-20');
  assert.deepEqual([own.status, own.replied, own.notes, Object.hasOwn(own, 'snoozed')], ['declined', '2026-03-20', 'Closed as no reply on 2026-03-20', false]);
  assert.deepEqual(Object.keys(own).slice(-2), ['followedUp', 'replied']);
});

test('the follow-up text: the first pitch\'s greeting and sign-off, the song, the day it was sent, a clean link', () => {
  workspace([]);
  Object.assign(state.songs[0], { url: 'https://open.spotify.com/track/abc?si=xyz' });
  const record = state.playlists.find((p) => p.id === 'heartbreak');
  const own = entryOf('a', 'submitted', '2026-03-01');
  const template = makePitch(record);
  assert.equal(makeFollowUp(record, own), [
    template.split('\n')[0],
    `I'm following up on my song “Night Drive”, which I sent you on 1 March${today().startsWith('2026') ? '' : ' 2026'}. I know you hear a lot of music, so I wanted to make sure it reached you.`,
    'Listen: https://open.spotify.com/track/abc',
    'If it isn\'t the right fit, a short reply helps me too. Thanks for your time!',
    '— Vero Lanz',
  ].join('\n\n'));

  own.customPitch = 'Hi Sam,\n\nHere is my song.\n\nBest, Vero\n— V.L.';
  own.sent = '';
  const text = makeFollowUp(record, own).split('\n\n');
  assert.deepEqual([text[0], text[1].slice(0, 52), text.at(-1)], ['Hi Sam,', 'I\'m following up on my song “Night Drive”, which I s', '— V.L.']);
  assert.ok(text[1].includes('which I sent you. I know'));

  // A first pitch without a greeting of its own: the template's.
  own.customPitch = 'Listen to this!';
  assert.equal(makeFollowUp(record, own).split('\n\n')[0], template.split('\n')[0]);
});
