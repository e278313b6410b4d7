// Benchmark, not a test: what Undo costs, in node on the page's own pure
// pieces. Every change that offers Undo first keeps what it says it alters
// (records as deep copies, lists' membership, the workspace's own fields);
// taking Undo puts that back in place. Measured for the changes that keep
// the most, for a workspace of 4 MiB and for the largest ordinary one (500
// songs, 7,000 playlists, 15,000 entries with their pitches and follower
// history): the keep is reading the change's footprint and copying it, the
// Undo putting it back. The summary gives the dearest change's medians.
//
//   node bench/page/undo.mjs [rounds]
import fs from 'node:fs';

import { largeWorkspace, workspaceNear } from '../../tests/browser/support/large_workspace.mjs';
import '../../tests/page-logic/support/page_logic.mjs';
import { markEntrySubmitted } from '../../page/script/model/model-campaign.js';
import { removeEntries, removeEntriesAlters } from '../../page/script/model/model-lookups.js';
import { starter } from '../../page/script/model/model-state.js';
import { state, storeReplace } from '../../page/script/model/store.js';
import { applyApproval, closeQueueRecord } from '../../page/script/sections/automation-logic.js';
import { removeRelease, removeReleaseAlters } from '../../page/script/sections/settings-logic.js';
import { WHOLE_DOCUMENT, undoCapture, undoPutBack } from '../../page/script/shell/undo-logic.js';

const ROUNDS = Number(process.argv[2] || 15);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const loadAverage = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

// The middle entry, playlist and release: a removal shifts half the list.
const middle = (list) => list[Math.floor(list.length / 2)];

// Each change as the page makes it, on a workspace ready for it: what it
// says it alters and what it does.
const CHANGES = [
  ['delete an entry', (workspace) => {
    const own = middle(workspace.entries);
    const removing = (record) => record === own;
    return [() => removeEntriesAlters(workspace, removing), () => removeEntries(workspace, removing)];
  }],
  ['remove a release with its entries', (workspace) => {
    workspace.activeSong = middle(workspace.songs).id;
    return [() => removeReleaseAlters(workspace), () => removeRelease()];
  }],
  ['remove a playlist', (workspace) => {
    const record = middle(workspace.playlists);
    return [() => [workspace.playlists], () => workspace.playlists.splice(workspace.playlists.indexOf(record), 1)];
  }],
  ['mark an entry submitted', (workspace) => {
    const own = middle(workspace.entries);
    return [() => [own], () => markEntrySubmitted(own, null, '2026-03-03')];
  }],
  ['approve a reply', (workspace) => {
    const own = middle(workspace.entries);
    if (!workspace.autoQueue.some((record) => record.key === 'q1')) {
      workspace.autoQueue.push({
        key: 'q1', fingerprint: '["Groover","q1"]', eventId: 'q1', entryId: own.id, issue: '', status: 'accepted', source: 'Groover',
        message: 'Added to the playlist', playlistUrl: '', timestamp: '2026-03-02', label: '',
      });
    }
    const record = workspace.autoQueue.find((item) => item.key === 'q1');
    return [() => [workspace.autoQueue, workspace.processedEvents, own], () => {
      applyApproval(workspace, record, own, '2026-03-03');
      closeQueueRecord(workspace, record);
    }];
  }],
  ['reset the workspace', () => [() => WHOLE_DOCUMENT, () => storeReplace(starter())]],
];

function measure(name, document) {
  const counts = `${document.playlists.length} playlists, ${document.entries.length} entries`;
  const figures = [];
  for (const [change, prepare] of CHANGES) {
    const keep = [];
    const undo = [];
    for (let round = 0; round < ROUNDS; round += 1) {
      storeReplace(document);
      const [alters, act] = prepare(state);
      const text = round === 0 ? JSON.stringify(document) : '';
      // The footprint is read as the door reads it, before the change.
      let start = performance.now();
      const kept = undoCapture(state, alters(state));
      keep.push(performance.now() - start);
      act();
      start = performance.now();
      storeReplace(undoPutBack(kept));
      undo.push(performance.now() - start);
      if (state !== document) throw new Error(`${name}, ${change}: Undo gave another document`);
      if (round === 0 && JSON.stringify(state) !== text) throw new Error(`${name}, ${change}: Undo did not bring back the document`);
    }
    figures.push({ change, keep: median(keep), undo: median(undo) });
  }
  const bytes = Buffer.byteLength(JSON.stringify(document));
  console.log(`${name} (${counts}, ${(bytes / 1048576).toFixed(1)} MiB as JSON), medians of ${ROUNDS} rounds:`);
  for (const { change, keep, undo } of figures) console.log(`  ${change}: keep ${keep.toFixed(2)} ms, Undo ${undo.toFixed(2)} ms`);
  return { keep: Math.max(...figures.map((f) => f.keep)), undo: Math.max(...figures.map((f) => f.undo)) };
}

const loadBefore = loadAverage();
const small = measure('a 4 MiB workspace', workspaceNear(4 * 1048576));
const largest = measure('the largest ordinary workspace', largeWorkspace());
console.log(`summary: keep ${small.keep.toFixed(2)} ms / Undo ${small.undo.toFixed(2)} ms at 4 MiB, ` +
  `${largest.keep.toFixed(2)} ms / ${largest.undo.toFixed(2)} ms at the largest ordinary workspace ` +
  `(load average before ${loadBefore}, after ${loadAverage()})`);
