// The Automation page's rules: replies read into response events, their
// fingerprints, matching to submissions, the review queue, the inbox poll's
// decisions and the files it offers; and the update panel's status texts.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { playlistSigns } from '../../page/script/model/model-health.js';
import { sanitizeState, starter } from '../../page/script/model/model-state.js';
import { today } from '../../page/script/model/model-values.js';
import { state, storeReplace } from '../../page/script/model/store.js';
import { addProcessed, applyApproval, applyInboxEvents, approvalCheck, automationStats, closeQueueRecord, entryMatcher, exampleReport, fingerprintOf, forwardingConfirmation, idReferenceRows, importedEvents, inboxFingerprint, inboxRefusal, inboxRefusedText, MATCH_LIST_ALL_LIMIT, matchEvent, matchEventScan, matchOptions, matchQueueRecord, matchReleaseFor, matchReleaseOptions, queueRows, readResponse, settledEventIds, stageInto, stagedText, submissionCount, submissionOptions, unpackEvents, updateCheckFailureText, updateCheckText } from '../../page/script/sections/automation-logic.js';


test('a newer release names its version and notes and asks for trust', () => {
  assert.equal(
    updateCheckText({ available: true, current: '0.2.1', version: '0.3.0', notes: 'Faster sync.' }),
    'Version 0.3.0 is available. Faster sync. Install only if you trust the published release.',
  );
});

test('a newer release without notes', () => {
  assert.equal(
    updateCheckText({ available: true, current: '0.2.1', version: '0.3.0', notes: '' }),
    'Version 0.3.0 is available.  Install only if you trust the published release.',
  );
});

test('no newer release names the running version', () => {
  assert.equal(updateCheckText({ available: false, current: '0.2.1', version: '0.2.1', notes: 'x' }),
    'App is up to date (version 0.2.1).');
});

test('a failed check says why and that work can go on', () => {
  assert.equal(updateCheckFailureText('Connect the Trackwell online service to check updates'),
    'Cannot check updates: Connect the Trackwell online service to check updates. You can continue using Trackwell.');
});

// ---- Replies: reading, fingerprints, matching, the queue and the inbox ----


const DAY = '2026-03-04';

function entryOf(id, songId, playlistId, status = 'submitted', fields = {}) {
  return {
    id, songId, playlistId, status, sent: '', spent: null, streams: null, listeners: null, playlistUrl: '', notes: '',
    customPitch: null, ...fields,
  };
}

// Two songs; entries of both on "fog", one on "run", one whose playlist is gone.
function workspace() {
  const doc = starter();
  doc.songs = [
    { id: 'song1', title: ' Night Drive ', url: '', genre: 'Trap', mood: '', about: '' },
    { id: 'song2', title: 'Day Ride', url: '', genre: 'Trap', mood: '', about: '' },
  ];
  doc.entries = [
    entryOf('e1', 'song1', 'fog'),
    entryOf('e2', 'song2', 'fog', 'accepted'),
    entryOf('e3', 'song1', 'run', 'saved'),
    entryOf('e4', 'song1', 'gone', 'submitted'),
  ];
  storeReplace(doc);
  return doc;
}

const fogName = () => state.playlists.find((p) => p.id === 'fog').name;

test('each field of a reply is the first non-empty of its keys, capped and cleaned', () => {
  const cases = [
    [{}, { source: 'External', eventId: '', status: '', message: '', submissionId: '', songId: '', playlistId: '',
      songTitle: '', playlistName: '', playlistUrl: '', date: '', label: 'Unknown playlist' }],
    [{ source: '', platform: 'Groover', event_id: 0, eventId: false, message_id: ' m-1 ', status: null, decision: ' Added ' },
      { source: 'Groover', eventId: 'm-1', status: 'accepted' }],
    [{ message: '', feedback: 'Nice', body: 'x', submission_id: '', submissionId: ' e1 ', entry_id: 'e9' },
      { message: 'Nice', submissionId: 'e1' }],
    [{ song_id: ' s ', songId: 't', playlist_id: '', playlistId: ' p ' }, { songId: 's', playlistId: 'p' }],
    [{ song: '  Night DRIVE ', playlist_name: ' Fog LIGHTS ' }, { songTitle: 'night drive', playlistName: 'fog lights', label: ' Fog LIGHTS ' }],
    [{ playlist_url: 'http://open.spotify.com/x', playlistUrl: 'https://a.example/b' }, { playlistUrl: '' }],
    [{ playlistUrl: 'HTTPS://A.example' }, { playlistUrl: 'https://a.example/' }],
    [{ date: '', timestamp: '2026-01-02T03:04:05Z' }, { date: '2026-01-02T03:04:05Z' }],
    [{ submission_id: 'e7' }, { label: 'e7', submissionId: 'e7' }],
    [{ status: 'Accepted by curator' }, { status: '' }],
  ];
  for (const [item, expected] of cases) {
    const read = readResponse(item);
    for (const [field, value] of Object.entries(expected)) assert.equal(read[field], value, `${JSON.stringify(item)}: ${field}`);
  }
  const long = readResponse({
    source: 's'.repeat(200), event_id: ' ' + 'i'.repeat(300), message: 'm'.repeat(2100), submission_id: 'x'.repeat(200),
    song: 'T'.repeat(300), date: 'd'.repeat(100), playlist: 'p'.repeat(200),
  });
  assert.deepEqual(
    [long.source.length, long.eventId.length, long.message.length, long.submissionId.length, long.songTitle.length, long.date.length, long.label.length],
    [160, 219, 2000, 128, 220, 80, 180],
  );
  assert.equal(long.songTitle, 't'.repeat(220));
});

