// Benchmark, not a test: one inbox poll that brings 1,000 classified events
// into a largest workspace (500 songs, 7,000 playlists, 15,000 entries), in
// headless Chromium, from the moment the answer arrives to the Automation
// page redrawn (the next painted frame) and the save of the outcome sent.
// Aim: under 200 ms at the median.
//
//   TRACKWELL_BUILD_DIR=build node bench/page/inbox_poll.mjs [loads]
//
// The page runs in desktop mode against a stand-in for the local API on an
// ephemeral loopback port (the real program refuses a document this large in
// one save, and the page's work is what is measured). Of the 1,000 events,
// 500 are receipts for existing submissions and 250 for new ones (applied
// on their own), and 250 are acceptances that fill the review queue.
// The page matches as it ships: the entries are looked up through maps made
// once per poll. "Script done" is the page's script work
// on the answer (reading it, applying, queueing and redrawing the markup),
// before the browser lays out and paints. The save's 500 ms pause after the last
// change is left out: the bench starts the save right after the redrawn
// page is painted, so "save sent" is the page's own work up to the request.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchBrowser } from '../../tests/browser/support/browser.mjs';
import { servePage } from '../../tests/browser/support/page_server.mjs';
import { buildBenchPage } from './support/in_page.mjs';

const LOADS = Number(process.argv[2] || 7);
const MODES = ['indexed'];

// Runs in the page once start-up is done, before the stored workspace has
// loaded and the first poll has run: the poll's inbox read is wrapped to
// mark when the answer is applied and painted.
const BENCH_PIECE = String.raw`
    (function benchInboxPoll() {
      const marks = (window.benchMarks = {});
      const realFetch = window.fetch;
      window.fetch = async function benchFetch(resource, options) {
        const target = String(resource);
        if (target === "/api/state" && options && options.method === "POST" && marks.answer && !marks.saveSent) {
          marks.saveSent = performance.now();
        }
        const response = await realFetch.call(window, resource, options);
        if (target === "/api/events" && !marks.answer) marks.answer = performance.now();
        return response;
      };
      hubConnect({
        readInbox: async function benchReadInbox() {
          await hubEvents();
          if (!marks.answer || marks.painted) return;
          marks.applied = performance.now();
          requestAnimationFrame(() => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => {
              marks.painted = performance.now();
              // The save goes out once the redrawn page has been painted,
              // instead of after its pause.
              if (hubDirty) hubSave();
            };
            channel.port2.postMessage(null);
          });
        },
      });
      nav("automation");
    })();
`;

// The same input for every load: a fixed pseudo-random sequence.
function makeInput() {
  let seedValue = 5;
  const random = () => ((seedValue = (seedValue * 48271) % 2147483647) / 2147483647);
  const pick = (list) => list[Math.floor(random() * list.length)];
  const words = ['dark', 'melodic', 'late', 'night', 'trap', 'drill', 'cloud', 'emo', 'heavy', 'street', 'neon', 'echo'];
  const phrase = (count) => Array.from({ length: count }, () => pick(words)).join(' ');
  const songs = Array.from({ length: 500 }, (_, i) => ({
    id: `song_${i}`, title: `Song ${i} ${phrase(2)}`, url: '', genre: 'Melodic rap', mood: phrase(2), about: '',
  }));
  const playlists = Array.from({ length: 7000 }, (_, i) => ({
    id: `pl_${i}`, name: `Playlist ${i} ${phrase(2)}`, curator: `Curator ${i % 900}`, platform: 'Groover', followers: 1000 + i,
    reachLabel: 'Playlist followers', rate: 20, rateType: 'share', cost: null, genres: ['trap'], focus: '', url: '', spotify: '',
    country: '', note: '', featured: false, researchConfidence: null, scenarioStreams: null, redFlag: false, source: 'import',
  }));
  const entries = [];
  for (let s = 0; s < 500; s += 1) {
    for (let k = 0; k < 30; k += 1) {
      entries.push({
        id: `entry_${s}_${k}`, songId: `song_${s}`, playlistId: `pl_${(s * 14 + k * 233) % 7000}`,
        status: pick(['saved', 'submitted', 'submitted', 'followup']), sent: '', spent: null, streams: null, listeners: null,
        playlistUrl: '', notes: '', customPitch: null,
      });
    }
  }
  const state = {
    schema: 2, artist: 'Bench Artist', songs, activeSong: 'song_0', playlists, entries, payout: 0.003, selection: 'pl_0',
    autoQueue: [], processedEvents: [], autoEndpoint: '',
  };
  const event = (i, fields) => ({
    auto_apply: true, confidence: 0.99, event_id: `ev_${i}`, message: `Submission received — ${phrase(8)}`, playlist_id: '',
    sender: 'noreply@groover.co', song_id: '', source: 'forwarded-email', status: 'submitted', timestamp: '2026-03-04T10:00:00Z',
    ...fields,
  });
  const events = [];
  for (let i = 0; i < 500; i += 1) {
    const entry = entries[(i * 29) % entries.length];
    events.push(event(i, { song_id: entry.songId, playlist_id: entry.playlistId }));
  }
  for (let i = 500; i < 750; i += 1) {
    // A playlist none of the song's entries names.
    const s = i - 500;
    events.push(event(i, { song_id: `song_${s}`, playlist_id: `pl_${(s * 14 + 30 * 233 + 1) % 7000}` }));
  }
  for (let i = 750; i < 1000; i += 1) {
    const entry = entries[(i * 37) % entries.length];
    events.push(event(i, {
      auto_apply: false, confidence: 0.5, status: 'accepted', sender: 'curator@example.com',
      message: `We added your song to our playlist — ${phrase(10)}`, song_id: entry.songId, playlist_id: entry.playlistId,
    }));
  }
  return { state, events };
}

