// The calendar file, read back by Mozilla's iCalendar parser (ical.js, the
// one Thunderbird uses): all-day events for the plans and the follow-ups,
// texts escaped, long lines folded by octets without cutting a character,
// the same UIDs in every export, and nothing personal beyond titles and dates.
import assert from 'node:assert/strict';
import test from 'node:test';

import ICAL from 'ical.js';

import './support/page_logic.mjs';
import { starter } from '../../page/script/model/model-state.js';
import { calendarEvents, calendarText, foldLine, icalText } from '../../page/script/sections/calendar-logic.js';
import { moveStep, tickStep } from '../../page/script/sections/plan-logic.js';


const DAY = '2027-01-04';
const LONG_TITLE = 'Ночной город 🌙 שיר הלילה — '.repeat(4).trim();

function workspace() {
  const songOf = (id, title, releaseDate) => ({ id, title, url: 'https://open.spotify.com/track/private1', genre: 'Trap', mood: 'secret mood', about: 'my phone is 555-0100', ...(releaseDate ? { releaseDate } : {}) });
  const entryOf = (id, songId, playlistId, status, sent, fields = {}) => ({
    id, songId, playlistId, status, sent, spent: null, streams: null, listeners: null, playlistUrl: '',
    notes: 'curator email jane@example.com', customPitch: 'Hey Jane', ...fields,
  });
  const base = starter();
  base.artist = 'Private Artist Name';
  base.playlists[0].curator = 'Jane Curator';
  return {
    ...base,
    songs: [
      songOf('s,1', 'Rain, Wind; Fire\nPart 2 \\ B-side', '2027-02-01'),
      songOf('s2', LONG_TITLE, '2027-03-01'),
      songOf('s3', 'No date yet', ''),
    ],
    activeSong: 's,1',
    entries: [
      entryOf('e1', 's,1', base.playlists[0].id, 'submitted', '2026-12-30'),
      entryOf('e2', 's2', base.playlists[1].id, 'submitted', '2026-12-20', { snoozed: '2027-01-06' }),
      entryOf('e3', 's3', base.playlists[2].id, 'declined', '2026-12-01'),
      entryOf('e4', 's3', base.playlists[3].id, 'saved', ''),
    ],
  };
}

function parsed(text) {
  const calendar = new ICAL.Component(ICAL.parse(text));
  return calendar.getAllSubcomponents('vevent').map((component) => {
    const event = new ICAL.Event(component);
    return {
      uid: event.uid, summary: event.summary, description: event.description, allDay: event.startDate.isDate,
      start: event.startDate.toString(), end: event.endDate.toString(), sequence: event.sequence,
    };
  });
}

test('texts escaped as the standard asks', () => {
  const cases = [
    ['plain', 'plain'],
    ['a, b', 'a\\, b'],
    ['a; b', 'a\\; b'],
    ['back\\slash', 'back\\\\slash'],
    ['one\ntwo\r\nthree\rfour', 'one\\ntwo\\nthree\\nfour'],
    [null, ''],
  ];
  for (const [text, expected] of cases) assert.equal(icalText(text), expected, JSON.stringify(text));
});

test('long lines folded at 75 octets of UTF-8, never inside a character', () => {
  for (const line of ['SUMMARY:' + 'é'.repeat(80), 'SUMMARY:' + '🌙'.repeat(40), 'DESCRIPTION:' + 'a'.repeat(74) + '日本', 'DESCRIPTION:' + 'plain words '.repeat(30), 'X:' + 'b'.repeat(73), 'UID:short']) {
    const physical = foldLine(line).split('\r\n');
    for (const [i, part] of physical.entries()) {
      assert.ok(Buffer.byteLength(part, 'utf8') <= 75, part);
      assert.ok(!/[\ud800-\udbff]$|^ ?[\udc00-\udfff]/.test(part), 'a character cut in two');
      if (i > 0) assert.equal(part[0], ' ');
    }
    assert.equal(physical.map((part, i) => (i ? part.slice(1) : part)).join(''), line);
  }
});

test('the file as a calendar reads it: every step and follow-up an all-day event', () => {
  const text = calendarText(workspace(), DAY, new Date('2027-01-04T10:20:30Z'));
  assert.ok(text.endsWith('\r\n'));
  assert.equal(text.replace(/\r\n/g, '').search(/[\r\n]/), -1, 'every line ends in CRLF');
  for (const line of text.split('\r\n')) assert.ok(Buffer.byteLength(line, 'utf8') <= 75, line);
  assert.ok(text.includes('Rain\\, Wind\\; Fire\\nPart 2 \\\\ B-side'));

  const events = parsed(text);
  // Seven steps for each of the two releases with a date, one follow-up
  // for each submission: nothing for the release without a date, the
  // declined and the saved entry.
  assert.equal(events.length, 16);
  assert.ok(events.every((event) => event.allDay));
  assert.equal(new Set(events.map((event) => event.uid)).size, 16);
  const byUid = new Map(events.map((event) => [event.uid, event]));

  const release = byUid.get('plan/s%2C1/release@trackwell');
  assert.equal(release.summary, 'Release day · Rain, Wind; Fire\nPart 2 \\ B-side');
  assert.deepEqual([release.start, release.end], ['2027-02-01', '2027-02-02']);
  assert.match(release.description, /^Check that the song is live.*\nIn Trackwell: Open Tracker\.$/s);
  const editorial = byUid.get('plan/s2/editorial@trackwell');
  assert.equal(editorial.summary, "Pitch the streaming service's editors · " + LONG_TITLE);
  assert.equal(editorial.start, '2027-02-01');
  assert.equal(byUid.get('followup/e1@trackwell').start, '2027-01-06');
  assert.equal(byUid.get('followup/e1@trackwell').summary, 'Follow up: ' + workspace().playlists[0].name + ' · Rain, Wind; Fire\nPart 2 \\ B-side');
  // Snoozed past its due day: the day the snooze ends.
  assert.equal(byUid.get('followup/e2@trackwell').start, '2027-01-06');

  for (const personal of ['Private Artist Name', 'Jane', 'jane@example.com', '555-0100', 'secret mood', 'open.spotify.com', 'Hey']) {
    assert.ok(!text.includes(personal), personal + ' stays out of the file');
  }
});

test('two exports give every event the same UID, a later one a higher sequence', () => {
  const first = workspace();
  const before = parsed(calendarText(first, DAY, new Date('2027-01-04T10:00:00Z')));
  const second = workspace();
  tickStep(second.songs[0], 'editorial', true, DAY);
  moveStep(second, second.songs[1], 'week', '2027-03-10');
  second.songs[1].releaseDate = '2027-03-05';
  const after = parsed(calendarText(second, '2027-01-05', new Date('2027-01-05T09:00:00Z')));
  assert.deepEqual(after.map((event) => event.uid), before.map((event) => event.uid));
  assert.ok(after.every((event, i) => event.sequence > before[i].sequence));
  const changed = (uid) => [before, after].map((events) => events.find((event) => event.uid === uid));
  const [editorialBefore, editorialAfter] = changed('plan/s%2C1/editorial@trackwell');
  assert.equal(editorialAfter.summary, '✓ ' + editorialBefore.summary);
  assert.deepEqual(changed('plan/s2/release@trackwell').map((event) => event.start), ['2027-03-01', '2027-03-05']);
  assert.deepEqual(changed('plan/s2/week@trackwell').map((event) => event.start), ['2027-03-08', '2027-03-14'], 'a moved step keeps its distance to release day');
  assert.equal(calendarEvents({ ...starter(), entries: [] }, DAY).length, 0, 'a workspace without dates has no events');
});
