// Benchmark, not a test: the search box over a largest workspace (500 songs,
// 7,000 playlists, 15,000 entries, 250 replies in review) in headless
// Chromium at 1400 × 900. Aim: a keystroke to its painted results under
// 30 ms at the median.
//
//   TRACKWELL_BUILD_DIR=build node bench/page/finder_typing.mjs [rounds]
//
// Needs the page builder of that build folder, not the executable or its
// port: the page is joined with one more piece that loads the workspace in
// browser mode and times, inside the page, from the input event of a key
// to the first task after the next frame (the frame that shows it painted):
//   typing  each key of a few queries typed one character at a time, from
//           a first letter that matches thousands of records to a whole
//           name, a curator, a genre, a note and a reply
//   index   opening the search after a change to the workspace: the index
//           of every record made again, and the results of the last query
// "Script" is the page's own work before layout and paint.
import os from 'node:os';

import { IN_PAGE_TIMING, benchRounds, loadavg, median, ms, percentile } from './support/in_page.mjs';

const ROUNDS = Number(process.argv[2] || 5);
const QUERIES = ['night', 'playlist 4242', 'curator 77', 'melodic trap', 'clean version', 'added your song', 'café'];

// Runs in the page once start-up is done, importing what it uses, with a
// fixed pseudo-random sequence so every run searches the same workspace.
const BENCH_PIECE = String.raw`
    (function benchFinderTyping() {
      let seedValue = 29;
      const random = () => ((seedValue = (seedValue * 48271) % 2147483647) / 2147483647);
      const pick = (list) => list[Math.floor(random() * list.length)];
      const words = ["dark", "melodic", "late", "night", "trap", "drill", "cloud", "emo", "heavy", "street", "neon", "echo", "café", "noche"];
      const phrase = (count) => Array.from({ length: count }, () => pick(words)).join(" ");
      const songs = Array.from({ length: 500 }, (_, i) => ({
        id: "song_" + i, title: "Song " + i + " " + phrase(2), url: "", genre: pick(["Melodic rap", "Trap", "R&B", "Hip-hop"]),
        mood: phrase(2), about: phrase(8),
      }));
      const playlists = Array.from({ length: 7000 }, (_, i) => ({
        id: "pl_" + i, name: (i % 9 === 0 ? "أغاني " : "Playlist ") + i + " " + phrase(2), curator: "Curator " + (i % 900),
        platform: pick(["Groover", "One Submit", "Direct"]), followers: Math.floor(random() * 200000),
        reachLabel: "Playlist followers", rate: Math.floor(random() * 80), rateType: pick(["approval", "share"]),
        cost: null, genres: [phrase(2), phrase(1)], focus: phrase(4), url: "https://submit.example.com/c/" + i,
        spotify: "", country: "", note: phrase(5), featured: false, researchConfidence: null, scenarioStreams: null,
        redFlag: false, source: "import",
      }));
      const entries = Array.from({ length: 15000 }, (_, i) => ({
        id: "entry_" + i, songId: "song_" + (i % 500), playlistId: "pl_" + ((Math.floor(i / 500) * 233 + (i % 500)) % 7000),
        status: pick(["saved", "submitted", "followup", "accepted", "declined"]), sent: "", spent: null, streams: null,
        listeners: null, playlistUrl: "", customPitch: null,
        notes: random() < 0.3 ? "Curator asked for the clean version. " + phrase(40) : "",
      }));
      const autoQueue = Array.from({ length: 250 }, (_, i) => ({
        key: "q" + i, fingerprint: "f" + i, eventId: "", entryId: "entry_" + (i * 37), issue: "", status: "accepted",
        source: pick(["Groover", "SubmitHub"]), message: "We added your song to " + phrase(3) + ". " + phrase(30),
        playlistUrl: "", timestamp: "", label: "",
      }));
      storeReplace(sanitizeState({
        schema: 2, artist: "Bench Artist", songs, activeSong: "song_0", playlists, entries, payout: 0.003,
        selection: "pl_0", autoQueue, processedEvents: [], autoEndpoint: "",
      }));

${IN_PAGE_TIMING}

      const input = $("finderInput");
      const key = (text) => timed(() => {
        input.value = text;
        input.dispatchEvent(new Event("input"));
      });

      window.benchRound = async function benchRound(_round, queries) {
        // A change to the workspace, as any edit makes: the next opening
        // indexes every record again.
        recordChange();
        $("finderDialog").close();
        await painted();
        const index = await timed(() => finderOpen());
        const keys = [];
        const counts = [];
        for (const query of queries) {
          for (let i = 1; i <= query.length; i += 1) keys.push(await key(query.slice(0, i)));
          counts.push([query, $("finderStatus").textContent, $("finderResults").querySelectorAll("[role=option]").length]);
        }
        return { index, keys, counts };
      };
      void document.body.offsetHeight;
      window.benchReady = true;
    })();
`;

const loadBefore = loadavg();
const rounds = await benchRounds(BENCH_PIECE, ROUNDS, QUERIES);
const empty = rounds[0].counts.filter(([, , shown]) => shown === 0);
if (empty.length) throw new Error(`queries that found nothing: ${empty.map(([query]) => query).join(', ')}`);

const keys = rounds.flatMap((round) => round.keys);
const index = rounds.map((round) => round.index);
console.log(`500 songs, 7,000 playlists, 15,000 entries, 250 replies in review; ${ROUNDS} rounds of ${rounds[0].keys.length} keys`);
console.log(`found: ${rounds[0].counts.map(([query, status, shown]) => `"${query}" ${status} (${shown} shown)`).join('; ')}`);
console.log('              script median   painted median      p90');
for (const [name, times] of [['key', keys], ['index', index]]) {
  console.log(`  ${name.padEnd(9)} ${ms(median(times.map((t) => t.script))).padStart(14)} ${ms(median(times.map((t) => t.painted))).padStart(16)} ${ms(percentile(times.map((t) => t.painted), 0.9)).padStart(8)}`);
}
console.log(`summary: a keystroke to its painted results ${ms(median(keys.map((t) => t.painted)))} at the median (aim: under 30 ms), ` +
  `p90 ${ms(percentile(keys.map((t) => t.painted), 0.9))}; opening after a change (index made again) ${ms(median(index.map((t) => t.painted)))}; ` +
  `load average before ${loadBefore}, after ${loadavg()}; ${os.cpus().length} cores`);