test('a fingerprint is source and id, else the reply\'s content cut to 1,300', () => {
  assert.equal(fingerprintOf({ source: 'Groover', event_id: ' a1 ', status: 'accepted' }), '["Groover","a1"]');
  assert.equal(fingerprintOf({ event_id: 'a1' }), '["External","a1"]');
  assert.equal(
    fingerprintOf({ platform: 'SubmitHub', entry_id: 'e1', playlist_name: 'Fog', song: ' Night ', decision: 'placed', body: 'Yes', timestamp: 'Mon' }),
    '["SubmitHub","e1","Fog"," Night ","accepted","Yes","Mon"]',
  );
  // The three naming fields go in unchanged, numbers as numbers.
  assert.equal(fingerprintOf({ submission_id: 42, playlist_id: 'p', status: 'declined' }), '["External",42,"p","","declined","",""]');
  assert.equal(fingerprintOf({ playlist: 'P', playlist_id: 'pid' }), '["External","","pid","","","",""]');
  const long = fingerprintOf({ message: 'x'.repeat(1900), status: 'accepted' });
  assert.equal(long.length, 1300);
  assert.ok(long.startsWith('["External","","","","accepted","xxx'));
  // Two replies that differ only past the cut are the same reply.
  assert.equal(fingerprintOf({ message: 'x'.repeat(1900) + 'a' }), fingerprintOf({ message: 'x'.repeat(1900) + 'b' }));
  // Inbox events: as received, without trimming.
  assert.equal(inboxFingerprint({ source: 'forwarded-email', event_id: ' m1' }), '["forwarded-email"," m1"]');
});

test('matching names the entries a reply identifies, in entries order', () => {
  workspace();
  const cases = [
    ['nothing that identifies', {}, []],
    ['a song title alone', { song: 'Night Drive' }, []],
    ['a song id alone', { song_id: 'song1' }, []],
    ['a playlist name alone', { playlist: fogName() }, []],
    ['a submission id', { submission_id: 'e3' }, ['e3']],
    ['an unknown submission id', { submission_id: 'nope' }, []],
    ['a submission id whose playlist is gone', { submission_id: 'e4' }, []],
    ['a submission id and another song', { submission_id: 'e1', song_id: 'song2' }, []],
    ['a playlist id used by two songs', { playlist_id: 'fog' }, ['e1', 'e2']],
    ['a playlist id and a song id', { playlist_id: 'fog', song_id: 'song2' }, ['e2']],
    ['a playlist id and a song title', { playlist_id: 'fog', song: 'night drive' }, ['e1']],
    ['song and playlist names, any case and blanks', { song: ' NIGHT drive', playlist: ` ${fogName().toUpperCase()} ` }, ['e1']],
    ['names of a pair with no entry', { song: 'Day Ride', playlist_name: 'Run It Up: Motivation Trap' }, []],
    ['a playlist id with no entry', { playlist_id: 'box' }, []],
  ];
  for (const [what, reply, ids] of cases) {
    assert.deepEqual(matchEvent(reply).map((e) => e.id), ids, what);
    assert.deepEqual(matchEventScan(state, readResponse(reply)).map((e) => e.id), ids, `${what} (scan)`);
  }
});

