// The campaign across releases: when pitching a playlist again deserves a
// word, what a pitch links to, how answers and notes are recorded, and the
// follow-up setting.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { answerHabit, appendNote, curatorKey, discardReplyQuestion, discardsReply, followUpDays, markEntrySubmitted, pitchLink, pitchWarnings, setEntryStatus } from '../../page/script/model/model-campaign.js';


const DAY = '2026-03-31';

function playlistOf(id, curator, fields = {}) {
  return {
    id, name: `List ${id}`, curator, platform: 'Groover', followers: null, reachLabel: 'Reported audience', rate: null,
    rateType: 'unknown', cost: null, genres: [], focus: '', url: `https://groover.co/${id}`, spotify: '', country: '', note: '',
    featured: false, researchConfidence: null, scenarioStreams: null, redFlag: false, source: 'manual', ...fields,
  };
}

function entryOf(id, songId, playlistId, status, sent, fields = {}) {
  return {
    id, songId, playlistId, status, sent, spent: null, streams: null, listeners: null, playlistUrl: '', notes: '',
    customPitch: null, ...fields,
  };
}

function workspace(entries) {
  return {
    songs: [{ id: 's1', title: 'Night Drive' }, { id: 's2', title: 'Second' }, { id: 's3', title: '  ' }],
    playlists: [
      playlistOf('p1', 'Ann Lee'), playlistOf('p2', 'ann  lee!'), playlistOf('p3', 'Bob'),
      playlistOf('p4', 'Independent curator'), playlistOf('p5', 'independent curator'), playlistOf('p6', ''),
      playlistOf('p7', ''),
      // The same playlist as p1 under another record: same name and curator.
      playlistOf('p1b', 'Ann Lee', { name: 'List p1', url: '' }),
      playlistOf('p8', 'نور الهدى'), playlistOf('p9', 'نور  الهدى'),
    ],
    entries,
  };
}

test('a curator pitched within 30 days, by name, on any playlist and for any release, is named', () => {
  const cases = [
    // [entries, playlist pitched now for s1, expected notices, why]
    [[entryOf('a', 's2', 'p1', 'submitted', '2026-03-22')], 'p2', ["You pitched this curator 9 days ago for 'Second'"], 'same curator by name, other playlist and release'],
    [[entryOf('a', 's1', 'p1', 'accepted', '2026-03-01')], 'p2', ["You pitched this curator 30 days ago for 'Night Drive'; they accepted it"], '30 days is still within; the answer is named'],
    [[entryOf('a', 's2', 'p1', 'declined', '2026-03-22', { replied: '2026-03-25' })], 'p2', ["You pitched this curator 9 days ago for 'Second'; they declined it on 25 March"], 'the answer with its day'],
    [[entryOf('a', 's1', 'p1', 'submitted', '2026-02-28')], 'p2', [], '31 days is not'],
    [[entryOf('a', 's2', 'p1', 'submitted', '2026-03-30')], 'p1', ["You pitched this curator 1 day ago for 'Second'"], 'the same playlist for another release'],
    [[entryOf('a', 's2', 'p1', 'followup', DAY)], 'p2', ["You pitched this curator today for 'Second'"], 'today'],
    [[entryOf('a', 's3', 'p1', 'submitted', '2026-03-29')], 'p2', ["You pitched this curator 2 days ago for 'Untitled release'"], 'an untitled release'],
    [[entryOf('a', 's2', 'p1', 'saved', '2026-03-22')], 'p2', [], 'shortlisted, never sent'],
    [[entryOf('a', 's2', 'p1', 'submitted', '')], 'p2', [], 'no date'],
    [[entryOf('a', 's2', 'p1', 'submitted', '2026-04-02')], 'p2', [], 'a date after today'],
    [[entryOf('a', 's2', 'p1', 'submitted', '2026-02-30')], 'p2', [], 'no real date'],
    [[entryOf('a', 's1', 'p2', 'submitted', '2026-03-22')], 'p2', [], 'the entry being pitched is no earlier pitch'],
    [[entryOf('a', 's2', 'p3', 'submitted', '2026-03-22')], 'p2', [], 'another curator'],
    [[entryOf('a', 's2', 'p4', 'submitted', '2026-03-22')], 'p5', [], 'the stand-in for no curator names no one'],
    [[entryOf('a', 's2', 'p6', 'submitted', '2026-03-22')], 'p7', [], 'an empty curator names no one'],
    [[entryOf('a', 's2', 'p8', 'submitted', '2026-03-22')], 'p9', ["You pitched this curator 9 days ago for 'Second'"], 'names in any script'],
    [[entryOf('a', 'gone', 'p1', 'submitted', '2026-03-22'), entryOf('b', 's2', 'gone', 'submitted', '2026-03-22')], 'p2', [], 'a release or playlist no longer there'],
    [[entryOf('a', 's2', 'p1', 'submitted', '2026-03-10'), entryOf('b', 's1', 'p1', 'submitted', '2026-03-25'), entryOf('c', 's3', 'p1', 'submitted', '2026-03-25')], 'p2',
      ["You pitched this curator 6 days ago for 'Night Drive'"], 'the latest, the first of a day'],
  ];
  for (const [entries, target, expected, why] of cases) {
    assert.deepEqual(pitchWarnings(workspace(entries), target, 's1', DAY), expected, why);
  }
});

