// Benchmark, not a test: playlist health on a full database (7,000
// playlists, each with 60 daily follower figures; 500 songs; 3,000 entries,
// a third of them accepted placements with streams and listeners), in
// headless Chromium. Aims: the warning signs of all 7,000 playlists worked
// out in under 20 ms, and Scout's keystroke aim (under 50 ms at the median)
// still met with "Hide playlists with warning signs" ticked.
//
//   TRACKWELL_BUILD_DIR=build node bench/page/playlist_health.mjs [rounds]
//
// Needs the page builder of that build folder, not the executable or its
// port. Joins the page's real pieces with one that makes the workspace in
// the page (browser mode) and measures there:
//   signs    playlistHealth over every playlist: cold (histories never read
//            before, as after a load) and after a change (a fresh
//            playlistHealth on the same histories, as after every edit)
//   size     the stored document's bytes: with all 420,000 figures, without
//            any, as sanitizeState keeps it within the workspace's cap, and
//            as a save sends it (the oldest figures gone until it fits)
//   typing   "melodic" typed into Scout's search and taken back, and the
//            sort moved down and up, with the warning filter off and on;
//            each key from its own time stamp to the first task after the
//            next animation frame (the frame showing its result painted)
// The counter after every key must equal what scoutResults gives for the
// same controls worked out afresh, or the run fails.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { launchBrowser } from '../../tests/browser/support/browser.mjs';
import { buildBenchPage, loadavg, median, ms, percentile } from './support/in_page.mjs';

const ROUNDS = Number(process.argv[2] || 3);
const SIGN_RUNS = 21;
const WORD = 'melodic';