test('the indexed matching finds what the plain reading of the rule finds', () => {
  const doc = starter();
  doc.songs = [0, 1, 2].map((i) => ({ id: `s${i}`, title: i === 2 ? 'Same' : `Song ${i}`, url: '', genre: 'Trap', mood: '', about: '' }));
  doc.songs.push({ id: 's3', title: ' same ', url: '', genre: 'Trap', mood: '', about: '' });
  doc.playlists[1].name = doc.playlists[0].name;
  let k = 0;
  for (const s of doc.songs) for (const p of doc.playlists.slice(0, 6)) doc.entries.push(entryOf(`e${k++}`, s.id, p.id));
  doc.entries.push(entryOf('orphan', 's9', 'fog'));
  storeReplace(doc);
  const matcher = entryMatcher(doc);
  const replies = [];
  for (const sub of ['', 'e3', 'e20', 'orphan', 'zz']) {
    for (const songId of ['', 's1', 's3', 's9']) {
      for (const playlistId of ['', 'fog', 'rapstars', 'none']) {
        for (const [song, list] of [['', ''], ['same', doc.playlists[0].name], ['Song 1', ''], ['', doc.playlists[2].name]]) {
          replies.push({ submission_id: sub, song_id: songId, playlist_id: playlistId, song, playlist: list });
        }
      }
    }
  }
  for (const reply of replies) {
    const read = readResponse(reply);
    assert.deepEqual(matcher.match(read).map((e) => e.id), matchEventScan(doc, read).map((e) => e.id), JSON.stringify(reply));
  }
  // An entry added while in use is found too.
  const added = entryOf('late', 's0', 'box');
  doc.entries.push(added);
  matcher.add(added);
  assert.deepEqual(matcher.match(readResponse({ playlist_id: 'box' })).map((e) => e.id), ['late']);
});

test('processedEvents keeps the last 3,000 fingerprints', () => {
  const doc = starter();
  doc.processedEvents = Array.from({ length: 2999 }, (_, i) => `f${i}`);
  addProcessed(doc, 'a');
  assert.equal(doc.processedEvents.length, 3000);
  addProcessed(doc, 'b');
  assert.equal(doc.processedEvents.length, 3000);
  assert.deepEqual([doc.processedEvents[0], doc.processedEvents.at(-2), doc.processedEvents.at(-1)], ['f1', 'a', 'b']);
});

test('staging adds new replies with their match and counts duplicates and skipped rows', () => {
  const doc = workspace();
  const counts = stageInto(doc, [
    { event_id: 'x1', source: 'Groover', submission_id: 'e1', status: 'accepted', message: 'Added!', playlist_url: 'https://open.spotify.com/playlist/abc', date: DAY },
    { song: 'night drive', playlist: 'No Such List', status: 'declined' },
    { playlist_id: 'fog', status: 'accepted' },
    null, 'text', ['array'], 7,
    { source: 'Groover', song: 'x' },
    { event_id: 'x1', source: 'Groover', status: 'declined' },
  ]);
  assert.deepEqual(counts, { added: 3, dups: 1, invalid: 5 });
  assert.equal(stagedText(counts), '3 staged · 1 duplicates · 5 skipped');
  const [first, second, third] = doc.autoQueue;
  assert.deepEqual({ ...first, key: 'k' }, {
    key: 'k', fingerprint: '["Groover","x1"]', eventId: 'x1', entryId: 'e1', issue: '', status: 'accepted', source: 'Groover',
    message: 'Added!', playlistUrl: 'https://open.spotify.com/playlist/abc', timestamp: DAY, label: 'e1',
  });
  assert.match(first.key, /^[0-9a-z]+$/);
  assert.deepEqual([second.entryId, second.issue, second.label], ['', 'No matching submission', 'No Such List']);
  assert.deepEqual([third.entryId, third.issue, third.label], ['', 'Ambiguous match', 'Unknown playlist']);

  // A handled reply is a duplicate as well, and the queue holds at most 250.
  doc.processedEvents.push('["Groover","done"]');
  doc.autoQueue = [];
  const many = Array.from({ length: 300 }, (_, i) => ({ event_id: `m${i}`, status: 'accepted' }));
  assert.deepEqual(stageInto(doc, [{ source: 'Groover', event_id: 'done', status: 'accepted' }, ...many]), { added: 250, dups: 1, invalid: 50 });
  assert.equal(doc.autoQueue.length, 250);
});

test('the same report staged twice stages nothing the second time; after clearing it stages again', () => {
  const doc = workspace();
  const report = [
    { event_id: 'r1', submission_id: 'e1', status: 'accepted' },
    { song: 'Night Drive', playlist: fogName(), status: 'declined', message: 'Not this time' },
  ];
  assert.deepEqual(stageInto(doc, report), { added: 2, dups: 0, invalid: 0 });
  assert.deepEqual(stageInto(doc, structuredClone(report)), { added: 0, dups: 2, invalid: 0 });
  doc.autoQueue = [];
  assert.deepEqual(stageInto(doc, report), { added: 2, dups: 0, invalid: 0 });
});