test('a playlist that declined this release says so, with the day the answer was recorded', () => {
  const cases = [
    [[entryOf('a', 's1', 'p1', 'declined', '2026-01-02', { replied: '2026-01-20' })], 'p1', ["This playlist declined 'Night Drive' on 20 January"]],
    [[entryOf('a', 's1', 'p1', 'declined', '2026-01-02')], 'p1', ["This playlist declined 'Night Drive'"]],
    // The same playlist kept as a second record.
    [[entryOf('a', 's1', 'p1', 'declined', '', { replied: '2025-12-20' })], 'p1b', ["This playlist declined 'Night Drive' on 20 December 2025"]],
    // Another release's answer, another playlist of the curator: not this playlist's answer to this release.
    [[entryOf('a', 's2', 'p1', 'declined', '2026-01-02')], 'p1', []],
    [[entryOf('a', 's1', 'p2', 'declined', '2026-01-02')], 'p1', []],
    // Both at once: the answer first.
    [[entryOf('a', 's1', 'p1', 'declined', '2026-03-20', { replied: '2026-03-25' }), entryOf('b', 's2', 'p2', 'submitted', '2026-03-28')], 'p1',
      ["This playlist declined 'Night Drive' on 25 March", "You pitched this curator 3 days ago for 'Second'"]],
  ];
  for (const [entries, target, expected] of cases) assert.deepEqual(pitchWarnings(workspace(entries), target, 's1', DAY), expected, JSON.stringify(entries[0]));
  assert.deepEqual(pitchWarnings(workspace([]), 'nope', 's1', DAY), []);
});

test('curator names are one curator whatever their case, spacing or punctuation', () => {
  const key = (curator) => curatorKey({ curator });
  assert.equal(key('Ann Lee'), key(' ann-lee. '));
  assert.notEqual(key('Ann Lee'), key('Ann Leeds'));
  assert.equal(key('Independent Curator'), '');
  assert.equal(key(''), '');
  const record = { curator: 'One' };
  assert.equal(curatorKey(record), 'one');
  record.curator = 'Two';
  assert.equal(curatorKey(record), 'two', 'a renamed curator is read again');
});

test('a pitch links to the song without tracking parameters', () => {
  const cases = [
    ['https://open.spotify.com/track/abc?si=123abc', 'https://open.spotify.com/track/abc'],
    [' https://open.spotify.com/track/abc?si=1&context=x ', 'https://open.spotify.com/track/abc?context=x'],
    ['https://youtu.be/x?utm_source=share&utm_medium=copy&t=42', 'https://youtu.be/x?t=42'],
    ['https://soundcloud.com/a/b?fbclid=1&GCLID=2&igshid=3', 'https://soundcloud.com/a/b'],
    ['https://open.spotify.com/track/abc', 'https://open.spotify.com/track/abc'],
    ['https://open.spotify.com/track/abc?sid=1', 'https://open.spotify.com/track/abc?sid=1'],
    ['', ''],
    ['not a link?si=1', 'not a link?si=1'],
  ];
  for (const [input, expected] of cases) assert.equal(pitchLink(input), expected, input);
});

test('a final answer keeps the day it was recorded; other statuses and the same answer again do not', () => {
  const own = entryOf('a', 's1', 'p1', 'submitted', '2026-03-01');
  setEntryStatus(own, 'followup', '2026-03-05');
  assert.equal(Object.hasOwn(own, 'replied'), false);
  setEntryStatus(own, 'declined', '2026-03-06');
  setEntryStatus(own, 'declined', '2026-03-09');
  assert.deepEqual([own.status, own.replied], ['declined', '2026-03-06']);
  setEntryStatus(own, 'accepted', '2026-03-10');
  assert.deepEqual([own.status, own.replied], ['accepted', '2026-03-10']);
  assert.equal(appendNote('', 'a'), 'a');
  assert.equal(appendNote('a', 'b'), 'a\nb');
  assert.equal(appendNote('x'.repeat(9999), 'yz').length, 10000);
});

