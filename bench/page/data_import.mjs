// Benchmark, not a test: how long Setup & Data takes from a file chosen in
// the file chooser to the page redrawn, in headless Chromium against the
// real executable (its own sandbox, port 18765). Aim: under 1 s each.
//
//   node bench/page/data_import.mjs [path to trackwell] [rounds]
//
// Three imports, each from a workspace stored on the PC and loaded by the
// page as an artist would have it:
//   merge    a 7,000-row playlists CSV (the page's own export) into the
//            workspace it came from, 7,000 playlists: every row a merge
//   new      the same file into a new workspace (the 17 seed playlists):
//            17 merges and 6,983 new playlists, up to the 7,000 limit
//   restore  the largest backup the limits allow: 500 songs, 7,000
//            playlists and as many entries as the program can save (its
//            status says how many bytes)
//   mapped   a curator directory's 7,000-row semicolon file, columns of its
//            own, into a new workspace: the mapping step, then 17 merges
//            and 6,983 new playlists
// Timed from the chooser's change event to the first task after the frame
// that follows the toast, so the redrawn page has been painted. The restore
// question is answered at once by a stand-in confirm, whose wait is left out;
// so is the artist's time in the mapping step: its time is from the change
// to the step drawn, plus from the Import press to the page redrawn.
//
// Then, in node on the page's own pure modules, the merge of the same rows
// through the research index.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { launchBrowser } from '../../tests/browser/support/browser.mjs';
import { trackwellExe } from '../../tests/browser/support/paths.mjs';
import { apiFetch, startTrackwell } from '../../tests/browser/support/trackwell.mjs';
import { entryAddress, readStored, storeDocument } from '../../tests/browser/support/workspace.mjs';
import '../../tests/page-logic/support/page_logic.mjs';
import { equivalent } from '../../page/script/model/model-lookups.js';
import { sanitizeState, starter } from '../../page/script/model/model-state.js';
import { state, storeReplace } from '../../page/script/model/store.js';
import { backupText, csvField, importScout, parseCSV, playlistRows, toCSV } from '../../page/script/sections/settings-logic.js';

const exe = path.resolve(process.argv[2] || trackwellExe);
const ROUNDS = Number(process.argv[3] || 3);


// A fixed pseudo-random sequence, so every run sees the same documents.
let seedValue = 7;
const random = () => ((seedValue = (seedValue * 48271) % 2147483647) / 2147483647);
const pick = (list) => list[Math.floor(random() * list.length)];
const words = ['dark', 'melodic', 'late', 'night', 'trap', 'drill', 'cloud', 'emo', 'heavy', 'street', 'neon', 'echo', 'lofi', 'soul'];
const phrase = (count) => Array.from({ length: count }, () => pick(words)).join(' ');

function playlistAt(i) {
  return {
    id: `pl_${i}`, name: `Playlist ${i} ${phrase(2)}`, curator: `Curator ${i % 900}`, platform: pick(['Groover', 'One Submit', 'Direct']),
    followers: Math.floor(random() * 200000), reachLabel: 'Playlist followers', rate: Math.floor(random() * 80),
    rateType: pick(['approval', 'share', 'unknown']), cost: random() < 0.5 ? null : Math.floor(random() * 20),
    genres: [phrase(1), phrase(1)], focus: phrase(5), url: `https://submit.example.com/curators/${i}`, spotify: '',
    country: pick(['', 'US', 'DE']), note: phrase(8), featured: false, researchConfidence: null, scenarioStreams: null,
    redFlag: false, source: 'import',
  };
}

// The seed playlists first, then generated ones up to 7,000, with entries
// for a third of them in the active release.
function fullWorkspace() {
  const workspace = starter();
  for (let i = workspace.playlists.length; i < 7000; i += 1) workspace.playlists.push(playlistAt(i));
  workspace.entries = workspace.playlists.filter((_, i) => i % 3 === 0).map((record, i) => ({
    id: `e_${i}`, songId: 'song1', playlistId: record.id, status: pick(['saved', 'submitted', 'accepted', 'declined']),
    sent: '2026-01-15', spent: 6, streams: random() < 0.5 ? null : Math.floor(random() * 5000), listeners: null,
    playlistUrl: '', notes: '', customPitch: null,
  }));
  return workspace;
}