function inboxEvent(fields) {
  return {
    auto_apply: true, confidence: 0.99, event_id: 'ev', message: 'Submission received — thanks', playlist_id: 'run',
    sender: 'noreply@groover.co', song_id: 'song2', source: 'forwarded-email', status: 'submitted', timestamp: '2026-03-04T10:00:00Z',
    ...fields,
  };
}

test('a trusted receipt with a song and playlist but no entry makes a submitted entry with a note', () => {
  const doc = workspace();
  const pending = new Set();
  const outcome = applyInboxEvents(doc, [inboxEvent({})], pending, DAY);
  assert.deepEqual([outcome.changed, outcome.applied, outcome.review], [true, 1, []]);
  const made = doc.entries.at(-1);
  assert.deepEqual({ ...made, id: 'x' }, entryOf('x', 'song2', 'run', 'submitted', { sent: DAY, notes: '[Forwarded email] Submission received — thanks' }));
  assert.deepEqual(doc.processedEvents, ['["forwarded-email","ev"]']);
  assert.deepEqual([...pending], ['ev']);
  assert.equal(doc.autoQueue.length, 0);

  // The next poll, before the acknowledgement: skipped, no second note.
  const again = applyInboxEvents(doc, [inboxEvent({})], pending, DAY);
  assert.deepEqual([again.changed, again.applied, again.review], [false, 0, []]);
  // After a reload (nothing pending): recognised by its fingerprint, only
  // waiting to be acknowledged again.
  const reloaded = new Set();
  const afterReload = applyInboxEvents(doc, [inboxEvent({})], reloaded, DAY);
  assert.deepEqual([afterReload.changed, afterReload.applied, [...reloaded]], [true, 0, ['ev']]);
  assert.equal(doc.entries.filter((e) => e.songId === 'song2' && e.playlistId === 'run').length, 1);
  assert.equal(made.notes, '[Forwarded email] Submission received — thanks');
});

test('a receipt applied or a reply approved as submitted logs the playlist\'s review fee as spent, unless an amount is logged already', () => {
  const cases = [
    // [fee of the playlist, spent before, spent after]
    [2.5, null, 2.5],
    [2.5, 0, 0],
    [2.5, 7, 7],
    [null, null, null],
  ];
  const ways = {
    applied: (doc) => applyInboxEvents(doc, [inboxEvent({ song_id: 'song1', playlist_id: 'fog' })], new Set(), DAY),
    approved: (doc) => applyApproval(doc, { status: 'submitted', source: 'Groover', message: 'm', playlistUrl: '', timestamp: '' },
      doc.entries[0], DAY),
  };
  for (const [way, take] of Object.entries(ways)) {
    for (const [fee, before, after] of cases) {
      const doc = workspace();
      doc.playlists.find((p) => p.id === 'fog').cost = fee;
      doc.entries[0].spent = before;
      take(doc);
      assert.deepEqual([doc.entries[0].status, doc.entries[0].sent, doc.entries[0].spent], ['submitted', DAY, after],
        `${way}: fee ${fee}, spent ${before}`);
    }
  }
});

test('an applied receipt keeps the date sent, adds its note once and cuts the notes at 10,000', () => {
  const doc = workspace();
  doc.entries[0].sent = '2026-01-01';
  doc.entries[0].status = 'followup';
  doc.entries[0].notes = 'x'.repeat(9990);
  const long = 'y'.repeat(400);
  applyInboxEvents(doc, [inboxEvent({ event_id: 'a', song_id: 'song1', playlist_id: 'fog', message: long })], new Set(), DAY);
  const record = doc.entries[0];
  assert.deepEqual([record.status, record.sent, record.notes.length], ['submitted', '2026-01-01', 10000]);
  assert.equal(record.notes, ('x'.repeat(9990) + '\n[Forwarded email] ' + 'y'.repeat(280)).slice(0, 10000));
  // A note already there word for word is not written again.
  doc.entries[0].notes = 'old\n[Forwarded email] Same';
  applyInboxEvents(doc, [inboxEvent({ event_id: 'b', song_id: 'song1', playlist_id: 'fog', message: 'Same' })], new Set(), DAY);
  assert.equal(doc.entries[0].notes, 'old\n[Forwarded email] Same');
});