test('marking a pitch submitted dates it once and logs the review fee only where no amount is', () => {
  const cases = [
    ['a fee and nothing logged', { status: 'saved', sent: '', spent: null }, 9, { status: 'submitted', sent: DAY, spent: 9 }],
    ['a free review logs zero', { status: 'saved', sent: '', spent: null }, 0, { status: 'submitted', sent: DAY, spent: 0 }],
    ['an amount logged stays', { status: 'saved', sent: '', spent: 4.5 }, 9, { status: 'submitted', sent: DAY, spent: 4.5 }],
    ['a logged zero stays', { status: 'saved', sent: '', spent: 0 }, 9, { status: 'submitted', sent: DAY, spent: 0 }],
    ['no fee known leaves it unknown', { status: 'saved', sent: '', spent: null }, null, { status: 'submitted', sent: DAY, spent: null }],
    ['a declined entry goes back, its first date kept', { status: 'declined', sent: '2026-01-02', spent: null }, 6,
      { status: 'submitted', sent: '2026-01-02', spent: 6 }],
  ];
  for (const [what, own, cost, expected] of cases) {
    markEntrySubmitted(own, playlistOf('p', 'Sam', { cost }), DAY);
    assert.deepEqual(own, expected, what);
  }
});

test('the follow-up setting: 7 days unless set, whole days from 3 to 30', () => {
  const cases = [[undefined, 7], [null, 7], ['x', 7], [3, 3], [2, 3], [30, 30], [45, 30], [9.5, 10], ['12', 12]];
  for (const [value, days] of cases) assert.equal(followUpDays({ followUpDays: value }), days, String(value));
});

test('a status that would discard a recorded answer is caught, whatever asks for it; nothing else is', () => {
  const statuses = ['saved', 'submitted', 'followup', 'accepted', 'declined'];
  for (const from of statuses) {
    for (const to of statuses) {
      const answered = from === 'accepted' || from === 'declined';
      const pending = to !== 'accepted' && to !== 'declined';
      assert.equal(discardsReply(entryOf('a', 's1', 'p1', from, ''), to), answered && pending, `${from} → ${to}`);
    }
  }
  assert.equal(discardsReply(undefined, 'submitted'), false, 'no entry yet: nothing to lose');
  const own = entryOf('a', 's1', 'p1', 'accepted', '2026-03-01', { replied: '2026-03-03' });
  assert.equal(discardReplyQuestion(own, 'submitted', DAY), 'This pitch is recorded as Accepted on 3 March. Change it to Submitted and discard that reply?');
  assert.equal(discardReplyQuestion({ ...own, status: 'declined', replied: '2025-12-30' }, 'saved', DAY),
    'This pitch is recorded as Declined on 30 December 2025. Change it to Saved and discard that reply?');
  assert.equal(discardReplyQuestion({ ...own, replied: undefined }, 'followup', DAY), 'This pitch is recorded as Accepted. Change it to Follow up and discard that reply?');
});

test('an answer taken back leaves no reply day behind', () => {
  const own = entryOf('a', 's1', 'p1', 'declined', '2026-03-01', { replied: '2026-03-03' });
  setEntryStatus(own, 'submitted', '2026-03-09');
  assert.deepEqual([own.status, Object.hasOwn(own, 'replied')], ['submitted', false]);
  markEntrySubmitted(own, null, '2026-03-10');
  assert.equal(own.sent, '2026-03-01');
});

test('how a curator answers the artist, over their other playlists and releases', () => {
  const cases = [
    [[], 'p1', ''],
    [[entryOf('a', 's2', 'p2', 'saved', '')], 'p1', '', 'a shortlisted playlist was never pitched'],
    [[entryOf('a', 's2', 'p2', 'submitted', '2026-03-01')], 'p1', 'This curator has not answered your 1 pitch yet.'],
    [[entryOf('a', 's2', 'p2', 'declined', '2026-01-01', { replied: '2026-01-05' }), entryOf('b', 's3', 'p1', 'accepted', '2026-02-01', { replied: '2026-02-03' }),
      entryOf('c', 's2', 'p1', 'submitted', '2026-03-01')], 'p1', 'This curator answered 2 of your 3 pitches (1 accepted), usually within 2 days.'],
    [[entryOf('a', 's1', 'p1', 'declined', '2026-01-01', { replied: '2026-01-05' })], 'p1', '', 'the pitch being written is no history'],
    [[entryOf('a', 's2', 'p4', 'declined', '2026-01-01')], 'p5', '', 'no curator name, no one to speak of'],
    [[entryOf('a', 's2', 'p3', 'declined', '2026-01-01')], 'p1', '', 'another curator'],
  ];
  for (const [entries, target, expected, why] of cases) assert.equal(answerHabit(workspace(entries), target, 's1'), expected, why || expected);
});
