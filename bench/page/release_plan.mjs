// Benchmark, not a test: the Overview with this week's plan steps across
// releases, and the calendar file of every release's plan and every
// follow-up, for a largest workspace (500 songs, each with a release date,
// 7,000 playlists, 15,000 entries), in headless Chromium at 1400 × 900.
// Aims: the Overview under 30 ms to the painted frame at the median; the
// calendar file made in under 100 ms.
//
//   TRACKWELL_BUILD_DIR=build node bench/page/release_plan.mjs [rounds]
//
// Needs the page builder of that build folder, not the executable or its
// port. Timed inside the page, from the start of the work:
//   overview  a step of this week ticked done and the Overview drawn again
//             in place, as the "Done" button does (its save aside): this
//             week's steps of every release, the active release's plan, the
//             follow-ups, to the first task after the next frame
//   open      opening the Overview from another page: the same, with the
//             header and the whole section laid out anew
//   calendar  the calendar file's text, every plan step and every follow-up
//             due as an event: the script's work alone (the download itself
//             is the browser's)
import os from 'node:os';

import { IN_PAGE_TIMING, benchRounds, loadavg, median, ms, percentile } from './support/in_page.mjs';

const ROUNDS = Number(process.argv[2] || 15);

// Release dates spread over four months either side of the day the page
// runs, so every run finds as many steps due this week; a third of the
// releases have a plan the artist changed.
const BENCH_PIECE = String.raw`
    (function benchReleasePlan() {
      let seedValue = 29;
      const random = () => ((seedValue = (seedValue * 48271) % 2147483647) / 2147483647);
      const pick = (list) => list[Math.floor(random() * list.length)];
      const words = ["dark", "melodic", "late", "night", "trap", "drill", "cloud", "emo", "heavy", "street", "neon", "echo", "été", "夜"];
      const phrase = (count) => Array.from({ length: count }, () => pick(words)).join(" ");
      const day = today();
      const songs = Array.from({ length: 500 }, (_, i) => {
        const song = {
          id: "song_" + i, title: "Song " + i + ", " + phrase(3) + "; " + phrase(2), url: "https://open.spotify.com/track/" + i,
          genre: "Trap", mood: phrase(2), about: phrase(8), releaseDate: addDays(day, Math.floor(random() * 240) - 120),
        };
        if (i % 3 === 0) {
          song.plan = [
            { step: "editorial", done: addDays(day, -3) }, { step: "curatorOpen", offset: -25 }, { step: "month", removed: true },
            { step: "own", id: "own_" + i, title: "Shoot the video for " + phrase(4), due: addDays(day, Math.floor(random() * 14)) },
          ];
        }
        return song;
      });
      const playlists = Array.from({ length: 7000 }, (_, i) => ({
        id: "pl_" + i, name: "Playlist " + i + " " + phrase(2), curator: "Curator " + (i % 900),
        platform: pick(["Groover", "One Submit", "Direct"]), followers: Math.floor(random() * 200000),
        reachLabel: "Playlist followers", rate: Math.floor(random() * 80), rateType: pick(["approval", "share"]),
        cost: random() < 0.5 ? null : 6, genres: [phrase(2)], focus: phrase(4), url: "https://submit.example.com/c/" + i,
        spotify: "", country: "", note: phrase(5), featured: false, researchConfidence: null, scenarioStreams: null,
        redFlag: false, source: "import",
      }));
      const entries = Array.from({ length: 15000 }, (_, i) => {
        const status = pick(["saved", "submitted", "submitted", "followup", "accepted", "declined"]);
        return {
          id: "entry_" + i, songId: "song_" + (i % 500), playlistId: "pl_" + ((Math.floor(i / 500) * 233 + (i % 500)) % 7000),
          status, sent: status === "saved" ? "" : addDays(day, -Math.floor(random() * 60)), spent: null, streams: null,
          listeners: null, playlistUrl: "", notes: "", customPitch: null,
        };
      });
      storeReplace(sanitizeState({
        schema: 2, artist: "Bench Artist", songs, activeSong: "song_3", playlists, entries, payout: 0.003,
        selection: "pl_0", autoQueue: [], processedEvents: [], autoEndpoint: "",
      }));

${IN_PAGE_TIMING}

      window.benchRound = async function benchRound() {
        nav("scout");
        await painted();
        const open = await timed(() => nav("home"));
        await painted();
        const button = $("weekList").querySelector("[data-weekdone]");
        const release = state.songs.find((record) => record.id === button.getAttribute("data-weeksong"));
        const key = button.getAttribute("data-weekdone");
        const before = $("weekCount").textContent;
        const overview = await timed(() => {
          tickStep(release, key, true, day);
          renderHome();
        });
        const start = performance.now();
        const text = calendarText(state, day);
        const calendar = performance.now() - start;
        return {
          open, overview, calendar, before, after: $("weekCount").textContent,
          events: text.split("BEGIN:VEVENT").length - 1, bytes: new Blob([text]).size,
        };
      };
      void document.body.offsetHeight;
      window.benchReady = true;
    })();
`;

const loadBefore = loadavg();
const rounds = await benchRounds(BENCH_PIECE, ROUNDS);
const counts = rounds.map((round) => [Number.parseInt(round.before, 10), Number.parseInt(round.after, 10)]);
if (!counts.every(([before, after]) => after === before - 1)) {
  throw new Error(`this week's list did not lose the step ticked: ${rounds.map((round) => round.before + ' → ' + round.after).join(', ')}`);
}

console.log(`500 songs with dates, 7,000 playlists, 15,000 entries; ${ROUNDS} rounds`);
console.log(`this week: ${rounds[0].before} at first, one ticked done a round; calendar file: ${rounds[0].events} events, ${(rounds[0].bytes / 1024).toFixed(0)} KiB`);
console.log('              script median   painted median      p90');
for (const name of ['overview', 'open']) {
  const script = rounds.map((round) => round[name].script);
  const shown = rounds.map((round) => round[name].painted);
  console.log(`  ${name.padEnd(9)} ${ms(median(script)).padStart(14)} ${ms(median(shown)).padStart(16)} ${ms(percentile(shown, 0.9)).padStart(8)}`);
}
const calendar = rounds.map((round) => round.calendar);
console.log(`  calendar  ${ms(median(calendar)).padStart(14)} ${'—'.padStart(16)} ${ms(percentile(calendar, 0.9)).padStart(8)}`);
const overview = median(rounds.map((round) => round.overview.painted));
const open = median(rounds.map((round) => round.open.painted));
console.log(`summary: Overview with this week's steps ${ms(overview)} to the painted frame at the median (aim: under 30 ms), opening it ${ms(open)}; ` +
  `calendar file of ${rounds[0].events} events ${ms(median(calendar))} at the median, ${ms(Math.max(...calendar))} at most (aim: under 100 ms); ` +
  `load average before ${loadBefore}, after ${loadavg()}; ${os.cpus().length} cores`);