test('only a trusted, confident, submitted reply about a known song and playlist is applied on its own', () => {
  const cases = [
    ['confidence 0.91', { confidence: 0.91 }],
    ['confidence as a word', { confidence: 'high' }],
    ['not trusted', { auto_apply: false, confidence: 0.5 }],
    ['auto_apply as text', { auto_apply: 'true' }],
    ['an acceptance', { status: 'accepted' }],
    ['a forwarding confirmation', { status: 'verification' }],
    ['a song that no longer exists', { song_id: 'deleted' }],
    ['a playlist that no longer exists', { playlist_id: 'deleted' }],
    ['a final decision on the entry', { song_id: 'song2', playlist_id: 'fog' }],
    ['a request for payment, whatever else it says', { payment_request: true }],
  ];
  for (const [what, fields] of cases) {
    const doc = workspace();
    const before = JSON.stringify(doc.entries);
    const pending = new Set();
    const outcome = applyInboxEvents(doc, [inboxEvent(fields)], pending, DAY);
    assert.deepEqual([outcome.changed, outcome.review.length, pending.size], [false, 1, 0], what);
    assert.equal(JSON.stringify(doc.entries), before, what);
    assert.deepEqual(doc.processedEvents, [], what);
  }
  const confident = applyInboxEvents(workspace(), [inboxEvent({ confidence: '0.92' })], new Set(), DAY);
  assert.equal(confident.applied, 1, 'a confidence of 0.92 given as text is enough');
});

test('two receipts for one new submission in a poll make one entry', () => {
  const doc = workspace();
  const count = doc.entries.length;
  const pending = new Set();
  applyInboxEvents(doc, [inboxEvent({ event_id: 'a' }), inboxEvent({ event_id: 'b', message: 'Your track is under review' })], pending, DAY);
  assert.equal(doc.entries.length, count + 1);
  assert.equal(doc.entries.at(-1).notes, '[Forwarded email] Submission received — thanks\n[Forwarded email] Your track is under review');
  assert.deepEqual([...pending], ['a', 'b']);
});

test('a receipt for a final decision waits in the queue already matched; only settled events are acknowledged', () => {
  const doc = workspace();
  const events = [
    inboxEvent({ event_id: 'final', song_id: 'song2', playlist_id: 'fog' }),
    inboxEvent({ event_id: 'confirm', status: 'verification', auto_apply: false, confidence: 0.5, song_id: '', playlist_id: '', message: 'Gmail Forwarding Confirmation — click the link' }),
    inboxEvent({ event_id: 'empty', status: '', message: '', auto_apply: false }),
  ];
  const outcome = applyInboxEvents(doc, events, new Set(), DAY);
  assert.deepEqual(outcome.review.map((e) => e.event_id), ['final', 'confirm', 'empty']);
  stageInto(doc, outcome.review);
  assert.deepEqual(doc.autoQueue.map((r) => [r.eventId, r.entryId, r.status, r.source]), [
    ['final', 'e2', 'submitted', 'forwarded-email'],
    ['confirm', '', '', 'forwarded-email'],
    ['empty', '', '', 'forwarded-email'],
  ]);
  assert.deepEqual(settledEventIds(doc, outcome.review), ['final', 'confirm', 'empty']);
  // Approved and gone from the queue: still settled, through its fingerprint.
  closeQueueRecord(doc, doc.autoQueue[0]);
  assert.deepEqual(settledEventIds(doc, outcome.review), ['final', 'confirm', 'empty']);
  // A reply the full queue could not take is not acknowledged, nor one that
  // an import with the same id put in the queue.
  doc.autoQueue = [];
  stageInto(doc, [{ event_id: 'clash', source: 'External', status: 'accepted' }]);
  for (let i = 1; i < 250; i += 1) stageInto(doc, [{ event_id: `fill${i}`, status: 'declined' }]);
  const late = [inboxEvent({ event_id: 'clash', status: 'accepted' })];
  assert.deepEqual(stageInto(doc, late), { added: 0, dups: 0, invalid: 1 });
  assert.deepEqual(settledEventIds(doc, late), []);
});

