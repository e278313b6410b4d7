// Benchmark, not a test: how long the page takes to sanitize a largest
// allowed workspace (500 songs, 7,000 playlists, 15,000 entries, a full
// review queue and reply history) and to draw the first page after it, in
// headless Chromium. Aims: sanitizeState under 150 ms, the render under 100 ms.
//
//   TRACKWELL_BUILD_DIR=build node bench/page/sanitize_render.mjs [loads]
//
// It bundles the page's real modules with one extra module of its own that
// runs once start-up is done and imports what it measures.
// Each fresh page load measures one cold run (as at a real start) and then
// warm runs on the same page.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { launchBrowser } from '../../tests/browser/support/browser.mjs';
import { buildBenchPage, median, ms } from './support/in_page.mjs';

const LOADS = Number(process.argv[2] || 7);
const WARM_RUNS = 5;

// Runs inside the page after start-up. The document is made here, with a
// fixed pseudo-random sequence, so every load measures the same input.
const BENCH_PIECE = String.raw`
    (function benchSanitizeAndRender() {
      let seedValue = 7;
      const random = () => ((seedValue = (seedValue * 48271) % 2147483647) / 2147483647);
      const pick = (list) => list[Math.floor(random() * list.length)];
      const words = ["dark", "melodic", "late", "night", "trap", "drill", "cloud", "emo", "heavy", "street", "neon", "echo"];
      const phrase = (count) => Array.from({ length: count }, () => pick(words)).join(" ");
      const link = (i) => "https://open.spotify.com/playlist/" + (i.toString(36) + "x".repeat(22)).slice(0, 22);
      const statuses = ["saved", "submitted", "accepted", "declined", "followup"];

      const songs = Array.from({ length: 500 }, (_, i) => ({
        id: "song_" + i, title: "Song " + phrase(2), url: "https://open.spotify.com/track/" + i,
        genre: "Melodic rap", mood: phrase(3), about: phrase(12),
      }));
      const playlists = Array.from({ length: 7000 }, (_, i) => ({
        id: "pl_" + i, name: "Playlist " + i + " " + phrase(2), curator: "Curator " + (i % 900),
        platform: pick(["Groover", "One Submit", "Direct", "Spotify"]), followers: Math.floor(random() * 200000),
        reachLabel: "Playlist followers", rate: Math.floor(random() * 80), rateType: pick(["approval", "share", "unknown"]),
        cost: random() < 0.5 ? null : 6, genres: [phrase(2), phrase(1)], focus: phrase(4),
        url: "https://submit.example.com/curators/" + i, spotify: link(i), country: pick(["", "US", "DE", "UK"]),
        note: phrase(5), featured: false, researchConfidence: null, scenarioStreams: null, redFlag: random() < 0.05,
        source: "scout-import",
      }));
      const entries = Array.from({ length: 15000 }, (_, i) => ({
        id: "entry_" + i, songId: "song_" + (i % 500), playlistId: "",
        status: pick(statuses), sent: "2025-0" + (1 + (i % 9)) + "-1" + (i % 10), spent: random() < 0.5 ? null : 6,
        streams: random() < 0.7 ? null : Math.floor(random() * 5000), listeners: null,
        playlistUrl: random() < 0.2 ? link(i) : "", notes: random() < 0.2 ? phrase(4) : "", customPitch: null,
      }));
      // Keep each song's playlists distinct: entry i is song i % 500 and
      // playlist (i / 500) * 233 mod 7000, so pairs never repeat.
      entries.forEach((record, i) => { record.playlistId = "pl_" + ((Math.floor(i / 500) * 233 + (i % 500)) % 7000); });
      const largest = {
        schema: 2, artist: "Bench Artist", songs, activeSong: "song_0", playlists, entries, payout: 0.003,
        selection: "pl_0",
        autoQueue: Array.from({ length: 250 }, (_, i) => ({
          key: "k" + i, fingerprint: "fp" + i, eventId: "ev" + i, entryId: "entry_" + i, issue: "", status: "accepted",
          source: "Groover", message: phrase(20), playlistUrl: link(i), timestamp: "2025-05-01T10:00:00Z", label: phrase(3),
        })),
        processedEvents: Array.from({ length: 3000 }, (_, i) => "fingerprint-" + i + "-" + phrase(4)),
        autoEndpoint: "",
      };
      const text = JSON.stringify(largest);

      // As at a real start, the page is already drawn and laid out with the
      // starter when the stored document arrives.
      void document.body.offsetHeight;
      const runs = [];
      for (let run = 0; run <= ${WARM_RUNS}; run += 1) {
        const input = JSON.parse(text);
        const started = performance.now();
        const clean = sanitizeState(input);
        const sanitized = performance.now();
        storeReplace(clean);
        render();
        const rendered = performance.now();
        // Style and layout of what the render changed.
        void document.body.offsetHeight;
        const laidOut = performance.now();
        runs.push({ sanitize: sanitized - started, render: rendered - sanitized, layout: laidOut - rendered });
      }
      window.benchResult = {
        runs, bytes: text.length, kept: [state.songs.length, state.playlists.length, state.entries.length],
      };
    })();
`;


const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'trackwell-bench-'));
const browser = await launchBrowser();
try {
  const url = buildBenchPage(dir, BENCH_PIECE);
  const cold = [];
  const warm = [];
  let info = null;
  for (let load = 0; load < LOADS; load += 1) {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1400, height: 900 });
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    page.on('console', (message) => message.type() === 'error' && errors.push(message.text()));
    await page.goto(url);
    const result = await page.waitForFunction(() => window.benchResult, null, { timeout: 60_000 }).then((handle) => handle.jsonValue());
    if (errors.length) throw new Error(errors.join('\n'));
    cold.push(result.runs[0]);
    warm.push(...result.runs.slice(1));
    info = result;
    await page.close();
  }
  const row = (name, runs, key) => `  ${name.padEnd(8)} ${ms(median(runs.map((r) => r[key]))).padStart(10)} ${ms(Math.max(...runs.map((r) => r[key]))).padStart(10)}`;
  console.log(`largest document: ${(info.bytes / 1048576).toFixed(2)} MiB of JSON; kept songs, playlists, entries: ${info.kept.join(', ')}`);
  console.log(`${LOADS} fresh page loads (cold: first run of each), ${warm.length} warm runs`);
  console.log('                  median        max');
  for (const [label, runs] of [['cold', cold], ['warm', warm]]) {
    console.log(label);
    console.log(row('sanitize', runs, 'sanitize'));
    console.log(row('render', runs, 'render'));
    console.log(row('layout', runs, 'layout'));
  }
} finally {
  await browser.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
