// Benchmark, not a test: a curator's record opened for a largest workspace
// (500 songs, 7,000 playlists, 15,000 entries; 900 curators, each on about
// eight playlists with their pitches across releases), in headless Chromium
// at 1400 × 900. Aim: open to painted frame under 30 ms at the median.
//
//   TRACKWELL_BUILD_DIR=build node bench/page/curator_record.mjs [rounds]
//
// Needs the page builder of that build folder, not the executable or its
// port. Each round opens the record of another playlist's curator from the
// Tracker, as a click on a row's "Curator" does: the curator's playlists
// found by name among all 7,000, every entry read for their pitches, the
// figures, contacts and tables drawn, and the dialog shown; then closes it.
import os from 'node:os';

import { IN_PAGE_TIMING, benchRounds, loadavg, median, ms, percentile } from './support/in_page.mjs';

const ROUNDS = Number(process.argv[2] || 25);

const BENCH_PIECE = String.raw`
    (function benchCuratorRecord() {
      let seedValue = 29;
      const random = () => ((seedValue = (seedValue * 48271) % 2147483647) / 2147483647);
      const pick = (list) => list[Math.floor(random() * list.length)];
      const words = ["dark", "melodic", "late", "night", "soul", "neo", "velvet", "slow", "heavy", "street", "neon", "echo"];
      const phrase = (count) => Array.from({ length: count }, () => pick(words)).join(" ");
      const day = today();
      const songs = Array.from({ length: 500 }, (_, i) => ({
        id: "song_" + i, title: "Song " + i + " " + phrase(2), url: "https://open.spotify.com/track/" + i,
        genre: pick(["R&B", "Neo-Soul", "Soul", "Hip-hop"]), mood: phrase(2), about: phrase(8),
      }));
      const playlists = Array.from({ length: 7000 }, (_, i) => ({
        id: "pl_" + i, name: "Playlist " + i + " " + phrase(2), curator: (i % 2 ? "Curator " : "curator  ") + (i % 900),
        platform: pick(["Groover", "SubmitHub", "Direct"]), followers: Math.floor(random() * 200000),
        reachLabel: "Playlist followers", rate: Math.floor(random() * 80), rateType: "approval",
        cost: random() < 0.5 ? null : 6, genres: [phrase(2)], focus: phrase(4), url: "https://submit.example.com/c/" + i,
        spotify: "", country: "", note: phrase(6), featured: false, researchConfidence: null, scenarioStreams: null,
        redFlag: false, source: "import", email: "curator" + (i % 900) + "@example.com", socials: "@curator" + (i % 900),
      }));
      const entries = Array.from({ length: 15000 }, (_, i) => {
        const status = pick(["saved", "submitted", "followup", "accepted", "declined", "declined"]);
        const sent = status === "saved" ? "" : addDays(day, -Math.floor(random() * 90));
        const record = {
          id: "entry_" + i, songId: "song_" + (i % 500), playlistId: "pl_" + ((Math.floor(i / 500) * 233 + (i % 500)) % 7000),
          status, sent, spent: random() < 0.5 ? 5 : null, streams: null, listeners: null, playlistUrl: "", notes: "", customPitch: null,
        };
        if (status === "accepted" || status === "declined") record.replied = addDays(sent, Math.floor(random() * 14));
        return record;
      });
      storeReplace(sanitizeState({
        schema: 2, artist: "Bench Artist", songs, activeSong: "song_0", playlists, entries, payout: 0.003,
        selection: entries[0].playlistId, autoQueue: [], processedEvents: [], autoEndpoint: "",
      }));
      const targets = state.entries.filter((record) => record.songId === "song_0").map((record) => record.playlistId);

${IN_PAGE_TIMING}

      window.benchRound = async function benchRound(round) {
        nav("tracker");
        await painted();
        const id = targets[round % targets.length];
        const open = await timed(() => showCurator(id));
        const result = {
          open, playlists: $("curatorBody").querySelectorAll(".curatorlists li").length,
          pitches: $("curatorBody").querySelectorAll("tbody tr").length,
        };
        $("curatorDialog").close();
        await painted();
        return result;
      };
      void document.body.offsetHeight;
      window.benchReady = true;
    })();
`;

const loadBefore = loadavg();
const rounds = await benchRounds(BENCH_PIECE, ROUNDS);
if (!rounds.every((round) => round.playlists >= 7 && round.pitches > 0)) throw new Error('a record showed too few playlists or no pitches');
console.log(`500 songs, 7,000 playlists, 15,000 entries; ${ROUNDS} rounds; each record ${rounds[0].playlists} playlists and ${rounds[0].pitches} pitches (first round)`);
const script = rounds.map((round) => round.open.script);
const shown = rounds.map((round) => round.open.painted);
console.log('              script median   painted median      p90');
console.log(`  open      ${ms(median(script)).padStart(14)} ${ms(median(shown)).padStart(16)} ${ms(percentile(shown, 0.9)).padStart(8)}`);
console.log(`summary: a curator's record ${ms(median(shown))} from the click to the painted frame at the median (aim: under 30 ms); ` +
  `load average before ${loadBefore}, after ${loadavg()}; ${os.cpus().length} cores`);