test('a reply asking for payment waits with its warning; the playlist it names or matches gets the payment sign', () => {
  const doc = workspace();
  doc.entries.push(entryOf('e5', 'song2', 'box', 'submitted'));
  const ask = (fields) => inboxEvent({ auto_apply: false, confidence: 0.5, payment_request: true, status: 'accepted', ...fields });
  const outcome = applyInboxEvents(doc, [
    ask({ event_id: 'by-id', playlist_id: 'run', timestamp: '2026-03-02' }),
    inboxEvent({ event_id: 'plain', auto_apply: false, payment_request: false, playlist_id: 'sad' }),
    ask({ event_id: 'unmatched', playlist_id: '', song_id: '', timestamp: '2026-03-03' }),
  ], new Set(), DAY);
  assert.equal(outcome.applied, 0);
  stageInto(doc, [...outcome.review, { event_id: 'by-entry', submission_id: 'e1', status: 'accepted', payment_request: true, date: '2026-03-01' }]);
  assert.deepEqual(doc.autoQueue.map((r) => [r.eventId, r.paymentRequest]), [
    ['by-id', true], ['plain', undefined], ['unmatched', true], ['by-entry', true],
  ]);
  const asked = () => Object.fromEntries(doc.playlists.filter((p) => p.paymentAsked).map((p) => [p.id, p.paymentAsked]));
  assert.deepEqual(asked(), { run: '2026-03-02', fog: '2026-03-01' });
  // Matched later through the dialog, the reply's playlist gets the sign then.
  const unmatched = doc.autoQueue[2];
  matchQueueRecord(doc, unmatched, doc.entries.find((e) => e.id === 'e5'));
  assert.deepEqual([unmatched.entryId, unmatched.issue], ['e5', '']);
  assert.deepEqual(asked(), { run: '2026-03-02', fog: '2026-03-01', box: '2026-03-03' });
  assert.deepEqual(playlistSigns(doc.playlists.find((p) => p.id === 'box'), [], () => '').map((sign) => sign.kind), ['payment']);
  // An ordinary reply matched the same way gives no sign.
  matchQueueRecord(doc, doc.autoQueue[1], doc.entries.find((e) => e.id === 'e3'));
  assert.equal(doc.playlists.find((p) => p.id === 'run').paymentAsked, '2026-03-02');

  assert.deepEqual(queueRows(doc).map((row) => row.paymentRequest), [true, false, true, true]);
  // The flag survives a load; an older record loads without it.
  const loaded = sanitizeState(JSON.parse(JSON.stringify(doc)));
  assert.deepEqual(loaded.autoQueue.map((r) => r.paymentRequest), [true, undefined, true, true]);
  assert.equal('paymentRequest' in loaded.autoQueue[1], false);
  assert.equal(loaded.playlists.find((p) => p.id === 'box').paymentAsked, '2026-03-03');
  // A reply dated after today is dated today.
  stageInto(doc, [ask({ event_id: 'future', playlist_id: 'trap', timestamp: '2999-01-01T00:00:00Z' })]);
  assert.equal(doc.playlists.find((p) => p.id === 'trap').paymentAsked, today());
});

test('a report is a list, or an object with events or responses; CSV needs a status column', () => {
  const rows = [{ status: 'accepted' }];
  assert.deepEqual(unpackEvents(rows), rows);
  assert.deepEqual(unpackEvents({ events: rows, responses: [] }), rows);
  assert.deepEqual(unpackEvents({ responses: rows }), rows);
  for (const other of [{}, { events: 'x' }, null, 'text', 5]) {
    assert.throws(() => unpackEvents(other), { message: 'Expected a JSON array or {"events":[...]}' });
  }
  assert.equal(unpackEvents(new Array(2000).fill({})).length, 2000);
  assert.throws(() => unpackEvents(new Array(2001).fill({})), { message: 'Max 2,000 events per import' });

  assert.deepEqual(importedEvents('{"events":[{"status":"added"}]}', false), [{ status: 'added' }]);
  assert.throws(() => importedEvents('{"events":', false), SyntaxError);
  assert.deepEqual(importedEvents('"submission_id","decision"\r\n"e1","placed"', true), [{ submission_id: 'e1', decision: 'placed' }]);
  assert.deepEqual(importedEvents('song,playlist,status', true), [], 'a header alone');
  assert.throws(() => importedEvents('song,playlist\nA,B', true), { message: 'Expected a status or decision column in the response CSV' });
  assert.throws(() => importedEvents('status\n' + 'accepted\n'.repeat(2001), true), { message: 'Maximum 2,000 events' });
  const limit = 2 * 1024 * 1024;
  assert.throws(() => importedEvents('['.padEnd(limit + 1, ' '), false), { message: 'Import exceeds the 2 MB limit' });
  assert.throws(() => importedEvents('['.padEnd(limit, ' '), false), SyntaxError, 'exactly 2 MB is read');
});