// Runs in the page once start-up is done, importing what it uses, on a fixed
// pseudo-random sequence so every run sees the same input.
const BENCH_PIECE = String.raw`
    (function benchPlaylistHealth() {
      let seedValue = 13;
      const random = () => ((seedValue = (seedValue * 48271) % 2147483647) / 2147483647);
      const pick = (list) => list[Math.floor(random() * list.length)];
      const words = ["dark", "melodic", "late", "night", "trap", "drill", "cloud", "emo", "heavy", "street", "neon", "echo", "lofi", "soul"];
      const phrase = (count) => Array.from({ length: count }, () => pick(words)).join(" ");
      const day = (i) => new Date(Date.UTC(2025, 0, 1 + i)).toISOString().slice(0, 10);
      const sources = ["search", "stats", "import", "edit"];
      // Sixty daily figures: a steady rise with noise, and for one playlist
      // in twenty-five a day that brings a third more at once.
      const history = () => {
        let followers = 500 + Math.floor(random() * 200000);
        const rise = followers * (0.001 + random() * 0.01);
        const jumpAt = random() < 0.04 ? 10 + Math.floor(random() * 49) : -1;
        return Array.from({ length: 60 }, (_, i) => {
          followers = Math.max(0, Math.round(followers + rise * (0.5 + random()) + (i === jumpAt ? followers / 3 : 0)));
          return { date: day(i), followers, source: pick(sources) };
        });
      };
      const songs = Array.from({ length: 500 }, (_, i) => ({
        id: "song_" + i, title: "Song " + phrase(2), url: "https://open.spotify.com/track/" + i,
        genre: pick(["Melodic rap", "Trap", "Emo hip-hop", "Underground rap"]), mood: phrase(3), about: phrase(12),
      }));
      const playlists = Array.from({ length: 7000 }, (_, i) => ({
        id: "pl_" + i, name: "Playlist " + i + " " + phrase(2), curator: "Curator " + (i % 900),
        platform: pick(["Groover", "One Submit", "Direct", "Spotify"]), followers: random() < 0.1 ? null : Math.floor(random() * 200000),
        reachLabel: "Playlist followers", rate: random() < 0.2 ? null : Math.floor(random() * 80),
        rateType: pick(["approval", "share", "unknown"]), cost: random() < 0.5 ? null : Math.floor(random() * 20),
        genres: [phrase(2), phrase(1)], focus: phrase(6), url: "https://submit.example.com/curators/" + i, spotify: "",
        country: pick(["", "US", "DE", "UK"]), note: phrase(10), featured: false,
        researchConfidence: random() < 0.7 ? null : Math.floor(random() * 100),
        scenarioStreams: random() < 0.7 ? null : Math.floor(random() * 10000), redFlag: random() < 0.05, source: "import",
        ...(random() < 0.01 ? { paymentAsked: day(50) } : {}),
      }));
      const histories = playlists.map(history);
      const entries = Array.from({ length: 3000 }, (_, i) => {
        const accepted = i % 3 === 0;
        const listeners = Math.floor(random() * 2000);
        return {
          id: "entry_" + i, songId: "song_" + (i % 500), playlistId: "pl_" + ((Math.floor(i / 500) * 233 + (i % 500)) % 7000),
          status: accepted ? "accepted" : pick(["saved", "submitted"]), sent: "", spent: accepted ? 6 : null,
          streams: accepted ? Math.floor(listeners * (1 + random() * 4)) : null, listeners: accepted ? listeners : null,
          playlistUrl: "", notes: "", customPitch: null,
        };
      });
      const base = { schema: 2, artist: "Bench Artist", songs, activeSong: "song_0", playlists, entries, payout: 0.003, selection: "pl_0" };
      const bytes = (value) => new TextEncoder().encode(JSON.stringify(value)).length;

      // The stored sizes: the document as the page would hold it with every
      // figure, without any, and as loading keeps it.
      const full = { ...base, playlists: playlists.map((record, i) => ({ ...record, followerHistory: histories[i] })) };
      const kept = sanitizeState(full);
      // The same with records as small as a saved search row without its
      // description: the least room 7,000 playlists can take.
      const slimRecord = (record) => ({ ...record, curator: "", genres: [], focus: "", url: "", note: "", country: "" });
      const slim = { ...base, playlists: playlists.map(slimRecord) };
      const slimFull = { ...slim, playlists: slim.playlists.map((record, i) => ({ ...record, followerHistory: histories[i] })) };
      const figures = (document) => document.playlists.reduce((sum, record) => sum + (record.followerHistory || []).length, 0);
      // What a save then sends: figures give way until the document fits.
      const saved = sanitizeState(full);
      fitFollowerHistories(saved, SIZE_FALLBACK_MAX_BYTES - SAVE_ENVELOPE_BYTES);
      const slimSaved = sanitizeState(slimFull);
      fitFollowerHistories(slimSaved, SIZE_FALLBACK_MAX_BYTES - SAVE_ENVELOPE_BYTES);
      window.benchSizes = {
        full: bytes(full),
        none: bytes(base),
        kept: bytes(kept),
        keptFigures: figures(kept),
        saved: bytes(saved),
        savedFigures: figures(saved),
        slimFull: bytes(slimFull),
        slimNone: bytes(slim),
        slimKept: bytes(sanitizeState(slimFull)),
        slimSaved: bytes(slimSaved),
        slimSavedFigures: figures(slimSaved),
      };

      // The workspace in memory with all 60 figures of every playlist: the
      // worst case the signs and the filter meet.
      storeReplace(sanitizeState(base));
      state.playlists.forEach((record, i) => { record.followerHistory = histories[i]; });

      // Cold: every history a list the page has not read before, as after
      // a load. Warm: a fresh playlistHealth on the same lists, as after any
      // change that leaves the histories as they were.
      const allSigns = () => {
        const started = performance.now();
        const health = playlistHealth(state);
        let count = 0;
        for (const record of state.playlists) if (health.signs(record).length) count += 1;
        return { time: performance.now() - started, count };
      };
      const cold = [];
      const warm = [];
      let warned = 0;
      for (let run = 0; run < ${SIGN_RUNS}; run += 1) {
        state.playlists.forEach((record, i) => { record.followerHistory = histories[i].slice(); });
        const first = allSigns();
        cold.push(first.time);
        warm.push(allSigns().time);
        warned = first.count;
      }
      window.benchSigns = { cold, warm, warned };

      // What each key showed, checked at the end against a fresh filtering
      // of the same controls (the workspace does not change meanwhile).
      window.benchLatencies = [];
      window.benchSeen = [];
      window.addEventListener("keydown", (event) => {
        const start = event.timeStamp;
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            window.benchLatencies.push(performance.now() - start);
            window.benchSeen.push({ controls: scoutControlValues(), counter: $("scoutCounter").textContent });
          };
          channel.port2.postMessage(null);
        });
      }, true);
      window.benchCheck = () => window.benchSeen.flatMap((seen) => {
        const expected = scoutCounterText(scoutResults(scoutCriteria(seen.controls)).length, state.playlists.length);
        return seen.counter === expected ? [] : [seen.counter + " instead of " + expected];
      });

      nav("scout");
      void document.body.offsetHeight;
      window.benchReady = true;
    })();
`;