// 500 songs, 7,000 playlists, and entries added until the next would take
// the backup file over the size limit (or the 15,000 entries are reached).
function largestBackup(limitBytes) {
  const workspace = fullWorkspace();
  workspace.songs = Array.from({ length: 500 }, (_, i) => ({
    id: `song_${i}`, title: `Song ${i} ${phrase(2)}`, url: '', genre: 'Trap', mood: phrase(2), about: phrase(6),
  }));
  workspace.activeSong = 'song_0';
  workspace.entries = [];
  const entryAt = (i) => ({
    id: `e_${i}`, songId: `song_${i % 500}`, playlistId: workspace.playlists[Math.floor(i / 500) * 233 % 7000 + (i % 500) % 17].id,
    status: 'submitted', sent: '2026-02-01', spent: 6, streams: 100, listeners: 40, playlistUrl: '', notes: 'n', customPitch: null,
  });
  // Distinct song and playlist pairs, so the restore keeps every entry.
  const pairs = [];
  for (let s = 0; s < 500 && pairs.length < 15000; s += 1) {
    for (let p = 0; p < 30 && pairs.length < 15000; p += 1) pairs.push([`song_${s}`, workspace.playlists[(s * 7 + p * 233) % 7000].id]);
  }
  // What the program can save: the document and the save around it.
  const fits = limitBytes - 64;
  let size = Buffer.byteLength(JSON.stringify(workspace));
  const base = { ...entryAt(0) };
  const entryBytes = Buffer.byteLength(JSON.stringify(base)) + 10;
  for (const [songId, playlistId] of pairs) {
    if (size + entryBytes > fits) break;
    workspace.entries.push({ ...base, id: `e_${workspace.entries.length}`, songId, playlistId });
    size += entryBytes;
  }
  while (Buffer.byteLength(JSON.stringify(workspace)) > fits) workspace.entries.pop();
  return sanitizeState(workspace);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${Math.round(value)} ms`;
const loadAverage = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

// In the page before its own script: stand-ins for the questions, and the
// two time stamps.
function harness() {
  window.benchAsked = [];
  window.confirm = (text) => {
    window.benchAsked.push(text);
    return true;
  };
  window.alert = (text) => window.benchAsked.push('alert: ' + text);
  // The first task after the frame that follows now.
  const painted = (done) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => done(performance.now());
    channel.port2.postMessage(null);
  });
  document.addEventListener('change', (event) => {
    if (event.target && event.target.id === 'importFile') {
      window.benchChosen = performance.now();
      window.benchDone = null;
      window.benchShown = null;
      window.benchSubmitted = null;
    }
  }, true);
  document.addEventListener('submit', (event) => {
    if (event.target && event.target.id === 'mappingForm') window.benchSubmitted = performance.now();
  }, true);
  new MutationObserver(() => {
    const step = document.getElementById('mappingDialog');
    if (step && step.open && window.benchChosen && window.benchShown === null) {
      window.benchShown = 0;
      painted((at) => (window.benchShown = at));
    }
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ['open'] });
  new MutationObserver(() => {
    // An import's toast is the one that offers Undo.
    const text = document.querySelector('#undoToast .undotext')?.textContent || '';
    if (window.benchChosen && window.benchDone === null && text.startsWith('Imported')) {
      window.benchToast = text;
      window.benchDone = 0;
      painted((at) => (window.benchDone = at));
    }
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

async function timeImport(browser, url, document, file, mapped = false) {
  await storeDocument(url, document);
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.addInitScript(harness);
  await page.goto(await entryAddress(url));
  await page.locator('#startupStatus').waitFor({ state: 'hidden', timeout: 30_000 });
  // The stored workspace has arrived and is drawn.
  await page.waitForFunction((count) => document.querySelector('#homeStats .stat strong')?.textContent === count,
    document.playlists.length.toLocaleString('en-US'), { timeout: 60_000 });
  await page.click('[data-page="settings"]');
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#loadBackup')]);
  await chooser.setFiles(file);
  if (mapped) {
    await page.waitForFunction(() => window.benchShown, null, { timeout: 600_000 });
    await page.click('#mappingImport');
  }
  await page.waitForFunction(() => window.benchDone || window.benchAsked.some((text) => text.startsWith('alert')), null, { timeout: 600_000 });
  const result = await page.evaluate((stepped) => ({
    ms: stepped ? window.benchShown - window.benchChosen + window.benchDone - window.benchSubmitted : window.benchDone - window.benchChosen,
    toast: window.benchToast, asked: window.benchAsked,
  }), mapped);
  // Let the save finish before the next round stores its own document.
  await page.waitForFunction(() => document.getElementById('saveState').textContent === 'Saved securely on this PC', null, { timeout: 60_000 });
  const stored = (await readStored(url)).state;
  await page.close();
  if (errors.length) throw new Error(errors.join('\n'));
  if (result.asked.some((text) => text.startsWith('alert'))) throw new Error(result.asked.join('\n'));
  return { ...result, stored };
}

// The merge alone, in node, through the research index.
function mergeInNode(rows, make) {
  storeReplace(make());
  const start = performance.now();
  const count = importScout(rows);
  return { ms: performance.now() - start, count, playlists: state.playlists.length };
}

const loadBefore = loadAverage();
const full = fullWorkspace();
storeReplace(structuredClone(full));
const csv = toCSV(playlistRows());
const trackwell = await startTrackwell({ exe });
const { max_state_bytes: limitBytes } = await (await apiFetch(new URL('api/status', trackwell.url))).json();
const backup = largestBackup(limitBytes);
const backupFile = backupText(backup);
const csvFile = { name: 'trackwell_scout.csv', mimeType: 'text/csv', buffer: Buffer.from(csv, 'utf8') };
const jsonFile = { name: 'trackwell_full_backup.json', mimeType: 'application/json', buffer: Buffer.from(backupFile, 'utf8') };
// The same 7,000 playlists as a curator directory writes them.
const directory = [['Playlist Name', 'Curator Name', 'Genres', 'Followers', 'Submission URL', 'Fee', 'Notes'],
  ...full.playlists.map((p) => [p.name, p.curator, p.genres.join(', '), p.followers === null ? '' : p.followers.toLocaleString('de-DE'),
    p.url, p.cost === null ? '' : `${p.cost} €`, p.note])];
const directoryFile = { name: 'curators.csv', mimeType: 'text/csv',
  buffer: Buffer.from('\uFEFF' + directory.map((row) => row.map(csvField).join(';')).join('\r\n'), 'utf8') };
console.log(`playlists CSV: 7,000 rows, ${csvFile.buffer.length.toLocaleString('en-US')} bytes; backup: ${backup.songs.length} songs, ` +
  `${backup.playlists.length.toLocaleString('en-US')} playlists, ${backup.entries.length.toLocaleString('en-US')} entries, ` +
  `${jsonFile.buffer.length.toLocaleString('en-US')} bytes (the program saves at most ${limitBytes.toLocaleString('en-US')})`);

const browser = await launchBrowser();
const results = { merge: [], new: [], restore: [], mapped: [] };
try {
  for (let round = 0; round < ROUNDS; round += 1) {
    const merged = await timeImport(browser, trackwell.url, full, csvFile);
    if (merged.toast !== 'Imported 7000 records' || merged.stored.playlists.length !== 7000) throw new Error(`merge: ${merged.toast}`);
    results.merge.push(merged.ms);
    const added = await timeImport(browser, trackwell.url, starter(), csvFile);
    if (added.toast !== 'Imported 7000 records' || added.stored.playlists.length !== 7000) throw new Error(`new: ${added.toast}`);
    results.new.push(added.ms);
    const restored = await timeImport(browser, trackwell.url, starter(), jsonFile);
    if (JSON.stringify(restored.stored) !== JSON.stringify(backup)) throw new Error('restore: the stored document differs from the backup');
    results.restore.push(restored.ms);
    const mapped = await timeImport(browser, trackwell.url, starter(), directoryFile, true);
    if (mapped.toast !== 'Imported 7000 records' || mapped.stored.playlists.length !== 7000) throw new Error(`mapped: ${mapped.toast}`);
    results.mapped.push(mapped.ms);
    console.log(`round ${round + 1}: merge ${ms(merged.ms)}, new ${ms(added.ms)}, restore ${ms(restored.ms)}, mapped ${ms(mapped.ms)}`);
  }
} finally {
  await browser.close();
  await trackwell.stop();
}

// The lookup's share: the same 7,000 rows merged in node both ways.
const rows = parseCSV(csv);
const indexed = mergeInNode(rows, () => structuredClone(full));
console.log(`merge of 7,000 rows into 7,000 playlists in node: ${ms(indexed.ms)}`);

console.log(`summary: file chosen to page redrawn, median of ${ROUNDS}: merge ${ms(median(results.merge))}, ` +
  `new ${ms(median(results.new))}, restore ${ms(median(results.restore))}, mapped ${ms(median(results.mapped))} (aim: under 1 s each); ` +
  `merge in node ${ms(indexed.ms)}; ` +
  `load average before ${loadBefore}, after ${loadAverage()}; ${os.cpus().length} cores`);