test('approving: refused unmatched or without status; a pending status over a final decision asks first', () => {
  const doc = workspace();
  const record = (fields) => ({ key: 'k', fingerprint: 'f', eventId: '', entryId: 'e2', issue: '', status: 'accepted', source: 'Groover', message: 'm', playlistUrl: '', timestamp: '', label: '', ...fields });
  const cases = [
    ['no entry', { entryId: '' }, false, false],
    ['an entry that is gone', { entryId: 'deleted' }, false, false],
    ['no status', { status: '' }, false, false],
    ['followup over accepted', { status: 'followup' }, true, true],
    ['submitted over accepted', { status: 'submitted' }, true, true],
    ['declined over accepted', { status: 'declined' }, true, false],
    ['submitted over submitted', { status: 'submitted', entryId: 'e1' }, true, false],
  ];
  for (const [what, fields, allowed, asks] of cases) {
    const check = approvalCheck(doc, record(fields));
    assert.deepEqual([check.allowed, check.asks], [allowed, asks], what);
  }

  const target = doc.entries[2];
  target.notes = 'earlier';
  applyApproval(doc, record({ entryId: 'e3', status: 'submitted', timestamp: '2026-03-01', playlistUrl: 'https://open.spotify.com/playlist/x' }), target, DAY);
  assert.deepEqual([target.status, target.sent, target.playlistUrl, target.notes],
    ['submitted', DAY, 'https://open.spotify.com/playlist/x', 'earlier\n[Groover 2026-03-01] m']);
  applyApproval(doc, record({ status: 'accepted', message: 'Added', playlistUrl: '' }), target, '2030-01-01');
  assert.deepEqual([target.status, target.sent, target.playlistUrl, target.notes.split('\n').at(-1)],
    ['accepted', DAY, 'https://open.spotify.com/playlist/x', '[Groover] Added']);

  doc.autoQueue = [record({ key: 'a', fingerprint: 'fa' }), record({ key: 'b', fingerprint: 'fb' })];
  closeQueueRecord(doc, doc.autoQueue[0]);
  assert.deepEqual([doc.autoQueue.map((r) => r.key), doc.processedEvents], [['b'], ['fa']]);
});

test('what the Automation page shows: counts, the submission lists and the queue rows', () => {
  const doc = workspace();
  doc.entries.push(entryOf('e5', 'song2', 'run', 'followup'), entryOf('e6', 'song2', 'box', 'declined'), entryOf('e7', 'song2', 'sad', 'saved'));
  doc.songs[1].title = '  ';
  doc.processedEvents = ['a', 'b'];
  doc.autoQueue = [
    { key: 'q1', fingerprint: 'f1', eventId: '', entryId: 'e1', issue: '', status: 'accepted', source: 'Groover', message: 'm'.repeat(300), playlistUrl: '', timestamp: '', label: 'L' },
    { key: 'q2', fingerprint: 'f2', eventId: '', entryId: '', issue: 'Ambiguous match', status: '', source: 'forwarded-email', message: '', playlistUrl: '', timestamp: '', label: 'Unknown playlist' },
    { key: 'q3', fingerprint: 'f3', eventId: '', entryId: 'deleted', issue: '', status: 'declined', source: 'X', message: 'no', playlistUrl: '', timestamp: '', label: 'Old list' },
  ];
  assert.deepEqual(automationStats(doc), [
    ['Pending review', 3, 'Nothing changes until approved'],
    ['Needs matching', 2, 'Choose song + playlist'],
    ['Processed', 2, 'Handled notifications'],
    ['Awaiting replies', 2, 'Across all releases'],
  ]);
  const name = (id) => doc.playlists.find((p) => p.id === id).name;
  assert.deepEqual(submissionOptions(doc), [
    { value: 'e1', text: ` Night Drive  → ${name('fog')} (submitted)` },
    { value: 'e5', text: `Untitled song → ${name('run')} (followup)` },
    { value: 'e2', text: `Untitled song → ${name('fog')} (accepted)` },
    { value: 'e6', text: `Untitled song → ${name('box')} (declined)` },
    { value: 'e3', text: ` Night Drive  → ${name('run')} (saved)` },
    { value: 'e7', text: `Untitled song → ${name('sad')} (saved)` },
  ]);
  assert.equal(submissionCount(doc), 6, 'the entry whose playlist is gone is not offered');
  assert.deepEqual(matchOptions(doc).map((o) => o.value), ['e1', 'e2', 'e3', 'e4', 'e5', 'e6', 'e7']);
  assert.equal(matchOptions(doc)[3].text, ' Night Drive  → Unknown playlist (submitted)');
  assert.deepEqual(matchOptions(doc, 'song2').map((o) => o.value), ['e2', 'e5', 'e6', 'e7']);
  assert.deepEqual(matchReleaseOptions(doc).map((o) => [o.value, o.text]), [['', 'All releases'], ['song1', ' Night Drive '], ['song2', 'Untitled song']]);
  const rows = queueRows(doc);
  assert.deepEqual(rows.map((r) => [r.where, r.song, r.issue, r.canApprove]), [
    [name('fog'), ' Night Drive ', '', true],
    ['Unknown playlist', '', 'Ambiguous match', false],
    ['Old list', '', 'Missing match', false],
  ]);
  assert.equal(rows[0].preview.length, 240);
  assert.equal(rows[1].preview, 'No message');
});

