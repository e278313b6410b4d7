// Benchmark, not a test: what Undo costs, in node on the page's own pure
// pieces. Every change that offers Undo first keeps the whole workspace as
// its JSON text; taking Undo parses it back. Measured for a workspace of
// 4 MiB and for the largest ordinary one (500 songs, 7,000 playlists,
// 15,000 entries with their pitches and follower history), with the length
// of the kept text (V8 holds an all-Latin-1 string at one byte a unit, any
// other at two).
//
//   node bench/page/undo.mjs [rounds]
import fs from 'node:fs';

import { largeWorkspace, workspaceNear } from '../../tests/browser/support/large_workspace.mjs';
import '../../tests/page-logic/support/page_logic.mjs';
import { undoCapture, undoKeep, undoTake } from '../../page/script/shell/undo-logic.js';

const ROUNDS = Number(process.argv[2] || 15);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const loadAverage = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

function measure(name, document) {
  const counts = `${document.playlists.length} playlists, ${document.entries.length} entries`;
  const capture = [];
  const take = [];
  let text = '';
  for (let round = 0; round < ROUNDS; round += 1) {
    let start = performance.now();
    text = undoCapture(document);
    capture.push(performance.now() - start);
    undoKeep(text, [document, round]);
    start = performance.now();
    const taken = undoTake([document, round]);
    take.push(performance.now() - start);
    if (taken.error || taken.workspace.entries.length !== document.entries.length) throw new Error(`${name}: Undo gave another document`);
  }
  const bytes = Buffer.byteLength(text);
  console.log(`${name} (${counts}): ${(bytes / 1048576).toFixed(1)} MiB as JSON, kept as one string of ` +
    `${text.length.toLocaleString('en-US')} units; keep before the change median ${median(capture).toFixed(1)} ms, Undo's parse median ` +
    `${median(take).toFixed(1)} ms (${ROUNDS} rounds)`);
  return { capture: median(capture), take: median(take) };
}

const loadBefore = loadAverage();
const small = measure('a 4 MiB workspace', workspaceNear(4 * 1048576));
const largest = measure('the largest ordinary workspace', largeWorkspace());
console.log(`summary: keep ${small.capture.toFixed(0)} ms / Undo ${small.take.toFixed(0)} ms at 4 MiB, ` +
  `${largest.capture.toFixed(0)} ms / ${largest.take.toFixed(0)} ms at the largest ordinary workspace ` +
  `(load average before ${loadBefore}, after ${loadAverage()})`);
