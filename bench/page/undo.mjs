// Benchmark, not a test: what Undo costs, in node on the page's own pure
// pieces. Every change that offers Undo first keeps the whole workspace as
// its JSON text; taking Undo parses it back. Measured for the largest
// workspace the page stores (7,000 playlists, 500 songs and as many entries
// as fit in the 4 MiB a save may carry) and for one of about 20 MB, with
// the length of the kept text (V8 holds an all-Latin-1 string at one byte a
// unit, any other at two).
//
//   node bench/page/undo.mjs [rounds]
import fs from 'node:fs';

import { loadPageLogic } from '../../tests/page-logic/support/page_script.mjs';

const ROUNDS = Number(process.argv[2] || 15);
// What one save may carry (sync.js).
const MAX_SAVE_BYTES = 4194304;
const SAVE_ENVELOPE_BYTES = 64;

loadPageLogic();
const { starter, undoCapture, undoKeep, undoTake } = globalThis;

let seedValue = 11;
const random = () => ((seedValue = (seedValue * 48271) % 2147483647) / 2147483647);
const words = ['dark', 'melodic', 'late', 'night', 'trap', 'drill', 'cloud', 'emo', 'heavy', 'street', 'neon', 'echo'];
const phrase = (count) => Array.from({ length: count }, () => words[Math.floor(random() * words.length)]).join(' ');

// `noteWords` sets how much text each record carries, and so the size.
function workspace(noteWords) {
  const document = starter();
  document.songs = Array.from({ length: 500 }, (_, i) => ({
    id: `song_${i}`, title: `Song ${i}`, url: '', genre: 'Trap', mood: phrase(2), about: phrase(noteWords),
  }));
  document.activeSong = 'song_0';
  for (let i = document.playlists.length; i < 7000; i += 1) {
    document.playlists.push({
      ...document.playlists[i % 17], id: `pl_${i}`, name: `Playlist ${i} ${phrase(2)}`, note: phrase(noteWords), source: 'import',
    });
  }
  document.entries = Array.from({ length: 15000 }, (_, i) => ({
    id: `e_${i}`, songId: `song_${i % 500}`, playlistId: `pl_${17 + ((i * 7) % 6983)}`, status: 'submitted', sent: '2026-02-01',
    spent: 6, streams: 100, listeners: 40, playlistUrl: '', notes: phrase(noteWords), customPitch: null,
  }));
  return document;
}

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

// The entries that fit beside 7,000 playlists and 500 songs in what one
// save may carry.
function largestStored() {
  const document = workspace(0);
  const room = MAX_SAVE_BYTES - SAVE_ENVELOPE_BYTES;
  const perEntry = Buffer.byteLength(JSON.stringify(document.entries[0])) + 1;
  const over = Buffer.byteLength(JSON.stringify(document)) - room;
  if (over > 0) document.entries.length -= Math.ceil(over / perEntry);
  while (Buffer.byteLength(JSON.stringify(document)) > room) document.entries.pop();
  return document;
}

const loadBefore = loadAverage();
const largest = measure('largest stored workspace', largestStored());
const huge = measure('a 20 MB workspace', workspace(110));
console.log(`summary: keep ${largest.capture.toFixed(0)} ms / Undo ${largest.take.toFixed(0)} ms at the largest stored workspace, ` +
  `${huge.capture.toFixed(0)} ms / ${huge.take.toFixed(0)} ms at 20 MB (load average before ${loadBefore}, after ${loadAverage()})`);
