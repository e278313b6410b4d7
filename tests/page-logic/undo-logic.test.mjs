// Undo's rules: it brings back exactly the workspace from before each
// change that removes or overwrites data, keeping only what the change
// said it alters; keeps one level only, refuses when the workspace changed
// after, and keeps nothing once taken. A change that does not say what it
// alters is refused before it runs.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { markEntrySubmitted } from '../../page/script/model/model-campaign.js';
import { assure, removeEntries, removeEntriesAlters } from '../../page/script/model/model-lookups.js';
import { clearField, sanitizeState, starter } from '../../page/script/model/model-state.js';
import { state, storeReplace } from '../../page/script/model/store.js';
import { applyApproval, closeQueueRecord } from '../../page/script/sections/automation-logic.js';
import { closeNoReply } from '../../page/script/sections/followup-logic.js';
import { importText } from '../../page/script/sections/import-mapping-logic.js';
import { removeStep, tickStep } from '../../page/script/sections/plan-logic.js';
import { removeRelease, removeReleaseAlters } from '../../page/script/sections/settings-logic.js';
import { change, changeBack, replaceWorkspace, workspaceMark } from '../../page/script/shell/door.js';
import {
  UNDO_SHOWN_MS, WHOLE_DOCUMENT, undoCapture, undoForget, undoKeep, undoKept, undoTake,
} from '../../page/script/shell/undo-logic.js';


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
  document.songs[0].releaseDate = '2026-04-10';
  document.songs[0].plan = [{ step: 'own', id: 'own_a', title: 'Poster', due: '2026-03-01' }];
  document.activeSong = 'song1';
  document.payout = 0.004;
  document.entries = [
    entryOf('e1', 'song1', 'fog', 'saved', { customPitch: 'My own words', notes: 'liked it' }),
    entryOf('e2', 'song1', 'run', 'submitted', { sent: '2026-02-01', spent: 6, followUpPitch: 'Any news?', snoozed: '2026-02-20' }),
    entryOf('e3', 'song2', 'sad', 'accepted', { sent: '2026-02-02', streams: 4000, listeners: 300 }),
  ];
  document.autoQueue = [queued('q1', 'e2', 'accepted'), queued('q2', 'e1', 'declined')];
  document.processedEvents = ['["Groover","old"]'];
  return sanitizeState(document);
}

const queueRecord = (key) => state.autoQueue.find((record) => record.key === key);
const entryNamed = (id) => state.entries.find((record) => record.id === id);

const playlistNamed = (id) => state.playlists.find((record) => record.id === id);
const byId = (id) => (record) => record.id === id;

// Every kind of change that offers Undo, as the page makes it: what it
// says it alters (read before it runs) and what it does.
const ACTIONS = [
  ['remove from the shortlist (a record out of a list)',
    (workspace) => removeEntriesAlters(workspace, byId('e1')), () => removeEntries(state, byId('e1'))],
  ['delete an entry with a reply linked to it',
    (workspace) => removeEntriesAlters(workspace, byId('e2')), () => removeEntries(state, byId('e2'))],
  ['delete a release with its entries', removeReleaseAlters, () => assert.equal(removeRelease(), true)],
  ['approve a reply (records of two collections)',
    (workspace) => [workspace.autoQueue, workspace.processedEvents, entryNamed('e2')], () => {
      applyApproval(state, queueRecord('q1'), entryNamed('e2'), '2026-03-03');
      closeQueueRecord(state, queueRecord('q1'));
    }],
  ['dismiss a reply', (workspace) => [workspace.autoQueue, workspace.processedEvents], () => closeQueueRecord(state, queueRecord('q2'))],
  ['reset the pitch (a record altered in place)', () => [entryNamed('e1')], () => (entryNamed('e1').customPitch = null)],
  ['reset the follow-up', () => [entryNamed('e2')], () => clearField(entryNamed('e2'), 'followUpPitch')],
  // A field taken out and one put in: the fields come back in their order.
  ['close a submission as no reply', () => [entryNamed('e2')], () => closeNoReply(entryNamed('e2'), '2026-03-03')],
  ['mark a playlist not on the shortlist sent (a record added)', (workspace) => [workspace.entries],
    () => markEntrySubmitted(assure('box'), playlistNamed('box'), '2026-03-03', 'EUR')],
  ['tick a plan step done (nested values)', (workspace) => [workspace.songs[0]], () => {
    assert.equal(tickStep(state.songs[0], 'own_a', true, '2026-03-03'), true);
    assert.equal(removeStep(state.songs[0], 'own_a'), true);
  }],
  ['remove a playlist and move the selection', (workspace) => [workspace.playlists], () => {
    state.playlists.splice(state.playlists.indexOf(playlistNamed('fog')), 1);
    state.selection = 'run';
  }],
  ['a playlist\'s history and an entry of it', () => [playlistNamed('run'), entryNamed('e2')], () => {
    playlistNamed('run').followerHistory.push({ date: '2026-03-03', followers: 9 });
    playlistNamed('run').note = 'Pays on time';
    entryNamed('e2').notes = 'paid';
  }],
  ['import a playlist list that merges', WHOLE_DOCUMENT, () => assert.equal(
    importText('list.csv', 'name,curator,status\nFog Test,Curator,submitted\nNew List,Someone,accepted', () => true), 2)],
  ['restore a backup over the workspace', WHOLE_DOCUMENT, () => importText('backup.json', JSON.stringify(starter()), () => true)],
];