test('the example report and the matching ID reference', () => {
  assert.equal(exampleReport(DAY), JSON.stringify({ events: [{
    event_id: 'unique-email-or-platform-event-id', submission_id: 'REPLACE_WITH_TRACKER_ENTRY_ID', source: 'Groover', status: 'accepted',
    message: 'Curator confirmed addition', playlist_url: 'https://open.spotify.com/playlist/REPLACE', date: DAY,
  }] }, null, 2));
  const doc = workspace();
  const rows = idReferenceRows(doc);
  assert.deepEqual(rows[0], ['submission_id', 'song_id', 'song', 'playlist_id', 'playlist', 'curator', 'platform', 'status']);
  const fog = doc.playlists.find((p) => p.id === 'fog');
  assert.deepEqual(rows[1], ['e1', 'song1', ' Night Drive ', 'fog', fog.name, fog.curator, fog.platform, 'submitted']);
  assert.deepEqual(rows[4], ['e4', 'song1', ' Night Drive ', 'gone', '', '', '', 'submitted']);
});

test('the inbox card knows a refused account from other trouble', () => {
    const cases = [
    ['Cannot reach secure email inbox: service returned HTTP 401', '401'],
    ['service returned HTTP 403', '403'],
    ['Inbox cleanup will retry later: service returned HTTP 401', '401'],
    ['Cannot reach secure email inbox: service returned HTTP 404', ''],
    ['Cannot reach secure email inbox: service returned HTTP 4010', ''],
    ['Request failed (401)', ''],
    ['', ''],
    [null, ''],
  ];
  for (const [message, status] of cases) assert.equal(inboxRefusal(message), status, String(message));
  assert.match(inboxRefusedText('403'), /^The online service refused this computer's stored account \(HTTP 403\)/);
  assert.match(inboxRefusedText('403'), /Disconnect this computer/);
});

test('a forwarding confirmation gives its code and link, in any language; a reply with a number in brackets is none', () => {
  const link = 'https://mail-settings.google.com/mail/vf-%5BANGjdJ8x%5D-Zz9_k';
  const cases = [
    ['English', `(#123456789) Gmail Forwarding Confirmation - Receive Mail from vero@gmail.com — vero@gmail.com has requested to automatically forward mail to your email address t-0123456789abcdef01234567@relay.example. To allow it, click the link below to confirm the request: ${link} Confirmation code: 123456789`,
      { code: '123456789', link }],
    ['German, the link closing a sentence', `(#987654321) Gmail-Weiterleitungsbestätigung — Klicken Sie zur Bestätigung auf diesen Link: ${link}. Bestätigungscode: 987654321`,
      { code: '987654321', link }],
    ['cut short before the code', `Gmail Forwarding Confirmation — click ${link}`, { code: '', link }],
    ['a platform reply with a number in brackets', 'Submission (#48213) accepted — Your track was added to Night Drive.', null],
    ['a look-alike host', '(#123456789) Confirm at https://mail-settings.google.com.evil.example/mail/vf-1', null],
    ['plain http', '(#123456789) Confirm at http://mail-settings.google.com/mail/vf-1', null],
    ['nothing', '', null],
  ];
  for (const [what, message, expected] of cases) assert.deepEqual(forwardingConfirmation(message), expected, what);
});

test('the matching dialog opens on the reply\'s release, or on every release while submissions are few', () => {
  const doc = workspace();
  const queued = (entryId) => ({ key: 'q', entryId });
  // Few submissions: all of them, also for a reply matched already.
  assert.equal(matchReleaseFor(doc, queued('')), '');
  assert.equal(matchReleaseFor(doc, queued('e2')), '');
  // Many: the matched submission's release, the active release's, or the
  // first release with any when the active one has none; a match to a
  // release that is gone counts as none.
  const many = [];
  for (let i = 0; i <= MATCH_LIST_ALL_LIMIT; i += 1) many.push(entryOf(`m${i}`, 'song2', 'run', 'submitted'));
  doc.entries.push(...many);
  assert.equal(matchReleaseFor(doc, queued('e2')), 'song2');
  assert.equal(matchReleaseFor(doc, queued('')), doc.activeSong);
  doc.entries = doc.entries.filter((e) => e.songId !== doc.activeSong);
  assert.equal(matchReleaseFor(doc, queued('')), 'song2');
  doc.entries.push(entryOf('orphan', 'gone', 'run', 'submitted'));
  assert.equal(matchReleaseFor(doc, queued('orphan')), 'song2');
});