function buildPollPage(dir) {
  return fs.readFileSync(fileURLToPath(buildBenchPage(dir, BENCH_PIECE)), 'utf8');
}

// What the saved outcome says, without the ids the page makes.
function outcome(saved) {
  const changed = saved.entries.map((entry) => `${entry.songId}/${entry.playlistId}:${entry.status}:${entry.notes.length}`).join(',');
  const queue = saved.autoQueue.map((record) => `${record.eventId}:${record.entryId ? 'matched' : record.issue}`).join(',');
  return `${saved.entries.length}|${saved.processedEvents.length}|${saved.autoQueue.length}|${changed}|${queue}`;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(1)} ms`;
const loadavg = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

const loadBefore = loadavg();
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'trackwell-bench-'));
const { state, events } = makeInput();
const stateReply = { rev: 1, state };
const eventsReply = { events };
let saved = null;
const server = await servePage(buildPollPage(dir), (request, body) => {
  const route = `${request.method} ${new URL(request.url, 'http://127.0.0.1').pathname}`;
  // The stand-in takes a save of any size the page sends.
  if (route === 'GET /api/status') {
    return { csrf: 'a'.repeat(64), connected: true, alias: 'r-0123456789abcdef01234567@relay.example', last_success: '', last_error: '', max_state_bytes: 1 << 30 };
  }
  if (route === 'GET /api/state') return stateReply;
  if (route === 'GET /api/events') return eventsReply;
  if (route === 'POST /api/state') {
    saved ??= JSON.parse(body).state;
    return { rev: 2 };
  }
  if (route === 'POST /api/ack') return { ok: true };
  if (route === 'GET /api/update-check') return { available: false, current: '0.2.1', version: '0.2.1', notes: '' };
  return null;
});
const browser = await launchBrowser();
try {
  const results = {};
  for (const mode of MODES) {
    results[mode] = { applied: [], painted: [], sent: [], outcome: null };
    for (let load = 0; load < LOADS; load += 1) {
      saved = null;
      const page = await browser.context.newPage();
      await page.setViewportSize({ width: 1400, height: 900 });
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      page.on('console', (message) => message.type() === 'error' && errors.push(message.text()));
      await page.goto(`${server.url}?mode=${mode}`);
      await page.waitForFunction(() => window.benchMarks && window.benchMarks.painted && window.benchMarks.saveSent, null, { timeout: 120_000 });
      const marks = await page.evaluate(() => window.benchMarks);
      for (let i = 0; i < 200 && saved === null; i += 1) await new Promise((resolve) => setTimeout(resolve, 25));
      const queueShown = await page.locator('#autoQueue tbody tr').count();
      await page.close();
      if (errors.length) throw new Error(`${mode}: ${errors.join('\n')}`);
      if (queueShown !== 250) throw new Error(`${mode}: the queue shows ${queueShown} rows`);
      const said = outcome(saved);
      if (results[mode].outcome !== null && results[mode].outcome !== said) throw new Error(`${mode}: two loads saved different outcomes`);
      results[mode].outcome = said;
      results[mode].applied.push(marks.applied - marks.answer);
      results[mode].painted.push(marks.painted - marks.answer);
      results[mode].sent.push(marks.saveSent - marks.answer);
    }
  }
  const [entries, handled, queued] = results.indexed.outcome.split('|');
  console.log(`500 songs, 7,000 playlists, 15,000 entries; 1,000 events a poll; ${LOADS} loads`);
  console.log(`each poll: ${entries - 15000} entries added, ${handled} replies applied, ${queued} queued`);
  console.log('              answer to script done   answer to painted   answer to save sent   (medians)');
  for (const mode of MODES) {
    const { applied, painted, sent } = results[mode];
    console.log(`  ${mode.padEnd(8)} ${ms(median(applied)).padStart(23)} ${ms(median(painted)).padStart(19)} ${ms(median(sent)).padStart(21)}`);
  }
  console.log(`summary: redrawn ${ms(median(results.indexed.painted))}, save sent ${ms(median(results.indexed.sent))} after the answer at the median (aim: redrawn under 200 ms; the save is written in slices after the paint); ` +
    `script ${ms(median(results.indexed.applied))}; load average before ${loadBefore}, after ${loadavg()}; ${os.cpus().length} cores`);
} finally {
  await browser.close();
  await server.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