const mb = (bytes) => `${(bytes / 1048576).toFixed(2)} MiB`;

async function typeAndSort(page, into) {
  let keys = await page.evaluate(() => window.benchLatencies.length);
  const press = async (key, list) => {
    await page.keyboard.press(key);
    keys += 1;
    await page.waitForFunction((n) => window.benchLatencies.length >= n, keys, { timeout: 30_000 });
    list.push(await page.evaluate((i) => window.benchLatencies[i], keys - 1));
    await page.waitForTimeout(40);
  };
  for (let round = 0; round < ROUNDS; round += 1) {
    await page.focus('#q');
    for (const letter of WORD) await press(letter, into.typing);
    for (let i = 0; i < WORD.length; i += 1) await press('Backspace', into.typing);
    await page.focus('#sortScout');
    for (let i = 0; i < 4; i += 1) await press('ArrowDown', into.sorting);
    for (let i = 0; i < 4; i += 1) await press('ArrowUp', into.sorting);
  }
}

const loadBefore = loadavg();
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'trackwell-bench-'));
const browser = await launchBrowser();
try {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1400, height: 900 });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => message.type() === 'error' && errors.push(message.text()));
  await page.goto(buildBenchPage(dir, BENCH_PIECE));
  await page.waitForFunction(() => window.benchReady === true, null, { timeout: 120_000 });
  const { sizes, signs } = await page.evaluate(() => ({ sizes: window.benchSizes, signs: window.benchSigns }));

  const off = { typing: [], sorting: [] };
  const on = { typing: [], sorting: [] };
  await typeAndSort(page, off);
  await page.check('#avoidWarnings');
  const counter = await page.locator('#scoutCounter').textContent();
  await typeAndSort(page, on);
  const mismatch = await page.evaluate(() => window.benchCheck());
  await page.close();
  if (errors.length) throw new Error(errors.join('\n'));
  if (mismatch.length) throw new Error(`the counter differs from a fresh filtering: ${mismatch.slice(0, 3).join('; ')}`);

  console.log(`7,000 playlists with 60 daily figures each, 500 songs, 3,000 entries (1,000 accepted placements with figures)`);
  console.log(`signs of every playlist, ${SIGN_RUNS} runs: cold median ${ms(median(signs.cold))} (fastest ${ms(Math.min(...signs.cold))}, ` +
    `slowest ${ms(Math.max(...signs.cold))}); after a change median ${ms(median(signs.warm))}; ${signs.warned} playlists with a sign`);
  console.log(`stored document: ${mb(sizes.full)} with all 420,000 figures, ${mb(sizes.none)} without any, ` +
    `${mb(sizes.kept)} as loading keeps it (${sizes.keptFigures} figures), ${mb(sizes.saved)} as a save sends it ` +
    `(${sizes.savedFigures} figures) under a 4 MiB limit, the least the program has ever taken`);
  console.log(`  with the smallest records: ${mb(sizes.slimFull)} with all figures, ${mb(sizes.slimNone)} without any, ` +
    `${mb(sizes.slimKept)} as kept, ${mb(sizes.slimSaved)} as a save sends it (${sizes.slimSavedFigures} figures)`);
  console.log(`with the warning filter on: ${counter}`);
  console.log('                      typing median     p90      sort median     p90');
  for (const [name, figures] of [['filter off', off], ['filter on', on]]) {
    console.log(`  ${name.padEnd(10)} ${ms(median(figures.typing)).padStart(16)} ${ms(percentile(figures.typing, 0.9)).padStart(9)} ` +
      `${ms(median(figures.sorting)).padStart(15)} ${ms(percentile(figures.sorting, 0.9)).padStart(9)}`);
  }
  const loadAfter = loadavg();
  console.log(`summary: signs ${ms(median(signs.cold))} cold, ${ms(median(signs.warm))} after a change (aim: under 20 ms); with the warning filter on, typing ${ms(median(on.typing))}, ` +
    `sort ${ms(median(on.sorting))} at the median (aim: under 50 ms); stored ${mb(sizes.full)} with every figure, ${mb(sizes.kept)} as kept ` +
    `(smallest records: ${mb(sizes.slimFull)}, ${mb(sizes.slimKept)}); ` +
    `load average before ${loadBefore}, after ${loadAfter}; ${os.cpus().length} cores`);
} finally {
  await browser.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
