// Undo's rules: it brings back exactly the workspace from before each
// change that removes or overwrites data, keeps one level only, refuses
// when the workspace changed after, and keeps nothing once taken.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { removeEntries } from '../../page/script/model/model-lookups.js';
import { clearField, sanitizeState, starter } from '../../page/script/model/model-state.js';
import { state, storeReplace } from '../../page/script/model/store.js';
import { applyApproval, closeQueueRecord } from '../../page/script/sections/automation-logic.js';
import { importText } from '../../page/script/sections/import-mapping-logic.js';
import { removeRelease } from '../../page/script/sections/settings-logic.js';
import { UNDO_SHOWN_MS, undoCapture, undoForget, undoKeep, undoKept, undoTake } from '../../page/script/shell/undo-logic.js';


function entryOf(id, songId, playlistId, status, fields = {}) {
  return {
    id, songId, playlistId, status, sent: '', spent: null, streams: null, listeners: null, playlistUrl: '', notes: '',
    customPitch: null, ...fields,
  };
}

function queued(key, entryId, status) {
  return {
    key, fingerprint: `["Groover","${key}"]`, eventId: key, entryId, issue: '', status, source: 'Groover',
    message: 'Thanks — added to the playlist', playlistUrl: '', timestamp: '2026-03-02', label: 'Fog',
  };
}

// A workspace with something of every kind an action can take away:
// two releases, entries of each, written pitches, a follow-up draft, replies
// waiting for review, handled replies, a payout of the artist's own and
// right-to-left names.
function workspace() {
  const document = starter();
  document.artist = 'نور';
  document.songs.push({ id: 'song2', title: 'שיר הלילה', url: '', genre: 'Trap', mood: '', about: 'A story' });
  document.activeSong = 'song1';
  document.payout = 0.004;
  document.entries = [
    entryOf('e1', 'song1', 'fog', 'saved', { customPitch: 'My own words', notes: 'liked it' }),
    entryOf('e2', 'song1', 'run', 'submitted', { sent: '2026-02-01', spent: 6, followUpPitch: 'Any news?' }),
    entryOf('e3', 'song2', 'sad', 'accepted', { sent: '2026-02-02', streams: 4000, listeners: 300 }),
  ];
  document.autoQueue = [queued('q1', 'e2', 'accepted'), queued('q2', 'e1', 'declined')];
  document.processedEvents = ['["Groover","old"]'];
  return sanitizeState(document);
}

const queueRecord = (key) => state.autoQueue.find((record) => record.key === key);
const entryNamed = (id) => state.entries.find((record) => record.id === id);

// Every action that offers Undo, as the page makes it.
const ACTIONS = [
  ['remove from the shortlist', () => removeEntries(state, (record) => record.id === 'e1')],
  ['delete an entry with a reply linked to it', () => removeEntries(state, (record) => record.id === 'e2')],
  ['delete a release with its entries', () => assert.equal(removeRelease(), true)],
  ['approve a reply', () => {
    applyApproval(state, queueRecord('q1'), entryNamed('e2'), '2026-03-03');
    closeQueueRecord(state, queueRecord('q1'));
  }],
  ['dismiss a reply', () => closeQueueRecord(state, queueRecord('q2'))],
  ['reset the pitch', () => (entryNamed('e1').customPitch = null)],
  ['reset the follow-up', () => clearField(entryNamed('e2'), 'followUpPitch')],
  ['import a playlist list that merges', () => assert.equal(
    importText('list.csv', 'name,curator,status\nFog Test,Curator,submitted\nNew List,Someone,accepted', () => true), 2)],
  ['restore a backup over the workspace', () => importText('backup.json', JSON.stringify(starter()), () => true)],
  ['reset the whole workspace', () => storeReplace(starter())],
];

test('Undo brings back the exact workspace from before each action', async (t) => {
  for (const [name, action] of ACTIONS) {
    await t.test(name, () => {
      storeReplace(workspace());
      const before = sanitizeState(JSON.parse(JSON.stringify(state)));
      const kept = undoCapture(state);
      action();
      assert.notDeepEqual(sanitizeState(state), before, 'the action changed the workspace');
      const mark = [state, 1];
      undoKeep(kept, mark);
      const taken = undoTake(mark);
      assert.equal(taken.error, undefined);
      assert.deepEqual(sanitizeState(taken.workspace), before);
      // The document itself, not only what sanitizing makes of it.
      assert.equal(JSON.stringify(taken.workspace), kept);
      assert.equal(undoKept(), false, 'nothing is kept after Undo');
    });
  }
});

test('one level: a later action replaces what an earlier one kept', () => {
  storeReplace(workspace());
  const first = undoCapture(state);
  removeEntries(state, (record) => record.id === 'e1');
  undoKeep(first, [state, 1]);
  const second = undoCapture(state);
  removeEntries(state, (record) => record.id === 'e2');
  undoKeep(second, [state, 2]);
  const taken = undoTake([state, 2]);
  assert.deepEqual(taken.workspace.entries.map((record) => record.id), ['e2', 'e3']);
  assert.deepEqual(undoTake([state, 2]).error, { code: 'nothing', message: 'There is nothing to undo.' });
});

test('Undo refuses once the workspace changed after the action, and keeps nothing', () => {
  storeReplace(workspace());
  const kept = undoCapture(state);
  removeEntries(state, (record) => record.id === 'e1');
  const after = state;
  undoKeep(kept, [after, 5]);
  const refusals = [
    ['a later change to the same document', [after, 6]],
    ['another document in its place', [workspace(), 5]],
  ];
  for (const [what, mark] of refusals) {
    undoKeep(kept, [after, 5]);
    assert.deepEqual(undoTake(mark).error, {
      code: 'changed',
      message: 'Nothing was undone: the workspace changed after that, and Undo would lose the newer work.',
    }, what);
    assert.equal(undoKept(), false, what);
  }
});

test('the offer ends after 10 seconds, and forgetting keeps nothing', () => {
  assert.equal(UNDO_SHOWN_MS, 10000);
  undoKeep('{}', [null, 0]);
  undoForget();
  assert.equal(undoKept(), false);
  assert.equal(undoTake([null, 0]).error.code, 'nothing');
});