test('Undo brings back the exact workspace from before each action', async (t) => {
  for (const [name, alters, action] of ACTIONS) {
    await t.test(name, () => {
      storeReplace(workspace());
      playlistNamed('run').followerHistory = [{ date: '2026-01-01', followers: 5 }];
      const shown = state;
      const text = JSON.stringify(state);
      const records = [...state.entries, ...state.playlists, ...state.songs, ...state.autoQueue];
      assert.equal(change(name, () => {
        action();
        return 'done';
      }, { undoable: true, alters }), 'done');
      assert.notEqual(JSON.stringify(state), text, 'the action changed the workspace');
      const taken = undoTake(workspaceMark());
      assert.equal(taken.error, undefined);
      changeBack(taken.kept);
      // The document itself, to its order of fields, not only what
      // sanitizing makes of it.
      assert.equal(JSON.stringify(state), text);
      assert.deepEqual(sanitizeState(state), sanitizeState(JSON.parse(text)));
      assert.equal(undoKept(), false, 'nothing is kept after Undo');
      if (alters === WHOLE_DOCUMENT) {
        assert.equal(state, shown, 'the earlier document itself is back');
      } else {
        // Put back in place: what held a record before holds it still.
        assert.equal(state, shown);
        const now = new Set([...state.entries, ...state.playlists, ...state.songs, ...state.autoQueue]);
        assert.ok(records.every((record) => now.has(record)), 'the same records are back');
      }
    });
  }
});

test('resetting the whole workspace is undone to the earlier document itself', () => {
  storeReplace(workspace());
  const shown = state;
  const text = JSON.stringify(state);
  replaceWorkspace('reset', starter(), { undoable: true, said: 'App reset' });
  assert.notEqual(state, shown);
  changeBack(undoTake(workspaceMark()).kept);
  assert.equal(state, shown);
  assert.equal(JSON.stringify(state), text);
});

test('an undoable change that does not say rightly what it alters is refused', async (t) => {
  const refusals = [
    ['no footprint', undefined, () => removeEntries(state, byId('e1'))],
    ['a footprint that is no list', () => entryNamed('e1'), () => (entryNamed('e1').customPitch = null)],
    ['the workspace itself as a record', (workspace) => [workspace], () => (state.selection = 'run')],
  ];
  for (const [name, alters, action] of refusals) {
    await t.test(name, () => {
      storeReplace(workspace());
      const text = JSON.stringify(state);
      let ran = false;
      assert.throws(() => change(name, () => {
        ran = true;
        action();
        return 'done';
      }, { undoable: true, alters }));
      assert.equal(ran, false, 'it never ran');
      assert.equal(JSON.stringify(state), text);
    });
  }
  await t.test('a whole document said, the one shown changed', () => {
    storeReplace(workspace());
    assert.throws(() => change('in place', () => {
      state.selection = 'run';
      return 'done';
    }, { undoable: true, alters: WHOLE_DOCUMENT }), /new document/);
  });
});

test('one level: a later action replaces what an earlier one kept', () => {
  storeReplace(workspace());
  for (const id of ['e1', 'e2']) {
    change('delete entry', () => {
      removeEntries(state, byId(id));
      return 'Entry deleted';
    }, { undoable: true, alters: (workspace) => removeEntriesAlters(workspace, byId(id)) });
  }
  changeBack(undoTake(workspaceMark()).kept);
  assert.deepEqual(state.entries.map((record) => record.id), ['e2', 'e3']);
  assert.deepEqual(undoTake(workspaceMark()).error, { code: 'nothing', message: 'There is nothing to undo.' });
});

test('Undo refuses once the workspace changed after the action, and keeps nothing', () => {
  storeReplace(workspace());
  const kept = undoCapture(state, removeEntriesAlters(state, byId('e1')));
  removeEntries(state, byId('e1'));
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
  undoKeep(undoCapture(starter(), []), [null, 0]);
  undoForget();
  assert.equal(undoKept(), false);
  assert.equal(undoTake([null, 0]).error.code, 'nothing');
});
